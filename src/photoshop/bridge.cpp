/*
 * Sends scripts to Photoshop and turns whatever goes wrong into a RunError with a readable
 * message. verify_layer_exists builds its script with verify_layer_jsx and sends it through
 * run_jsx, which first notifies the step observer. That observer is the one piece of shared state,
 * guarded by a mutex.
 */
#include "photoshop/bridge.h"

#include <exception>
#include <mutex>

#include "core/errors.h"
#include "core/log_file.h"
#include "photoshop/script.h"

namespace vireola::photoshop {

namespace detail {

std::string run_error_message(const std::string& failure_text, const std::string& step_name) {
  std::string lower = failure_text;
  // Folds ASCII letters only, so the bytes of multi-byte characters stay intact.
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  // Matches parts of words: "Scratch disks are full" holds "disk" and gives the scratch message.
  for (const char* word : {"satur", "disk", "scratch"}) {
    if (lower.find(word) != std::string::npos) {
      return "Photoshop scratch disk full \xE2\x80\x94 please restart Photoshop";
    }
  }
  return "Step failed: " + step_name;
}

}  // namespace detail

ApplicationPtr check_photoshop_available() {
  try {
    ApplicationPtr app = dispatch();
    (void)app->version();
    return app;
  } catch (...) {
    logfile::error("Photoshop not available: " + error_text(std::current_exception()));
    return nullptr;
  }
}

namespace {

struct Observer {
  std::mutex mutex;
  StepObserver fn;
};

Observer& observer() {
  static Observer o;
  return o;
}

}  // namespace

void set_step_observer(StepObserver fn) {
  auto& o = observer();
  std::lock_guard lock(o.mutex);
  o.fn = std::move(fn);
}

ScriptValue run_jsx(const ApplicationPtr& app, const std::string& jsx_code,
                    const std::string& step_name) {
  try {
    StepObserver watch;
    {
      auto& o = observer();
      std::lock_guard lock(o.mutex);
      // Copied out so that the observer runs without the lock and may call set_step_observer
      // itself.
      watch = o.fn;
    }
    // Runs inside the try block, so an exception thrown here also becomes a RunError and the
    // script is not sent.
    if (watch) watch(step_name);
    if (!app) throw Error("no Photoshop application object to run the script with");
    return app->do_javascript(jsx_code);
  } catch (...) {
    auto failure = std::current_exception();
    RunError err(detail::run_error_message(error_text(failure), step_name));
    err.set_cause(failure);
    throw err;
  }
}

std::string verify_layer_jsx(const std::string& layer_name) {
  // The script catches the failed lookup itself, so a missing layer comes back as an answer, not
  // as a failed call.
  return "try{app.activeDocument.artLayers.getByName(" + js_string(layer_name) +
         ");\"EXISTS\"}catch(e){\"NOT_FOUND\"}";
}

bool verify_layer_exists(const ApplicationPtr& app, const std::string& layer_name) {
  ScriptValue result = run_jsx(app, verify_layer_jsx(layer_name), "verify_" + layer_name);
  // Type and text must both match, so an empty result counts as not found too.
  if (result != ScriptValue("EXISTS")) {
    throw RunError("Layer '" + layer_name + "' not found");
  }
  return true;
}

}  // namespace vireola::photoshop
