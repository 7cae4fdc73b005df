/*
 * Evaluates tone curves given as point lists, chains two of them, and reads them from text.
 * interpolate() picks a constant, a line or a spline by the number of points; compose_curves()
 * turns both curves into 256-entry tables and samples the chained result. parse_curve_data()
 * splits its text into entries, points and levels, and an EntryError thrown for one level drops
 * just the entry it belongs to. No state is kept here between calls.
 */
#include "tone/curves.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <stdexcept>
#include <string>

#include "tone/rounding.h"
#include "tone/warnings.h"

namespace vireola::tone {
namespace {

// Natural cubic spline coefficients of three or more points, built once per curve. The order
// of every operation is fixed: the results must be the same numbers whichever way the curve
// is evaluated.
class NaturalSpline {
 public:
  // Solves the tridiagonal system for the quadratic coefficients c_ by a forward sweep and a back
  // substitution, deriving b_ and d_ on the way back. For (0,0), (100,50), (200,200): alpha[1] =
  // 3, l[1] = 400, z[1] = 0.0075, so c_[1] = 0.0075, b_[0] = 0.25, d_[0] = 0.000025, and the curve
  // at 50 is 12.5 + 3.125 = 15.625.
  explicit NaturalSpline(const CurvePoints& curve) : pts_(curve) {
    std::stable_sort(pts_.begin(), pts_.end(),
                     [](const CurvePoint& a, const CurvePoint& b) { return a.x < b.x; });
    const std::size_t n = pts_.size();
    std::vector<double> h(n - 1);
    for (std::size_t k = 0; k + 1 < n; ++k) {
      h[k] = static_cast<double>(x(k + 1)) - static_cast<double>(x(k));
      // Must come before the divisions by h below. After the sort equal inputs are neighbours, so
      // this finds every duplicate.
      if (h[k] == 0.0) {
        throw std::domain_error("division by zero: two curve points share the input level " +
                                std::to_string(pts_[k].x));
      }
    }
    std::vector<double> alpha(n, 0.0);
    for (std::size_t k = 1; k + 1 < n; ++k) {
      alpha[k] = (3.0 / h[k]) * (y(k + 1) - y(k)) - (3.0 / h[k - 1]) * (y(k) - y(k - 1));
    }
    std::vector<double> l(n, 0.0), mu(n, 0.0), z(n, 0.0);
    l[0] = 1.0;
    for (std::size_t k = 1; k + 1 < n; ++k) {
      l[k] = 2.0 * (x(k + 1) - x(k - 1)) - h[k - 1] * mu[k - 1];
      mu[k] = h[k] / l[k];
      z[k] = (alpha[k] - h[k - 1] * z[k - 1]) / l[k];
    }
    b_.assign(n, 0.0);
    c_.assign(n, 0.0);
    d_.assign(n, 0.0);
    // c_ at the last point stays 0, and c_[0] comes out 0 because z[0] and mu[0] are 0: that is
    // the natural end condition. Each c_[k] needs c_[k + 1], hence the downward loop.
    for (std::size_t k = n - 1; k-- > 0;) {
      c_[k] = z[k] - mu[k] * c_[k + 1];
      b_[k] = (y(k + 1) - y(k)) / h[k] - (h[k] * (c_[k + 1] + 2.0 * c_[k])) / 3.0;
      d_[k] = (c_[k + 1] - c_[k]) / (3.0 * h[k]);
    }
  }

  double operator()(double xv) const {
    const std::size_t n = pts_.size();
    if (xv <= x(0)) return y(0);
    if (xv >= x(n - 1)) return y(n - 1);
    for (std::size_t k = 0; k + 1 < n; ++k) {
      if (x(k) <= xv && xv <= x(k + 1)) {
        const double dx = xv - x(k);
        return ((y(k) + b_[k] * dx) + c_[k] * std::pow(dx, 2)) + d_[k] * std::pow(dx, 3);
      }
    }
    return y(n - 1);  // not reached: the end rules cover everything outside the points
  }

