#pragma once
// The one road from the program into Photoshop: reaching it, running a script, checking a
// layer. Every caller runs on a worker thread and uses the application object only there.
// The bridge keeps no state between calls. Qt-free.

#include <functional>
#include <string>

#include "photoshop/application.h"

namespace vireola::photoshop {

// Creates the application object and reads `Version` as a liveness probe. Never throws: on
// failure writes the error record "Photoshop not available: " + the failure's text and returns
// nullptr.
ApplicationPtr check_photoshop_available();

// Runs `jsx_code` and returns Photoshop's answer unchanged. Any failure of the call (an
// unusable `app`, nullptr included) becomes a RunError, "Photoshop scratch disk full — please
// restart Photoshop" when the failure's text holds "satur", "disk" or "scratch" in any case,
// else "Step failed: " + `step_name`, with the failure attached as its cause.
ScriptValue run_jsx(const ApplicationPtr& app, const std::string& jsx_code,
                    const std::string& step_name);

// Returns true when the active document has an art layer named `layer_name`; otherwise throws
// RunError "Layer '<name>' not found" (no cause). Failures of the script are run_jsx's.
bool verify_layer_exists(const ApplicationPtr& app, const std::string& layer_name);

// The text of the layer check's script.
std::string verify_layer_jsx(const std::string& layer_name);

// Called on the caller's thread with each script's step name just before run_jsx sends it, so
// that developer tools can act at a named step (make it fail, quit the editor). A failure of
// the observer is the script's failure. An empty function removes it; safe from any thread.
using StepObserver = std::function<void(const std::string& step_name)>;
void set_step_observer(StepObserver observer);

namespace detail {
// The run error's message for a failure text (the three-word test).
std::string run_error_message(const std::string& failure_text, const std::string& step_name);
}  // namespace detail

}  // namespace vireola::photoshop
