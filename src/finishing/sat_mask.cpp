/*
 * Runs the button's work as one sequence: check Photoshop, the document and the two layers, tell
 * the user about the file size, then send the mask script. Each failed check ends the sequence
 * before the document is changed. Messages and log lines are passed to the window, and the button
 * is hidden only after the script answers "OK".
 */
#include "finishing/sat_mask.h"

#include <QString>
#include <exception>
#include <string>

#include "core/console.h"
#include "core/errors.h"
#include "core/log_file.h"
#include "core/shell.h"
#include "core/ui_call.h"
#include "dialogs/dialog_shell.h"
#include "finishing/action_buttons.h"
#include "finishing/sat_mask_scripts.h"
#include "photoshop/bridge.h"
#include "photoshop/documents.h"

namespace vireola::finishing {
namespace {

using conversion::run_script;
namespace scripts = sat_mask_scripts;

void info_box(const char* title, const char* message) {
  _ui_call([&] { dialogs::show_info(QString::fromUtf8(title), QString::fromUtf8(message)); });
}

// The line is moved into the closure, which therefore owns its text after this function has
// returned.
void post_log(std::string line) {
  detail::post_to_window([line = std::move(line)] { log(line); });
}

void _run() {
  try {
    auto app = photoshop::check_photoshop_available();
    if (!app) {
      info_box("Error", "Photoshop is not available.");
      return;
    }
    if (!photoshop::_vireola_doc_open(app)) return;
    // "HIDDEN" and "NOT_FOUND" both end here with the same message.
    if (run_script(app, scripts::check_color_visible()).text() != "VISIBLE") {
      info_box("Error", "COLOR layer must be visible before applying Sat Mask.");
      return;
    }
    if (run_script(app, scripts::check_saturation()).text() != "OK") {
      info_box("Error", "Saturation layer not found.");
      return;
    }
    info_box("Sat Mask", "Sat Mask: +40% file size (if not flattened).");
    post_log("Creating Saturation mask...");
    const photoshop::ScriptValue result = run_script(app, scripts::sat_mask());
    if (result == photoshop::ScriptValue("OK")) {
      post_log("Saturation mask created.");
      detail::post_to_window([] {
        if (auto* s = shell::current()) s->hide_sat_mask_btn();
      });
    } else {
      // An answer other than "OK" is logged and the button stays available for another try.
      post_log("Sat Mask error: " + result.text());
    }
  } catch (...) {
    // Catches everything, so no exception leaves the tool: the log file gets the full traceback,
    // the window the short text.
    const auto error = std::current_exception();
    logfile::error("Sat Mask error: " + format_traceback(error));
    post_log("Sat Mask error: " + error_text(error));
  }
}

}  // namespace

void run_sat_mask() { start_layer_tool(shell::ActionButton::sat_mask, _run); }

}  // namespace vireola::finishing
