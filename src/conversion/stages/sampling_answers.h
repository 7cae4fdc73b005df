#pragma once
// Reading Photoshop's answers in the samplings stage, and the analysis zone computed from the
// four corners. Pure functions: each refusal is an AnswerError whose text follows the stage's
// error-record prefix.

#include <array>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace vireola::conversion {

class AnswerError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A decimal number as Python's float() reads it (white space around it allowed, an exponent
// allowed, no hexadecimal), truncated toward zero as int() does; none for anything else, NaN
// and infinities included, and for values beyond 64 bits.
std::optional<std::int64_t> read_truncated(std::string_view text);
// The same number untruncated (NaN and infinities refused).
std::optional<double> read_float(std::string_view text);
// A decimal integer as Python's int() reads it: white space around it and a sign allowed,
// digits only.
std::optional<std::int64_t> read_integer(std::string_view text);

// "get_doc_info_pre": width and height from the first two fields; (0, 0) when they cannot be
// read (the answer is no failure).
std::array<std::int64_t, 2> read_document_size(std::string_view answer);

// "Image size (16-bit uncompressed): " + bytes in GiB with two decimals + " GB".
std::string image_size_record(std::int64_t img_bytes);

// "get_bounds": exactly four numbers, truncated; else AnswerError "Invalid bounds format".
std::array<std::int64_t, 4> parse_bounds(std::string_view answer);

// "get_doc_info": the two sizes must be numbers and a third field must exist; returns the
// third field with surrounding white space removed.
std::string parse_doc_bits(std::string_view answer);

// "read_mask" / "read_mask_no_border": exactly three integers; else AnswerError
// "Invalid mask RGB format".
std::array<int, 3> parse_mask_rgb(std::string_view answer);

// The text after the last "|" of the "count_samplers" answer (all of it without a "|").
std::string sampler_count_text(std::string_view answer);

struct Corner {
  std::int64_t x = 0;
  std::int64_t y = 0;
  friend bool operator==(const Corner&, const Corner&) = default;
};

// "read_samplers": parts separated by ";", each exactly two integers separated by ","; exactly
// four of them, else AnswerError ("Expected 4 points" for another count).
std::vector<Corner> parse_corners(std::string_view answer);

// The analysis zone in document pixels: left and top edge, right and bottom edge.
struct Zone {
  std::int64_t x = 0;
  std::int64_t y = 0;
  std::int64_t x2 = 0;
  std::int64_t y2 = 0;
  std::int64_t w() const { return x2 - x; }
  std::int64_t h() const { return y2 - y; }
  friend bool operator==(const Zone&, const Zone&) = default;
};

// The integer part of 0.005 times the larger corner span.
std::int64_t safety_margin(const std::vector<Corner>& corners);

// The rectangle bounded on each side by the innermost corner on that side, each corner first
// moved inward by the safety margin. AnswerError when a side has no corner. Width and height
// are not checked here.
Zone compute_zone(const std::vector<Corner>& corners);

// "[a, b, c]": values in square brackets separated by ", ", as the stage's records show them.
template <class Values>
std::string bracketed(const Values& values) {
  std::string s = "[";
  for (const auto& v : values) {
    if (s.size() > 1) s += ", ";
    s += std::to_string(v);
  }
  return s + "]";
}

}  // namespace vireola::conversion
