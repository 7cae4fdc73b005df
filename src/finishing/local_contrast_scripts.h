#pragma once
// The scripts of the local-contrast tool. All act on the active document and find layers by
// name.

#include <array>
#include <filesystem>
#include <string>

#include "conversion/script_call.h"
#include "core/app_state.h"
#include "tone/curves.h"

namespace vireola::finishing {

// The eight correction layers switched off while the zone is measured, in this order.
inline constexpr std::array<const char*, 8> lc_mask_names = {
    "WHITE BALANCE", "RED/GREEN LUMINANCE", "MONOCHROMATIC CONTRAST",
    "LOG DENSITY %", "CONTRAST %",          "PRIMARIES",
    "SATURATION",    "CLIP CONTROL"};
inline constexpr const char* LOCAL_CONTRAST_LAYER = "Local contrast %";
inline constexpr const char* LC_ZONE_FILE = "lc_zone_temp.tif";

// The tool's point array text: "[" + the points as "[x,y]" joined by "," + "]".
std::string lc_points_text(const tone::CurvePoints& points);

namespace local_contrast_scripts {

using conversion::Script;

// "lc_check_color": "OK", or "NOT_FOUND" without a layer "COLOR" (or without a document).
Script lc_check_color();
// "lc_read_color_vis": "1" visible, "0" hidden, "1" when "COLOR" cannot be found.
Script lc_read_color_vis();
// "lc_read_vis": per layer of lc_mask_names "1", "0" or "x" (not found), joined by ",".
Script lc_read_vis();
// "lc_hide_above": hides the eight layers and shows "COLOR", each step guarded.
Script lc_hide_above();
// "lc_load_zone": selects the zone's rectangle, replacing any selection.
Script lc_load_zone(const ZoneBounds& zone);
// "lc_export": the selected zone of the flattened document saved as an uncompressed TIFF
// without profile at `file` (a copy), the document returned to its history state afterwards.
Script lc_export(const std::filesystem::path& file);
// "lc_deselect".
Script lc_deselect();
// "create_local_contrast": replaces "Local contrast %" by a new Curves layer with `points` as
// its composite curve, opacity 20, hidden, blue label, Luminosity, directly above "COLOR".
Script create_local_contrast(const tone::CurvePoints& points);
// "lc_activate": makes "Local contrast %" the active layer and shows it. The creation leaves the
// new layer active; when an earlier layer of that name is left above it, the lookup by name
// would find that one instead, so the active layer is taken when it bears the name.
Script lc_activate();
// "lc_restore_vis": sets the visibility of the layer `name`, guarded.
Script lc_restore_vis(const std::string& name, bool visible);
// "lc_restore_color": sets the visibility of "COLOR", guarded, then drops the selection.
Script lc_restore_color(bool visible);

}  // namespace local_contrast_scripts
}  // namespace vireola::finishing
