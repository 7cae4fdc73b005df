#pragma once
// The script of the Auto presets: the luminance-check image of the analysis zone.

#include <filesystem>
#include <string>

#include "conversion/script_call.h"
#include "core/app_state.h"

namespace vireola::conversion::stages::auto_presets_scripts {

// The long side of the check image is brought down to this many pixels.
inline constexpr int CHECK_IMAGE_LIMIT = 1500;

// "export_lum_tiff": with "COLOR" and "MONOCHROMATIC CONTRAST" shown, the picture reduced
// (nearest neighbour) to at most CHECK_IMAGE_LIMIT pixels on its long side, flattened, cut to
// `zone` scaled alike and saved as an uncompressed TIFF copy without profile at `file`; the
// document is then set back to its history state and the two layers are hidden again.
// Neither the reduced picture nor the cut is ever less than a pixel a side, and the cut stays
// inside the picture: a thin scan, or a zone that the corners' margin pushed past an edge,
// would otherwise round to a size Photoshop refuses.
Script export_lum_tiff(const ZoneBounds& zone, const std::filesystem::path& file);

}  // namespace vireola::conversion::stages::auto_presets_scripts
