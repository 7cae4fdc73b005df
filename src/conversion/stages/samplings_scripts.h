#pragma once
// The scripts of the samplings stage, by step name. Fixed texts are constants; the few that
// carry a value (a tool id, the zone's corners) are built through the escaping helper.

#include <cstdint>
#include <string>
#include <string_view>

namespace vireola::conversion::samplings_scripts {

// "get_doc_info_pre" and "get_doc_info": width, height, bit depth joined by ",".
extern const std::string_view DOC_INFO;
// "fit_on_screen_mask" and "fit_on_screen".
extern const std::string_view FIT_ON_SCREEN;
// "check_sel": "OK", or "NO_SELECTION" when reading the selection's bounds fails.
extern const std::string_view CHECK_SELECTION;
// "get_bounds": left, top, right, bottom in pixels.
extern const std::string_view SELECTION_BOUNDS;
// "convert_16bit".
extern const std::string_view CONVERT_16BIT;
// "read_mask" and "read_mask_no_border": a temporary automatic Curves layer over the selection;
// R, G, B = the input level of each colour channel's top point.
extern const std::string_view READ_MASK;
// "deselect_mask" and "deselect_zone_mask".
extern const std::string_view DESELECT;
// "set_marquee_tool".
extern const std::string_view SET_MARQUEE_TOOL;
// "clear_samplers" and "clear_samplers_done".
extern const std::string_view CLEAR_SAMPLERS;
// "get_current_tool".
extern const std::string_view CURRENT_TOOL;
// "set_sampler_tool".
extern const std::string_view SET_SAMPLER_TOOL;
// "count_samplers": tool id, document name and sampler count joined by "|".
extern const std::string_view COUNT_SAMPLERS;
// "read_samplers": x,y of each sampler rounded, joined by ";".
extern const std::string_view READ_SAMPLERS;

// "restore_tool_cancel" and "restore_tool": app.currentTool = the recorded tool.
std::string restore_tool(std::string_view prev_tool);

// "select_zone_for_mask": the zone's rectangle as a four-point polygon.
std::string select_zone(std::int64_t x, std::int64_t y, std::int64_t x2, std::int64_t y2);

}  // namespace vireola::conversion::samplings_scripts
