#pragma once
// Rounding helpers shared by the tone module (internal).

#include <cmath>

namespace vireola::tone::detail {

// Nearest integer as a double, halves to the even neighbour, whatever the FPU rounding mode.
// Exact for every finite double: v - floor(v) is exact in binary floating point.
inline double round_half_even(double v) {
  const double fl = std::floor(v);
  const double frac = v - fl;
  if (frac < 0.5) return fl;
  if (frac > 0.5) return fl + 1.0;
  return std::fmod(fl, 2.0) == 0.0 ? fl : fl + 1.0;
}

}  // namespace vireola::tone::detail
