#pragma once
// The scripts of the saturation-mask tool.

#include <array>
#include <string>

#include "conversion/script_call.h"

namespace vireola::finishing {

// The correction layers hidden while the merged copy is taken, in the order they are hidden.
inline constexpr std::array<const char*, 8> SAT_MASK_HIDDEN_LAYERS = {
    "CLIP CONTROL",           "SATURATION",          "PRIMARIES",    "CONTRAST %", "LOG DENSITY %",
    "MONOCHROMATIC CONTRAST", "RED/GREEN LUMINANCE", "WHITE BALANCE"};

namespace sat_mask_scripts {

using conversion::Script;

// "check_color_visible": "VISIBLE", "HIDDEN" or "NOT_FOUND" for the art layer "COLOR" of the
// active document (also "NOT_FOUND" without one).
Script check_color_visible();
// "check_saturation": "OK" or "NOT_FOUND" for the art layer "SATURATION".
Script check_saturation();
// "sat_mask": the merged copy of the picture with the correction layers hidden and "COLOR"
// shown (their visibilities restored however the copy ends), pasted into the layer mask of
// "SATURATION" (made reveal-all when it has none) and worked by Darken with the inverted mask,
// then Screen twice. Answers "OK".
Script sat_mask();

}  // namespace sat_mask_scripts

}  // namespace vireola::finishing