 private:
  double x(std::size_t k) const { return static_cast<double>(pts_[k].x); }
  double y(std::size_t k) const { return static_cast<double>(pts_[k].y); }

  CurvePoints pts_;
  std::vector<double> b_, c_, d_;
};

double interpolate_two(const CurvePoint& p1, const CurvePoint& p2, double x) {
  const double x1 = p1.x, y1 = p1.y, x2 = p2.x, y2 = p2.y;
  // These two tests come before the division, so equal inputs never divide by zero. With (200,10)
  // listed before (100,50), x = 150 gives 10 and x = 201 gives 50, which is the step.
  if (x <= x1) return y1;
  if (x >= x2) return y2;
  return y1 + ((x - x1) / (x2 - x1)) * (y2 - y1);
}

// Fills a 256-entry table with the curve's outputs at the levels 0..255.
std::array<double, 256> curve_table(const CurvePoints& curve) {
  std::array<double, 256> lut{};
  // The spline is built once here; interpolate() would rebuild it for each of the 256 levels.
  if (curve.size() >= 3) {
    const NaturalSpline spline(curve);
    for (int x = 0; x < 256; ++x) lut[static_cast<std::size_t>(x)] = spline(x);
  } else {
    for (int x = 0; x < 256; ++x) lut[static_cast<std::size_t>(x)] = interpolate(curve, x);
  }
  return lut;
}

// A decimal integer with an optional sign and blanks around it; nothing else.
std::optional<int> parse_level(std::string_view field) {
  constexpr std::string_view blanks = " \t\n\v\f\r";
  const auto first = field.find_first_not_of(blanks);
  if (first == std::string_view::npos) return std::nullopt;
  field = field.substr(first, field.find_last_not_of(blanks) - first + 1);
  // from_chars takes a minus but no plus, so the plus is removed by hand; "+-5" is refused because
  // it would otherwise read as -5.
  if (!field.empty() && field.front() == '+') {
    field.remove_prefix(1);
    if (!field.empty() && field.front() == '-') return std::nullopt;
  }
  int value = 0;
  const char* end = field.data() + field.size();
  const auto [ptr, ec] = std::from_chars(field.data(), end, value);
  // The number must reach the end of the field, so "12a" fails, as does a value too large for int.
  if (ec != std::errc() || ptr != end || field.empty()) return std::nullopt;
  return value;
}

// Keeps empty parts: "1,2;" split at ';' gives "1,2" and "". The parts are views into the text,
// whose characters must outlive them.
std::vector<std::string_view> split(std::string_view text, char sep) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    const auto pos = text.find(sep, start);
    if (pos == std::string_view::npos) {
      parts.push_back(text.substr(start));
      return parts;
    }
    parts.push_back(text.substr(start, pos - start));
    start = pos + 1;
  }
}

// Carries the reason from parse_points() up to parse_curve_data(), which turns it into a warning.
struct EntryError {
  std::string text;
};

// A piece of the parsed text as the warning shows it: a field of any length must not become a
// log line of that length, so a long one keeps its start (whole UTF-8 characters) and says how
// long it was.
std::string echo(std::string_view text) {
  constexpr std::size_t keep = 40;
  // Up to 56 bytes pass whole, so the length note never makes a text longer: 57 bytes become at
  // most 40 plus a 14-byte note.
  if (text.size() <= keep + 16) return std::string(text);
  std::size_t cut = keep;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return std::string(text.substr(0, cut)) + "... (" + std::to_string(text.size()) + " bytes)";
}

// The points of one entry's point text, or the reason a level could not be read.
CurvePoints parse_points(std::string_view point_text) {
  CurvePoints points;
  for (std::string_view item : split(point_text, ';')) {
    // Skips the empty item after a closing ';' and guarantees the two fields read below. Further
    // fields are ignored: "1,2,3" gives (1, 2).
    if (item.find(',') == std::string_view::npos) continue;
    const auto fields = split(item, ',');
    int levels[2] = {0, 0};
    for (int i = 0; i < 2; ++i) {
      const auto level = parse_level(fields[static_cast<std::size_t>(i)]);
      if (!level) {
        throw EntryError{"invalid level '" + echo(fields[static_cast<std::size_t>(i)]) +
                         "' in point '" + echo(item) + "'"};
      }
      levels[i] = *level;
    }
    points.push_back({levels[0], levels[1]});
  }
  return points;
}

}  // namespace

