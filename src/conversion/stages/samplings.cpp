#include "conversion/stages/samplings.h"

#include "conversion/frame_scripts.h"
#include "conversion/script_call.h"
#include "conversion/stages/sampling_answers.h"
#include "conversion/stages/samplings_scripts.h"
#include "core/app_state.h"
#include "core/console.h"
#include "core/errors.h"
#include "core/log_file.h"

namespace vireola::conversion::stages {
namespace {

namespace scripts = samplings_scripts;
using photoshop::ApplicationPtr;

constexpr const char* MASK_TITLE = "Mask sampling";
constexpr const char* MASK_INSTRUCTION =
    "Select a zone with orange/grey mask.\n"
    "Avoid white areas (scanner glass, holes) and black areas (holders).\n"
    "If no mask border, click SKIP.";
constexpr const char* MASK_ERROR = "No selection made.";
constexpr const char* SKIP_LABEL = "SKIP";

constexpr const char* ZONE_TITLE = "Image sampling";
constexpr const char* ZONE_INSTRUCTION =
    "Click the 4 corners of the image area (analysis).\n"
    "Avoid orange/grey borders, scratches, white areas (scanner glass, holes) and black areas "
    "(holders).";
constexpr const char* ZONE_ERROR = "Place 4 corners.";

std::string answer(const ApplicationPtr& app, const Script& script) {
  return run_script(app, script).text();
}

// A refused answer: the error record, one console line, then the orderly stop.
StageResult refuse(const std::string& record_prefix, const AnswerError& fault,
                   const char* console_line, const char* reason) {
  logfile::error(record_prefix + fault.what());
  log(console_line);
  return orderly_stop(reason);
}

// A tool restore whose failure changes nothing for the run.
void restore_tool_quietly(const ApplicationPtr& app, const std::string& step,
                          const std::string& tool) {
  if (tool.empty()) return;
  try {
    run_script(app, restore_tool_script(step, tool));
  } catch (const std::exception&) {
  }
}

std::int64_t image_bytes(const std::array<std::int64_t, 2>& size) {
  std::int64_t bytes = 0;
  if (size[0] < 0 || size[1] < 0 || __builtin_mul_overflow(size[0], size[1], &bytes) ||
      __builtin_mul_overflow(bytes, std::int64_t(6), &bytes)) {
    return 0;
  }
  return bytes;
}

}  // namespace

namespace detail {

dialogs::CheckResult _check_mask_sel(const ApplicationPtr& app) {
  const std::string result = answer(app, scripts::check_sel());
  logfile::info("Mask selection check: " + result);
  return result == "OK";
}

dialogs::CheckResult _check_corners(const ApplicationPtr& app) {
  const std::string result = answer(app, scripts::count_samplers());
  logfile::info("Corners check (tool|document|samplers): " + result);
  const std::string count = sampler_count_text(result);
  if (count == "4") return true;
  return "Place 4 corners (" + count + " found).";
}

}  // namespace detail

StageResult run_samplings(RunContext& ctx) {
  AppState& state = app_state();
  const ApplicationPtr& app = ctx.app;

  // The document's size decides how much room the temporary files need.
  const std::string pre = answer(app, scripts::get_doc_info_pre());
  logfile::info("Document (w,h,bits): " + pre);
  state._img_bytes = image_bytes(read_document_size(pre));
  logfile::info(image_size_record(state._img_bytes));

  // Mask sampling.
  run_script(app, scripts::fit_on_screen_mask());
  const bool no_mask = dialogs::show_selection_dialog_with_skip(
      MASK_TITLE, MASK_INSTRUCTION, MASK_ERROR, [&app] { return detail::_check_mask_sel(app); },
      SKIP_LABEL, app_paths().select_mask_path);
  if (stop_at_cancel_point(2)) return StageResult::Stopped;
  report_step(4);
  try {
    run_script(app, scripts::hide_palettes());
    state.palettes_hidden = true;
    report_step(5);
  } catch (const RunError& e) {
    logfile::warning(std::string("Could not toggle palettes: ") + e.what());
  }
  if (!no_mask) {
    try {
      logfile::info("Mask selection bounds: " +
                    bracketed(parse_bounds(answer(app, scripts::get_bounds()))));
    } catch (const AnswerError& e) {
      return refuse("Failed to parse selection bounds: ", e,
                    "Error: Could not read selection bounds", "selection bounds unreadable");
    }
  }

  // Bit depth: the mask colour is read on 16 bits.
  std::string doc_bits;
  try {
    doc_bits = parse_doc_bits(answer(app, scripts::get_doc_info()));
  } catch (const AnswerError& e) {
    return refuse("Failed to parse document info: ", e, "Error: Could not read document properties",
                  "document info unreadable");
  }
  report_step(6);
  if (doc_bits.find("EIGHT") != std::string::npos) {
    log("Conversion 8 bits → 16 bits...");
    run_script(app, scripts::convert_16bit());
  }

  // Mask colour over the film-base selection.
  if (!no_mask) {
    try {
      const auto rgb = parse_mask_rgb(answer(app, scripts::read_mask()));
      ctx.mask_color = rgb;
      logfile::info("Mask RGB: " + bracketed(rgb));
    } catch (const AnswerError& e) {
      return refuse("Failed to parse mask RGB: ", e, "Error: Could not read mask color",
                    "mask color unreadable");
    }
    run_script(app, scripts::deselect_mask());
  }

  // Image sampling.
  report_step(7);
  run_script(app, scripts::set_marquee_tool());
  run_script(app, scripts::fit_on_screen());
  // The toggle flips whatever Photoshop shows: after a failed hide it would hide the palettes.
  if (state.palettes_hidden) {
    run_script(app, scripts::show_palettes_zone());
    state.palettes_hidden = false;
  }
  run_script(app, scripts::clear_samplers());
  ctx.prev_tool = answer(app, scripts::get_current_tool());
  run_script(app, scripts::set_sampler_tool());
  dialogs::show_selection_dialog(
      ZONE_TITLE, ZONE_INSTRUCTION, ZONE_ERROR, [&app] { return detail::_check_corners(app); },
      app_paths().select_zone_path);
  if (stop_at_cancel_point(
          3, [&] { restore_tool_quietly(app, "restore_tool_cancel", ctx.prev_tool); })) {
    return StageResult::Stopped;
  }
  run_script(app, scripts::hide_palettes_zone());
  state.palettes_hidden = true;
  restore_tool_quietly(app, "restore_tool", ctx.prev_tool);
  const std::string samplers = answer(app, scripts::read_samplers());
  logfile::info("Samplers (x,y px): " + samplers);
  // Before the answer is read, so the samplers go whatever it holds.
  run_script(app, scripts::clear_samplers_done());

  Zone zone;
  try {
    zone = compute_zone(parse_corners(samplers));
    const auto narrow = [](std::int64_t v) {
      if (v < INT32_MIN || v > INT32_MAX) throw AnswerError("beyond any document");
      return int(v);
    };
    const ZoneBounds bounds{narrow(zone.x), narrow(zone.y), narrow(zone.w()), narrow(zone.h())};
    state.last_zone_bounds = bounds;
    ctx.zone = bounds;
    logfile::info("Zone: x=" + std::to_string(bounds.x) + " y=" + std::to_string(bounds.y) +
                  " w=" + std::to_string(bounds.width) + " h=" + std::to_string(bounds.height));
  } catch (const AnswerError& e) {
    return refuse("Failed to parse sampler positions: ", e,
                  "Error: Could not read corner positions", "corner positions unreadable");
  }

  // Without a film-base border the zone itself gives the mask colour.
  if (no_mask) {
    run_script(app, scripts::select_zone_for_mask(zone));
    try {
      const auto rgb = parse_mask_rgb(answer(app, scripts::read_mask_no_border()));
      ctx.mask_color = rgb;
      logfile::info("Zone RGB (no mask border): " + bracketed(rgb));
    } catch (const AnswerError& e) {
      return refuse("Failed to parse mask RGB (no border): ", e, "Error: Could not read zone color",
                    "zone color unreadable");
    }
    run_script(app, scripts::deselect_zone_mask());
  }
  return StageResult::Continue;
}

}  // namespace vireola::conversion::stages
