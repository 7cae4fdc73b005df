#include "conversion/stages/layer_stack.h"

#include <exception>
#include <string>

#include "conversion/stages/auto_presets.h"
#include "conversion/stages/layer_stack_scripts.h"
#include "core/console.h"
#include "core/errors.h"
#include "core/log_file.h"
#include "photoshop/bridge.h"
#include "photoshop/documents.h"

namespace vireola::conversion {
namespace {

namespace scripts = stack_scripts;
using photoshop::run_jsx;
using photoshop::verify_layer_exists;

void report_step(int step) {
  app_state().current_step = step;
  log_progress(step <= 16 ? 3 * step : 3 * step + 1);
}

// True when the user's cancel request stopped the run here.
bool cancelled() {
  if (!photoshop::check_cancel()) return false;
  logfile::info("STOP: cancelled (step " + std::to_string(app_state().current_step.load()) + ")");
  app_state().processing = false;
  return true;
}

// A closing script whose failure only costs a warning record. True when it ran.
bool send_closing(const photoshop::ApplicationPtr& app, const std::string& jsx,
                  const char* step_name, const char* warning_prefix) {
  try {
    run_jsx(app, jsx, step_name);
    return true;
  } catch (const std::exception&) {
    logfile::warning(warning_prefix + error_text(std::current_exception()));
    return false;
  }
}

}  // namespace

bool build_layer_stack(const LayerStackInput& in) {
  const photoshop::ApplicationPtr& app = in.app;
  report_step(26);
  run_jsx(app, scripts::create_wb_rg(scripts::white_balance_points()), "create_WB_RG");
  verify_layer_exists(app, "WHITE BALANCE");
  verify_layer_exists(app, "RED/GREEN LUMINANCE");
  run_jsx(app, scripts::prep_contrast(), "prep_contrast");
  run_jsx(app, scripts::create_contrast(), "create_contrast");
  verify_layer_exists(app, "MONOCHROMATIC CONTRAST");
  if (cancelled()) return false;

  report_step(27);
  run_jsx(app, scripts::hide_color(), "hide_color");
  run_jsx(app, scripts::fill_mask(), "fill_mask");
  report_step(28);

  const AutoPresets presets = run_auto_presets(app, in.zone);

  report_step(29);
  run_jsx(app, scripts::create_dcs(presets.auto_den, presets.auto_con), "create_DCS");
  if (presets.auto_sat > 0) {
    try {
      run_jsx(app, scripts::auto_saturation(presets.auto_sat), "auto_saturation");
    } catch (const std::exception&) {
      logfile::warning("Auto saturation not applied: " + error_text(std::current_exception()));
    }
  }
  verify_layer_exists(app, "LOG DENSITY %");
  verify_layer_exists(app, "CONTRAST %");
  verify_layer_exists(app, "SATURATION");
  run_jsx(app, scripts::create_primaries(), "create_primaries");
  verify_layer_exists(app, "PRIMARIES");
  report_step(30);

  run_jsx(app, scripts::create_clip_ctrl(), "create_clip_ctrl");
  verify_layer_exists(app, "CLIP CONTROL");
  report_step(31);

  run_jsx(app, scripts::remove_channel(), "remove_channel");
  run_jsx(app, scripts::show_layers(scripts::layers_to_show()), "show_layers");
  report_step(32);

  run_jsx(app, scripts::final_cleanup(), "final_cleanup");
  report_step(33);
  run_jsx(app, scripts::restore_res(in.original_resolution), "restore_res");

  // Toggling palettes the run did not hide would hide them from the user.
  auto& state = app_state();
  if (state.palettes_hidden &&
      send_closing(app, scripts::final_toggle_palettes(), "final_toggle_palettes",
                   "Final togglePalettes error: ")) {
    state.palettes_hidden = false;
  }
  send_closing(app, scripts::final_fit(), "final_fit", "Final fitOnScreen error: ");
  send_closing(app, scripts::final_wb(), "final_wb", "Final WB error: ");
  send_closing(app, scripts::final_refresh(), "final_refresh", "Final refresh error: ");
  return true;
}

}  // namespace vireola::conversion
