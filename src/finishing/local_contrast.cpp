/*
 * Measures the tones of the last analysis zone and adds a curves layer made from them to the open
 * Photoshop document. run_local_contrast starts _run on a worker thread; _run passes one Use
 * through body and then ending. body notes in Use what has to be undone before it takes the step
 * concerned, and ending undoes it after success, an early return or an error alike. The zone
 * travels as a temporary TIFF file, which is exported by script, read back to compute the curve
 * points and then deleted.
 */
#include "finishing/local_contrast.h"

#include <QString>
#include <exception>
#include <filesystem>
#include <optional>
#include <system_error>

#include "core/app_state.h"
#include "core/console.h"
#include "core/errors.h"
#include "core/log_file.h"
#include "core/shell.h"
#include "core/ui_call.h"
#include "dialogs/dialog_shell.h"
#include "finishing/action_buttons.h"
#include "finishing/local_contrast_scripts.h"
#include "host/temp_path.h"
#include "photoshop/bridge.h"
#include "photoshop/documents.h"
#include "tone/local_contrast.h"
#include "tone/tiff_reader.h"

namespace vireola::finishing {

using conversion::run_script;
namespace scripts = local_contrast_scripts;

namespace detail {

// The answer "1,0,1" gives the first three names true, false and true; later names get no entry,
// and surplus pieces are dropped. Blanks are trimmed only at the two ends of the answer, so a
// piece with a blank after its comma does not equal "1" and counts as false.
std::vector<std::pair<std::string, bool>> read_lc_visibility(const std::string& answer) {
  std::string text = answer;
  const auto first = text.find_first_not_of(" \t\r\n\v\f");
  const auto last = text.find_last_not_of(" \t\r\n\v\f");
  text = first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
  // Every split gives at least one piece, the empty text included.
  std::vector<std::string> pieces;
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = text.find(',', start);
    pieces.push_back(text.substr(start, comma == std::string::npos ? comma : comma - start));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  std::vector<std::pair<std::string, bool>> out;
  for (std::size_t i = 0; i < pieces.size() && i < lc_mask_names.size(); ++i) {
    out.emplace_back(lc_mask_names[i], pieces[i] == "1");
  }
  return out;
}

}  // namespace detail

namespace {

// What one use of the tool has done so far, for its ending.
struct Use {
  photoshop::ApplicationPtr app;
  std::vector<std::pair<std::string, bool>> lc_vis_map;
  bool color_was_visible = true;
  // Gate for the restore in ending: while false, no layer has been hidden and none is restored.
  bool layers_hidden = false;
  std::optional<std::filesystem::path> temp_tiff;
};

void info_box(const char* title, const char* message) {
  _ui_call([&] { dialogs::show_info(QString::fromUtf8(title), QString::fromUtf8(message)); });
}

void post_log(std::string line) {
  detail::post_to_window([line = std::move(line)] { log(line); });
}

// Runs twice after a success, from body and from ending; the second call finds no file, which is
// not an error. The error_code form does not throw, so a locked file cannot break off the ending.
void remove_zone_file(const std::filesystem::path& file) {
  std::error_code ec;
  std::filesystem::remove(file, ec);  // a link is removed itself, never what it points to
}

// Steps 1 to 18; the pixel array lives only in here, so it is released however this ends.
void body(Use& use) {
  use.app = photoshop::check_photoshop_available();
  auto& app = use.app;
  if (!app) {
    info_box("Error", "Photoshop is not available.");
    return;
  }
  if (!photoshop::_vireola_doc_open(app)) return;
  if (run_script(app, scripts::lc_check_color()).text() != "OK") {
    info_box("Error", "COLOR layer not found.");
    return;
  }
  std::string color_vis = run_script(app, scripts::lc_read_color_vis()).text();
  if (color_vis.empty()) color_vis = "1";
  const auto first = color_vis.find_first_not_of(" \t\r\n\v\f");
  const auto last = color_vis.find_last_not_of(" \t\r\n\v\f");
  use.color_was_visible =
      first != std::string::npos && color_vis.substr(first, last - first + 1) == "1";

  const std::string vis = run_script(app, scripts::lc_read_vis()).text();
  use.lc_vis_map.clear();
  try {
    use.lc_vis_map = detail::read_lc_visibility(vis);
  } catch (...) {
    // Without a readable list the tool still goes on, and ending then restores only COLOR.
    use.lc_vis_map.clear();
  }

  // Set before the script runs, so that a script failing halfway is still followed by the restore.
  use.layers_hidden = true;
  run_script(app, scripts::lc_hide_above());

  // The layers are already hidden here; the return below still reaches ending, which gives them
  // back their recorded states.
  const std::optional<ZoneBounds> zone = app_state().last_zone_bounds;
  if (!zone) {
    post_log("\nLocal Contrast failed: zone bounds unavailable (reprocess the file)");
    return;
  }
  run_script(app, scripts::lc_load_zone(*zone));
  // Stored before the export, so that ending can delete even a partly written file.
  use.temp_tiff = host::get_safe_temp_path(LC_ZONE_FILE);
  run_script(app, scripts::lc_export(*use.temp_tiff));

  tone::CurvePoints lc_pts;
  {
    tone::Image data = tone::_read_tiff_16bit(*use.temp_tiff);
    logfile::info(
        "Local contrast: data dtype=" + std::string(tone::sample_type_name(data.sample_type())) +
        ", shape=" + data.shape_text());
    run_script(app, scripts::lc_deselect());
    lc_pts = tone::local_contrast_points(data);
  }  // the array and any mapping of the file are gone before the file is deleted
  remove_zone_file(*use.temp_tiff);

  run_script(app, scripts::create_local_contrast(lc_pts));
  photoshop::verify_layer_exists(app, LOCAL_CONTRAST_LAYER);
  run_script(app, scripts::lc_activate());
  log("Local contrast created.");
  detail::post_to_window([] {
    if (auto* s = shell::current()) s->hide_local_contrast_btn();
  });
}

void ending(Use& use) {
  if (use.layers_hidden) {
    try {
      // Each layer gets its recorded state instead of simply being shown, so one that was switched
      // off before stays off.
      for (const auto& [name, visible] : use.lc_vis_map) {
        run_script(use.app, scripts::lc_restore_vis(name, visible));
      }
      run_script(use.app, scripts::lc_restore_color(use.color_was_visible));
    } catch (...) {
      logfile::error("Local contrast restore error: " + format_traceback(std::current_exception()));
    }
  }
  // A failure between the export and the deletion would otherwise leave a full-resolution copy
  // of the zone in the temporary folder, which the start-up clean-up does not remove.
  if (use.temp_tiff) remove_zone_file(*use.temp_tiff);
}

void _run() {
  Use use;
  try {
    body(use);
  } catch (...) {
    const auto error = std::current_exception();
    logfile::error("Local contrast error: " + format_traceback(error));
    post_log("\nLocal Contrast failed: " + error_text(error));
  }
  // Stands outside the try because body also leaves by plain returns, and the restore is due after
  // those as well.
  ending(use);
}

}  // namespace

void run_local_contrast() { start_layer_tool(shell::ActionButton::local_contrast, _run); }

}  // namespace vireola::finishing
