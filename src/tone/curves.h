#pragma once
// Curve arithmetic: levels, spline evaluation, composition of two curves, output
// normalisation and the parser of the curve data strings that Photoshop scripts return.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vireola::tone {

// One point of a Curves channel: input level, output level. Levels are 0..255 in this
// program, but nothing here rejects others; they are carried and evaluated like any others.
struct CurvePoint {
  int x = 0;
  int y = 0;
  friend bool operator==(const CurvePoint&, const CurvePoint&) = default;
};

// One channel as an ordered list of points; the order is significant.
using CurvePoints = std::vector<CurvePoint>;

// Composite, red, green, blue; a channel without data holds its own identity curve.
using CurveSet = std::array<CurvePoints, 4>;
enum CurveChannel : std::size_t { composite = 0, red = 1, green = 2, blue = 3 };

// (0, 0), (255, 255).
CurvePoints identity_curve();

// Nearest integer (halves to even), then limited to 0..255. `v` must be finite; a NaN or an
// infinity throws std::domain_error.
int clamp(double v);

// The curve's output at `x`, unrounded and unlimited: 0 for no point, the point's output for
// one, linear between two points in list order (flat outside them, a step when the first lies
// right of the second), a natural cubic spline through the points sorted by input for three or
// more (flat outside the first and last point). Three or more points of which two share an
// input level throw std::domain_error (a zero gap), whatever `x` is.
double interpolate(const CurvePoints& curve, double x);

// c1 applied first, then c2, sampled at the 16 input levels 0, 17, ... 255; outputs are
// integer levels 0..255. Throws what interpolate throws.
CurvePoints compose_curves(const CurvePoints& c1, const CurvePoints& c2);

// A copy in which the entry at position 0 is reduced to its first and its last point; the other
// entries are unchanged. Throws std::invalid_argument when there is no entry or the first entry
// has no point.
std::vector<CurvePoints> normalize_for_output(const std::vector<CurvePoints>& curves);
CurveSet normalize_for_output(const CurveSet& curves);

// Reads a curve data string: entries "name#count:x,y;x,y;...;" ended by "|". Never throws; an
// entry with an unreadable level is dropped with the warning "parse_curve_data error: ..."
// (see set_warning_sink). No text (std::nullopt) or an empty one gives four identity curves.
CurveSet parse_curve_data(std::string_view data_str);
CurveSet parse_curve_data(std::nullopt_t no_text);

}  // namespace vireola::tone
