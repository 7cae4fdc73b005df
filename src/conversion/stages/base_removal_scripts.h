#pragma once
// The scripts of the base-removal stage, each with its step name. Values (the mask colour, the
// zone, the quality percent, the zone TIFF's path, curve points) enter only through the escaping
// helper and the point array text.

#include <array>
#include <filesystem>
#include <string>

#include "conversion/script_call.h"
#include "core/app_state.h"
#include "tone/curves.h"

namespace vireola::conversion::stages::base_removal_scripts {

// The document's resolution in pixels per inch.
Script get_res();
// 300 ppi, pixels unchanged.
Script set_300dpi();
// A new pixel layer "T0" filled with the mask colour.
Script create_t0(const std::array<int, 3>& mask_rgb);
// The text of "division_mode": "T0" made the active layer and set to Divide.
std::string _real_divide_jsx();
Script division_mode();
// An Invert adjustment layer named "Negative".
Script create_invert();
Script flatten();
// The zone's rectangle as a four-point polygon selection.
Script create_zone_sel(const ZoneBounds& zone);
// The selection stored into a new channel "Image Zone".
Script save_selection();
// The selection loaded from "Image Zone".
Script restore_sel1();
Script restore_sel2();
// Curves layer "T1" with Photoshop's automatic correction, "T3" with its automatic black and
// white points, both on the composite without clipping.
Script create_t1();
Script create_t3();
// The selection's rectangle, scaled to `quality_pct` percent, saved as an uncompressed TIFF
// copy at `path`; the document is set back to the history state it had.
Script export_tiff(int quality_pct, const std::filesystem::path& path);
// Curves layer "T2": [0,0], [m,127], [255,255] in red, green and blue, m each channel's
// midpoint input.
Script create_t2(int x_red, int x_green, int x_blue);
// The curve data string of a Curves layer ("read_T1" ...).
Script read_curve(const std::string& layer_name);
Script delete_t123();
// Curves layer "COLOR" with the four curves of `curves` (composite, red, green, blue), hidden,
// colour label red.
Script create_color(const tone::CurveSet& curves);

}  // namespace vireola::conversion::stages::base_removal_scripts
