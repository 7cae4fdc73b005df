#include "conversion/stages/sampling_answers.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace vireola::conversion {
namespace {

constexpr std::string_view SPACE = " \t\n\r\f\v";

std::string_view trimmed(std::string_view s) {
  const auto first = s.find_first_not_of(SPACE);
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(SPACE) - first + 1);
}

// Python's str.split(sep): n separators give n + 1 fields, empty ones included.
std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  for (;;) {
    const auto at = s.find(sep, start);
    out.push_back(s.substr(start, at == std::string_view::npos ? at : at - start));
    if (at == std::string_view::npos) return out;
    start = at + 1;
  }
}

std::string quoted(std::string_view s) { return "'" + std::string(s) + "'"; }

}  // namespace

std::optional<double> read_float(std::string_view text) {
  std::string_view t = trimmed(text);
  bool negative = false;
  if (!t.empty() && (t.front() == '+' || t.front() == '-')) {
    negative = t.front() == '-';
    t.remove_prefix(1);
  }
  // Digits, a point, an exponent: nothing from_chars would read as inf, nan or hexadecimal.
  if (t.empty() || !(std::isdigit(static_cast<unsigned char>(t.front())) || t.front() == '.')) {
    return std::nullopt;
  }
  double v = 0;
  const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  if (ec != std::errc() || end != t.data() + t.size() || !std::isfinite(v)) return std::nullopt;
  return negative ? -v : v;
}

std::optional<std::int64_t> read_truncated(std::string_view text) {
  const auto f = read_float(text);
  if (!f) return std::nullopt;
  const double v = std::trunc(*f);
  if (!(v > -9.2e18 && v < 9.2e18)) return std::nullopt;
  return static_cast<std::int64_t>(v);
}

std::optional<std::int64_t> read_integer(std::string_view text) {
  std::string_view t = trimmed(text);
  if (!t.empty() && t.front() == '+') {
    t.remove_prefix(1);
    if (t.empty() || !std::isdigit(static_cast<unsigned char>(t.front()))) return std::nullopt;
  }
  std::int64_t v = 0;
  const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  if (ec != std::errc() || end != t.data() + t.size()) return std::nullopt;
  return v;
}

std::array<std::int64_t, 2> read_document_size(std::string_view answer) {
  const auto fields = split(answer, ',');
  if (fields.size() < 2) return {0, 0};
  const auto w = read_truncated(fields[0]);
  const auto h = read_truncated(fields[1]);
  if (!w || !h) return {0, 0};
  return {*w, *h};
}

std::string image_size_record(std::int64_t img_bytes) {
  char gb[64];
  std::snprintf(gb, sizeof gb, "%.2f", double(img_bytes) / 1073741824.0);
  return std::string("Image size (16-bit uncompressed): ") + gb + " GB";
}

std::array<std::int64_t, 4> parse_bounds(std::string_view answer) {
  const auto fields = split(answer, ',');
  std::vector<std::int64_t> values;
  for (auto f : fields) {
    const auto v = read_truncated(f);
    if (!v) throw AnswerError("not a number: " + quoted(f));
    values.push_back(*v);
  }
  if (values.size() != 4) throw AnswerError("Invalid bounds format");
  return {values[0], values[1], values[2], values[3]};
}

std::string parse_doc_bits(std::string_view answer) {
  const auto fields = split(answer, ',');
  for (std::size_t i = 0; i < 2 && i < fields.size(); ++i) {
    if (!read_truncated(fields[i])) throw AnswerError("not a number: " + quoted(fields[i]));
  }
  if (fields.size() < 3) throw AnswerError("no bit depth in " + quoted(answer));
  return std::string(trimmed(fields[2]));
}

std::array<int, 3> parse_mask_rgb(std::string_view answer) {
  const auto fields = split(answer, ',');
  std::vector<int> values;
  for (auto f : fields) {
    const auto v = read_integer(f);
    if (!v || *v < INT32_MIN || *v > INT32_MAX) {
      throw AnswerError("not an integer: " + quoted(f));
    }
    values.push_back(int(*v));
  }
  if (values.size() != 3) throw AnswerError("Invalid mask RGB format");
  return {values[0], values[1], values[2]};
}

std::string sampler_count_text(std::string_view answer) {
  const auto bar = answer.rfind('|');
  return std::string(bar == std::string_view::npos ? answer : answer.substr(bar + 1));
}

std::vector<Corner> parse_corners(std::string_view answer) {
  std::vector<Corner> points;
  for (auto part : split(answer, ';')) {
    const auto xy = split(part, ',');
    if (xy.size() != 2) throw AnswerError("not a point: " + quoted(part));
    const auto x = read_integer(xy[0]);
    const auto y = read_integer(xy[1]);
    // Positions beyond a billion pixels are no document's; refusing them keeps the sums exact.
    auto sane = [](const std::optional<std::int64_t>& v) { return v && *v > -1e9 && *v < 1e9; };
    if (!sane(x) || !sane(y)) throw AnswerError("not a point: " + quoted(part));
    points.push_back({*x, *y});
  }
  if (points.size() != 4) throw AnswerError("Expected 4 points");
  return points;
}

std::int64_t safety_margin(const std::vector<Corner>& corners) {
  auto [min_x, max_x] = std::minmax_element(
      corners.begin(), corners.end(), [](const Corner& a, const Corner& b) { return a.x < b.x; });
  auto [min_y, max_y] = std::minmax_element(
      corners.begin(), corners.end(), [](const Corner& a, const Corner& b) { return a.y < b.y; });
  const std::int64_t span = std::max(max_x->x - min_x->x, max_y->y - min_y->y);
  return static_cast<std::int64_t>(0.005 * static_cast<double>(span));
}

Zone compute_zone(const std::vector<Corner>& corners) {
  if (corners.empty()) throw AnswerError("no corners");
  const std::int64_t safety = safety_margin(corners);
  double cx = 0, cy = 0;
  for (const auto& c : corners) {
    cx += double(c.x);
    cy += double(c.y);
  }
  cx /= double(corners.size());
  cy /= double(corners.size());

  std::optional<std::int64_t> left, right, top, bottom;
  for (const auto& c : corners) {
    const std::int64_t x = double(c.x) < cx ? c.x + safety : c.x - safety;
    const std::int64_t y = double(c.y) < cy ? c.y + safety : c.y - safety;
    if (double(x) <= cx) {
      left = std::max(left.value_or(x), x);
    } else {
      right = std::min(right.value_or(x), x);
    }
    if (double(y) <= cy) {
      top = std::max(top.value_or(y), y);
    } else {
      bottom = std::min(bottom.value_or(y), y);
    }
  }
  if (!left || !right || !top || !bottom) {
    throw AnswerError(std::string("no corner on the ") +
                      (!left    ? "left"
                       : !right ? "right"
                       : !top   ? "top"
                                : "bottom") +
                      " side");
  }
  return {*left, *top, *right, *bottom};
}

}  // namespace vireola::conversion
