#pragma once
// The scripts of the base-removal stage, by step name. Values (the mask colour, the zone, the
// quality percent, the zone TIFF's path, curve points) enter only through the escaping helper
// and the point array text.

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "tone/curves.h"

namespace vireola::conversion::base_removal_scripts {

// "get_res": the document's resolution in pixels per inch.
extern const std::string_view GET_RESOLUTION;
// "set_300dpi": 300 ppi, pixels unchanged.
extern const std::string_view SET_300DPI;
// "create_T0": a new pixel layer "T0" filled with the mask colour.
std::string create_t0(const std::array<int, 3>& mask_rgb);
// "division_mode": the text of `_real_divide_jsx`.
std::string _real_divide_jsx();
// "create_invert": an Invert adjustment layer named "Negative".
extern const std::string_view CREATE_INVERT;
// "flatten".
extern const std::string_view FLATTEN;
// "create_zone_sel": the zone (left, top, width, height) as a four-point polygon.
std::string create_zone_selection(std::int64_t x, std::int64_t y, std::int64_t w, std::int64_t h);
// "save_selection": the selection stored into a new channel "Image Zone".
extern const std::string_view SAVE_SELECTION;
// "restore_sel1" and "restore_sel2": the selection loaded from "Image Zone".
extern const std::string_view RESTORE_SELECTION;
// "create_T1" (automatic correction) and "create_T3" (automatic black and white points).
std::string create_t1();
std::string create_t3();
// "export_tiff": the selection's rectangle, scaled to `quality_pct` percent, saved as an
// uncompressed TIFF copy at `path`; the document is set back to the state it had.
std::string export_tiff(int quality_pct, const std::filesystem::path& path);
// "create_T2": per-channel midpoints [0,0], [m,127], [255,255] for red, green and blue.
std::string create_t2(int x_red, int x_green, int x_blue);
// "delete_T123".
extern const std::string_view DELETE_T123;
// "create_COLOR": the four curves of `curves` (composite, red, green, blue), hidden, label red.
std::string create_color(const tone::CurveSet& curves);

}  // namespace vireola::conversion::base_removal_scripts
