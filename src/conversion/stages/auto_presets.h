#pragma once
// The Auto presets: the run's own estimate of the saturation of "SATURATION" and the opacities
// of "CONTRAST %" and "LOG DENSITY %", measured on a small luminance-check image of the zone
// that Photoshop renders with "COLOR" and "MONOCHROMATIC CONTRAST" applied.

#include "conversion/stages/auto_presets_math.h"
#include "core/app_state.h"
#include "photoshop/application.h"

namespace vireola::conversion::stages {

// Has Photoshop save the check image as "lum_temp.tif" in the temporary folder, reads it and
// measures it. A failure of the measurement keeps the defaults (warning record "Auto presets
// failed, defaults kept: ..."); a failing script or an unreadable file ends the run (the
// error is passed on). The check image is deleted however this ends (warning record "Failed
// to delete lum temp file: ..." when the system refuses).
AutoPresets run_auto_presets(const photoshop::ApplicationPtr& app, const ZoneBounds& zone);

}  // namespace vireola::conversion::stages
