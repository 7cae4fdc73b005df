#pragma once
// Tone functions of the simulated editor's adjustment layers, and the lookup tables the
// compositor runs them through. Photoshop's own curve interpolation is not published; this
// editor's rules are written down here and tested.
//
// Curve rule: the points are sorted by input (points of equal input keep their list order);
// between neighbouring inputs the curve is the monotone cubic Hermite interpolation of
// Fritsch and Carlson (tangents: the mean of the two neighbouring secants, 0 where the secants
// differ in sign or one is 0, the end tangents equal to the end secants; then every interval
// whose tangents leave the circle of radius 3 around the origin of (tangent / secant) has both
// tangents scaled back onto it). So the curve passes through every point, never overshoots
// between two points, is a straight line for two points and is flat outside the first and last
// input. Points that share an input make a step there: left of it the curve runs to the first
// such point's output, from it on it starts at the last one's. One point gives a constant;
// no point is the identity.

#include <array>
#include <cstddef>
#include <vector>

#include "sim/model/adjustment.h"

namespace vireola::sim::render {

class MonotoneCurve {
 public:
  explicit MonotoneCurve(const CurvePoints& points);
  // The output level at an input level, neither rounded nor limited.
  double operator()(double level) const;

 private:
  bool identity_ = false;
  std::vector<double> x_;        // distinct inputs, ascending
  std::vector<double> left_;     // output reached from the left at x_[k]
  std::vector<double> right_;    // output at x_[k] and leaving it to the right
  std::vector<double> tan_in_;   // tangent arriving at x_[k]
  std::vector<double> tan_out_;  // tangent leaving x_[k]
};

// Levels of one channel on a value 0..1: the input range is stretched to 0..1 (values outside
// it are limited; an input white at or below the input black makes a step at the black), raised
// to 1 / gamma (gamma limited to 0.01..9.99), then spread over the output range.
double levels_map(const LevelsChannel& levels, double value);

// Exposure on a value 0..1: value x 2^exposure + offset, limited to 0..1, then raised to
// 1 / gamma correction (limited to 0.01..9.99).
double exposure_map(const ExposureParams& exposure, double value);

// A per-channel tone function sampled at LUT_INTERVALS + 1 evenly spaced values of 0..1 and
// read back by linear interpolation between the two neighbouring entries (one entry of padding
// past the end spares the loop a test).
inline constexpr int LUT_INTERVALS = 4096;
struct ChannelLut {
  std::array<float, LUT_INTERVALS + 2> v{};

  // Copies the last entry into the padding; call after filling v[0..LUT_INTERVALS].
  void finish() { v[LUT_INTERVALS + 1] = v[LUT_INTERVALS]; }

  // `value` limited to 0..1 first (NaN reads as 0).
  float operator()(float value) const {
    float pos = value * float(LUT_INTERVALS);
    pos = pos > 0.0f ? (pos < float(LUT_INTERVALS) ? pos : float(LUT_INTERVALS)) : 0.0f;
    const int i = int(pos);
    const float f = pos - float(i);
    return v[std::size_t(i)] + f * (v[std::size_t(i) + 1] - v[std::size_t(i)]);
  }
};

// The red, green and blue tables of a Curves or Levels layer: each colour channel's
// function, its result limited to 0..1, then the composite's, limited again.
using RgbLuts = std::array<ChannelLut, 3>;
RgbLuts curves_luts(const CurvesParams& curves);
RgbLuts levels_luts(const LevelsParams& levels);

}  // namespace vireola::sim::render
