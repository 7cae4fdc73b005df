#pragma once
// The scripts of the samplings stage, each with its step name. Values (the zone's corners)
// enter only through the escaping helper; the tool restores are the frame's
// restore_tool_script.

#include "conversion/script_call.h"
#include "conversion/stages/sampling_answers.h"

namespace vireola::conversion::stages::samplings_scripts {

// Width, height and bit depth joined by "," ("6000,4000,BitsPerChannelType.SIXTEEN").
Script get_doc_info_pre();
Script get_doc_info();
// Fits the document into the window.
Script fit_on_screen_mask();
Script fit_on_screen();
// "OK", or "NO_SELECTION" when reading the selection's bounds fails.
Script check_sel();
// The palette toggles of this stage.
Script hide_palettes();
Script show_palettes_zone();
Script hide_palettes_zone();
// The selection's left, top, right and bottom in pixels.
Script get_bounds();
// 8 bits per channel become 16; other depths stay.
Script convert_16bit();
// A temporary automatic Curves layer over the selection: R, G, B = the input level of the top
// point of each colour channel's curve; the layer is deleted again.
Script read_mask();
Script read_mask_no_border();
Script deselect_mask();
Script deselect_zone_mask();
Script set_marquee_tool();
// Removes the first colour sampler until none is left.
Script clear_samplers();
Script clear_samplers_done();
// Photoshop's current tool id.
Script get_current_tool();
Script set_sampler_tool();
// Tool id, document name and colour-sampler count joined by "|".
Script count_samplers();
// Each sampler's x,y in pixels rounded halves upward, joined by ";" ("" with none).
Script read_samplers();
// The zone as a four-point polygon selection.
Script select_zone_for_mask(const Zone& zone);

}  // namespace vireola::conversion::stages::samplings_scripts
