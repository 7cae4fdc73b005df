#include "conversion/stages/run_end.h"

#include <fmt/format.h>

#include "conversion/frame_scripts.h"
#include "conversion/script_call.h"
#include "core/app_state.h"
#include "core/console.h"
#include "core/shell.h"

namespace vireola::conversion::stages {

namespace detail {

std::string done_line(double seconds, double source_size_mb) {
  return fmt::format("\nDone in {:.2f}s - Source: {:.1f}MB", seconds, source_size_mb);
}

}  // namespace detail

StageResult run_end(RunContext& ctx) {
  AppState& state = app_state();
  const std::chrono::duration<double> elapsed =
      std::chrono::steady_clock::now() - ctx.t_global_start;
  log(detail::done_line(elapsed.count(), ctx.source_size_mb));
  log_about_link();
  for (auto show : {&shell::Shell::show_sat_mask_btn, &shell::Shell::show_local_contrast_btn,
                    &shell::Shell::show_export_btn}) {
    if (auto* s = shell::current()) (s->*show)();
  }
  if (state._vireola_doc_id) state._open_vireola_ids.insert(*state._vireola_doc_id);
  // Memory is released as soon as nothing holds it: there is nothing to reclaim here.
  if (!ctx.prev_tool.empty()) {
    try {
      (void)run_script(ctx.app, restore_tool_script("restore_tool_end", ctx.prev_tool));
    } catch (...) {
      // The tool is a convenience; the run has finished either way.
    }
  }
  state.processing = false;
  return StageResult::Continue;
}

}  // namespace vireola::conversion::stages