CurvePoints identity_curve() { return {{0, 0}, {255, 255}}; }

int clamp(double v) {
  // Without this test a NaN would come out of std::min as 255.
  if (!std::isfinite(v)) throw std::domain_error("clamp: the value is not a finite number");
  const double r = detail::round_half_even(v);
  return static_cast<int>(std::max(0.0, std::min(255.0, r)));
}

double interpolate(const CurvePoints& curve, double x) {
  switch (curve.size()) {
    case 0:
      return 0.0;
    case 1:
      return curve[0].y;
    case 2:
      return interpolate_two(curve[0], curve[1], x);
    default:
      return NaturalSpline(curve)(x);
  }
}

CurvePoints compose_curves(const CurvePoints& c1, const CurvePoints& c2) {
  const auto lut1 = curve_table(c1);
  const auto lut2 = curve_table(c2);
  std::array<double, 256> composed{};
  for (std::size_t x = 0; x < 256; ++x) {
    // Rounding and limiting the first curve's output makes it a valid table index: 100.6 reads
    // lut2[101].
    composed[x] = lut2[static_cast<std::size_t>(clamp(lut1[x]))];
  }
  CurvePoints out;
  out.reserve(16);
  for (int i = 0; i < 16; ++i) {
    const int xi = static_cast<int>(i * 255.0 / 15.0);
    out.push_back({xi, clamp(composed[static_cast<std::size_t>(xi)])});
  }
  return out;
}

std::vector<CurvePoints> normalize_for_output(const std::vector<CurvePoints>& curves) {
  if (curves.empty()) throw std::invalid_argument("normalize_for_output: no curves given");
  if (curves[0].empty()) {
    throw std::invalid_argument("normalize_for_output: the composite curve has no point");
  }
  std::vector<CurvePoints> out = curves;
  // List order decides here, not input order; a single point is written twice.
  out[0] = {curves[0].front(), curves[0].back()};
  return out;
}

CurveSet normalize_for_output(const CurveSet& curves) {
  const auto out = normalize_for_output(std::vector<CurvePoints>(curves.begin(), curves.end()));
  return {out[0], out[1], out[2], out[3]};
}

CurveSet parse_curve_data(std::string_view data_str) {
  CurveSet set{identity_curve(), identity_curve(), identity_curve(), identity_curve()};
  if (data_str.empty()) return set;
  for (std::string_view entry : split(data_str, '|')) {
    const auto hash = entry.find('#');
    if (entry.empty() || hash == std::string_view::npos) continue;
    // The text between '#' and ':' is skipped and not compared with the number of points.
    const std::string_view name = entry.substr(0, hash);
    const std::string_view rest = entry.substr(hash + 1);
    const auto colon = rest.find(':');
    if (colon == std::string_view::npos) continue;
    CurvePoints points;
    try {
      points = parse_points(rest.substr(colon + 1));
    } catch (const EntryError& e) {
      detail::warn("parse_curve_data error: " + e.text + " of channel '" + echo(name) + "'");
      continue;
    }
    if (points.empty()) continue;
    // A later entry for the same channel replaces the earlier one, and an unknown name changes
    // nothing.
    if (name == "composite")
      set[composite] = std::move(points);
    else if (name == "red")
      set[red] = std::move(points);
    else if (name == "green" || name == "grain")
      set[green] = std::move(points);
    else if (name == "blue")
      set[blue] = std::move(points);
  }
  return set;
}

CurveSet parse_curve_data(std::nullopt_t) { return parse_curve_data(std::string_view()); }

}  // namespace vireola::tone
