#pragma once
// The scripts of the adjustment-layer stack, in the order the stage sends them, each under its
// step name. Values go into a template through the escaping helpers of photoshop/script.h only.

#include <array>
#include <string>
#include <vector>

#include "conversion/script_call.h"
#include "tone/curves.h"

namespace vireola::conversion::stages::layer_stack_scripts {

// The names "show_layers" makes visible, in this order.
std::vector<std::string> layers_to_show();

// The three colour curves of "WHITE BALANCE" (red, green, blue): each [0,0] [127,127] [255,255].
std::array<tone::CurvePoints, 3> white_balance_points();

// "create_WB_RG": "WHITE BALANCE" from `wb_pts` and "RED/GREEN LUMINANCE"; answers "OK".
Script create_wb_rg(const std::array<tone::CurvePoints, 3>& wb_pts);
// The list form "create_WB_RG" writes each curve in: [[0, 0], [127, 127], [255, 255]].
std::string point_list_text(const tone::CurvePoints& pts);

Script prep_contrast();    // "prep_contrast"
Script create_contrast();  // "create_contrast"
Script hide_color();       // "hide_color"
Script fill_mask();        // "fill_mask"

// "create_DCS": "LOG DENSITY %" at `auto_den` %, "CONTRAST %" at `auto_con` %, "SATURATION".
Script create_dcs(int auto_den, int auto_con);
// "auto_saturation": the master saturation of "SATURATION".
Script auto_saturation(int auto_sat);

Script create_primaries();  // "create_primaries"
Script create_clip_ctrl();  // "create_clip_ctrl"
Script remove_channel();    // "remove_channel"

// "show_layers": each named layer made visible, a missing one skipped.
Script show_layers(const std::vector<std::string>& names);

Script final_cleanup();  // "final_cleanup"

// "restore_res": the resolution back to `original_resolution`, pixels unchanged.
Script restore_res(double original_resolution);
// The resolution as "restore_res" writes it: the shortest text that reads back as the same
// number, with ".0" after a whole number (300 gives "300.0", 239.5 gives "239.5").
std::string resolution_text(double resolution);

Script final_toggle_palettes();  // "final_toggle_palettes"
Script final_fit();              // "final_fit"
Script final_wb();               // "final_wb"
Script final_refresh();          // "final_refresh"

}  // namespace vireola::conversion::stages::layer_stack_scripts
