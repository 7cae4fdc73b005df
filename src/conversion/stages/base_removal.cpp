#include "conversion/stages/base_removal.h"

#include <mutex>
#include <system_error>

#include "conversion/script_call.h"
#include "conversion/stages/base_removal_scripts.h"
#include "conversion/stages/sampling_answers.h"
#include "core/app_state.h"
#include "core/console.h"
#include "core/log_file.h"
#include "core/path_text.h"
#include "host/temp_path.h"
#include "photoshop/bridge.h"
#include "tone/neutral_midtones.h"
#include "tone/tiff_reader.h"

namespace vireola::conversion::stages {
namespace {

namespace scripts = base_removal_scripts;
using photoshop::ApplicationPtr;

struct ZoneTiffHook {
  std::mutex mutex;
  std::function<void(const std::filesystem::path&)> fn;
};

ZoneTiffHook& zone_tiff_hook() {
  static ZoneTiffHook h;
  return h;
}

tone::CurveSet read_back(const ApplicationPtr& app, const std::string& layer) {
  const photoshop::ScriptValue data = run_script(app, scripts::read_curve(layer));
  if (!data.is_text()) return tone::parse_curve_data(std::nullopt);
  return tone::parse_curve_data(std::get<std::string>(data.storage()));
}

void create_checked(const ApplicationPtr& app, const Script& script, const std::string& layer) {
  run_script(app, script);
  photoshop::verify_layer_exists(app, layer);
}

// The midtone analysis of the zone TIFF: the T2 midpoint inputs (127 minus each offset). The
// file's mapping is released before the function returns.
std::array<int, 3> midpoints(const std::filesystem::path& zone_tiff) {
  const tone::Image zone = tone::_read_tiff_16bit(zone_tiff);
  const tone::MidtoneOffsets offsets = tone::snap_neutral_midtones_P2(zone);
  return {127 - offsets.red, 127 - offsets.green, 127 - offsets.blue};
}

// Deletes the zone TIFF; a refusal is written down and the worker's clean-up tries again.
void delete_zone_tiff(const std::filesystem::path& path) {
  std::function<void(const std::filesystem::path&)> hook;
  {
    auto& h = zone_tiff_hook();
    std::lock_guard lock(h.mutex);
    hook = h.fn;
  }
  if (hook) hook(path);
  std::error_code ec;
  if (!std::filesystem::remove(path, ec) && !ec) {
    ec = std::make_error_code(std::errc::no_such_file_or_directory);
  }
  if (ec) {
    logfile::warning("Failed to delete temp file " + path_text(path) + ": " + ec.message());
    return;
  }
  app_state().temp_tiff_path.reset();
}

}  // namespace

namespace detail {

double read_resolution(const photoshop::ScriptValue& answer) {
  const std::string text = answer.text();
  if (text.empty()) return 72.0;
  return read_float(text).value_or(72.0);
}

tone::CurveSet compose_color_curves(const tone::CurveSet& t1, const tone::CurveSet& t2,
                                    const tone::CurveSet& t3) {
  tone::CurveSet merged;
  for (std::size_t c = 0; c < merged.size(); ++c) {
    merged[c] = tone::compose_curves(tone::compose_curves(t1[c], t2[c]), t3[c]);
  }
  return tone::normalize_for_output(merged);
}

void set_zone_tiff_hook(std::function<void(const std::filesystem::path&)> hook) {
  auto& h = zone_tiff_hook();
  std::lock_guard lock(h.mutex);
  h.fn = std::move(hook);
}

}  // namespace detail

StageResult run_base_removal(RunContext& ctx) {
  AppState& state = app_state();
  const ApplicationPtr& app = ctx.app;
  const ZoneBounds zone = ctx.zone.value_or(ZoneBounds{});

  report_step(8);
  if (zone.width <= 0 || zone.height <= 0) {
    log("Error: Invalid zone dimensions");
    return orderly_stop("invalid zone dimensions");
  }
  ctx.original_resolution = detail::read_resolution(run_script(app, scripts::get_res()));
  run_script(app, scripts::set_300dpi());

  // Base removal: negative / mask colour, inverted, flattened.
  create_checked(app, scripts::create_t0(ctx.mask_color.value_or(std::array<int, 3>{})), "T0");
  report_step(9);
  run_script(app, scripts::division_mode());
  report_step(10);
  report_step(10);
  create_checked(app, scripts::create_invert(), "Negative");
  report_step(11);
  run_script(app, scripts::flatten());
  if (stop_at_cancel_point(4)) return StageResult::Stopped;

  // The zone, kept as a channel; T1 over it.
  report_step(12);
  run_script(app, scripts::create_zone_sel(zone));
  report_step(13);
  run_script(app, scripts::save_selection());
  report_step(14);
  create_checked(app, scripts::create_t1(), "T1");
  if (stop_at_cancel_point(5)) return StageResult::Stopped;

  // Our own midtone analysis of the zone, with T1 applied.
  report_step(15);
  run_script(app, scripts::restore_sel1());
  report_step(16);
  const std::filesystem::path zone_tiff = host::get_safe_temp_path(ZONE_TIFF_NAME);
  state.temp_tiff_path = zone_tiff;
  run_script(app, scripts::export_tiff(state.quality_pct, zone_tiff));
  report_step(17);
  const std::array<int, 3> mid = midpoints(zone_tiff);
  report_step(18);
  delete_zone_tiff(zone_tiff);

  const tone::CurveSet curves1 = read_back(app, "T1");
  report_step(19);
  create_checked(app, scripts::create_t2(mid[0], mid[1], mid[2]), "T2");
  if (stop_at_cancel_point(6)) return StageResult::Stopped;
  report_step(20);
  const tone::CurveSet curves2 = read_back(app, "T2");
  report_step(21);
  run_script(app, scripts::restore_sel2());
  create_checked(app, scripts::create_t3(), "T3");
  if (stop_at_cancel_point(7)) return StageResult::Stopped;
  report_step(22);
  const tone::CurveSet curves3 = read_back(app, "T3");
  report_step(23);

  ctx.color_curves = detail::compose_color_curves(curves1, curves2, curves3);
  report_step(24);
  run_script(app, scripts::delete_t123());
  report_step(25);
  create_checked(app, scripts::create_color(*ctx.color_curves), "COLOR");
  if (stop_at_cancel_point(8)) return StageResult::Stopped;
  return StageResult::Continue;
}

}  // namespace vireola::conversion::stages
