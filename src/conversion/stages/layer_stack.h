#pragma once
// The last stage of the conversion run (steps 26 to 33): the named stack of adjustment layers
// over the positive that users refine by hand, with the Auto presets measured in its middle,
// then the channel "Image Zone" removed, the chosen layers shown, the resolution restored,
// Photoshop's palettes shown again and "WHITE BALANCE" made the active layer.
//
// Finished stack, top to bottom: "CLIP CONTROL" (Levels, zone mask), "SATURATION"
// (Hue/Saturation, Color), "PRIMARIES" (Channel Mixer, hidden), "CONTRAST %", "LOG DENSITY %",
// "MONOCHROMATIC CONTRAST" (auto contrast, white mask), "RED/GREEN LUMINANCE" (Luminosity,
// hidden), "WHITE BALANCE", "COLOR", the background.

#include "conversion/run_frame.h"

namespace vireola::conversion::stages {

// Builds the stack on the active document, which holds the positive as its background, the
// hidden "COLOR" Curves layer and the channel "Image Zone", at 300 ppi; reads `ctx.app`,
// `ctx.zone` and `ctx.original_resolution`. Stops at cancel point 9 (after "MONOCHROMATIC
// CONTRAST"). A failing script or a missing layer is passed on to the run worker, except
// where a step's failure is harmless ("auto_saturation" and the four closing scripts give
// warning records).
StageResult run_layer_stack(RunContext& ctx);

}  // namespace vireola::conversion::stages
