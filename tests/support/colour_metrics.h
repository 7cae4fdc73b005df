#pragma once
// Colour measures for judging a converted positive: CIELAB (D65) of sRGB-encoded levels, chroma
// and the CIEDE2000 colour difference.

#include <array>

namespace vireola::testing {

using Lab = std::array<double, 3>;  // L*, a*, b*

// An sRGB-encoded colour (0..1 per channel) in CIELAB under D65.
Lab lab_of_srgb(const std::array<double, 3>& rgb);
// Linear sRGB light (0..1) to its sRGB encoding, and back.
double srgb_encode(double linear);
double srgb_decode(double encoded);

double chroma(const Lab& lab);  // C*ab
double delta_e2000(const Lab& a, const Lab& b);

}  // namespace vireola::testing
