#include "conversion/stages/layer_stack.h"

#include <exception>
#include <stdexcept>
#include <string>

#include "conversion/script_call.h"
#include "conversion/stages/auto_presets.h"
#include "conversion/stages/layer_stack_scripts.h"
#include "core/app_state.h"
#include "core/errors.h"
#include "core/log_file.h"
#include "photoshop/bridge.h"

namespace vireola::conversion::stages {
namespace {

namespace scripts = layer_stack_scripts;
using photoshop::verify_layer_exists;

// A script whose failure only costs a warning record. True when it ran.
bool send_harmless(const photoshop::ApplicationPtr& app, const Script& script,
                   const char* warning_prefix) {
  try {
    (void)run_script(app, script);
    return true;
  } catch (const std::exception&) {
    logfile::warning(warning_prefix + error_text(std::current_exception()));
    return false;
  }
}

}  // namespace

StageResult run_layer_stack(RunContext& ctx) {
  const photoshop::ApplicationPtr& app = ctx.app;
  if (!ctx.zone) throw std::logic_error("the layer stack needs the analysis zone");
  report_step(26);
  (void)run_script(app, scripts::create_wb_rg(scripts::white_balance_points()));
  verify_layer_exists(app, "WHITE BALANCE");
  verify_layer_exists(app, "RED/GREEN LUMINANCE");
  (void)run_script(app, scripts::prep_contrast());
  (void)run_script(app, scripts::create_contrast());
  verify_layer_exists(app, "MONOCHROMATIC CONTRAST");
  if (stop_at_cancel_point(9)) return StageResult::Stopped;

  report_step(27);
  (void)run_script(app, scripts::hide_color());
  (void)run_script(app, scripts::fill_mask());
  report_step(28);

  const AutoPresets presets = run_auto_presets(app, *ctx.zone);

  report_step(29);
  (void)run_script(app, scripts::create_dcs(presets.auto_den, presets.auto_con));
  if (presets.auto_sat > 0) {
    send_harmless(app, scripts::auto_saturation(presets.auto_sat), "Auto saturation not applied: ");
  }
  verify_layer_exists(app, "LOG DENSITY %");
  verify_layer_exists(app, "CONTRAST %");
  verify_layer_exists(app, "SATURATION");
  (void)run_script(app, scripts::create_primaries());
  verify_layer_exists(app, "PRIMARIES");
  report_step(30);

  (void)run_script(app, scripts::create_clip_ctrl());
  verify_layer_exists(app, "CLIP CONTROL");
  report_step(31);

  (void)run_script(app, scripts::remove_channel());
  (void)run_script(app, scripts::show_layers(scripts::layers_to_show()));
  report_step(32);

  (void)run_script(app, scripts::final_cleanup());
  report_step(33);
  (void)run_script(app, scripts::restore_res(ctx.original_resolution));

  // Toggling palettes the run did not hide would hide them from the user.
  auto& state = app_state();
  if (state.palettes_hidden &&
      send_harmless(app, scripts::final_toggle_palettes(), "Final togglePalettes error: ")) {
    state.palettes_hidden = false;
  }
  send_harmless(app, scripts::final_fit(), "Final fitOnScreen error: ");
  send_harmless(app, scripts::final_wb(), "Final WB error: ");
  send_harmless(app, scripts::final_refresh(), "Final refresh error: ");
  return StageResult::Continue;
}

}  // namespace vireola::conversion::stages
