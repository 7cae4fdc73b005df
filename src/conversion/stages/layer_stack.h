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

#include "core/app_state.h"
#include "photoshop/application.h"

namespace vireola::conversion {

struct LayerStackInput {
  photoshop::ApplicationPtr app;
  double original_resolution = 72.0;  // written back at the end
  ZoneBounds zone;                    // the analysis zone, for the Auto presets
};

// Builds the stack on the active document, which holds the positive as its background, the
// hidden "COLOR" Curves layer and the channel "Image Zone". Returns false when the run stopped
// at the stage's cancel point (the STOP record is written and `processing` cleared). A failing
// script or a missing layer is passed on to the run worker, except where a step's failure is
// harmless ("auto_saturation" and the four closing scripts: warning records).
bool build_layer_stack(const LayerStackInput& in);

}  // namespace vireola::conversion
