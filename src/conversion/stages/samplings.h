#pragma once
// The third stage of a run: the user marks the film base ("Mask sampling", or SKIP) and the
// picture's four corners ("Image sampling") in Photoshop while our dialogs wait; the stage
// reads the mask colour and computes the analysis zone.
//
// On Continue it leaves in the run context: `mask_color` (R, G, B levels of the film base, or
// of the zone after a skip) and `zone` (x, y, width, height in document pixels), and
// `prev_tool` (Photoshop's tool before the image sampling, for the run's end). It sets
// `_img_bytes` and `last_zone_bounds` in the shared state, leaves Photoshop's palettes hidden
// (`palettes_hidden`) and `current_step` at 7. Its stops: "selection bounds unreadable",
// "document info unreadable", "mask color unreadable", "corner positions unreadable", "zone
// color unreadable", and cancel points 2 and 3.

#include "conversion/run_frame.h"
#include "dialogs/selection_dialog.h"

namespace vireola::conversion::stages {

StageResult run_samplings(RunContext& ctx);

namespace detail {
// The check callbacks of the two dialogs, on the run's application object.
dialogs::CheckResult _check_mask_sel(const photoshop::ApplicationPtr& app);
dialogs::CheckResult _check_corners(const photoshop::ApplicationPtr& app);
}  // namespace detail

}  // namespace vireola::conversion::stages
