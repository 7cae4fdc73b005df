#pragma once
// The run worker: one background thread per conversion run. It carries the run, reports a
// failure (a "CRASH: " record and one console message), closes the run's document and shows
// Photoshop's palettes again, and however the run ended puts the window back to idle.

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

namespace vireola {

// Command of the main button while it reads "Select file". Window thread; returns at once.
// Ignored while the worker of an earlier press is still running, so that a second press before
// the run has turned the button into "Cancel" starts nothing.
void start_processing();

namespace detail {

// The run's analysis size from the "Quality" | "Fast" selector: 25 for "Fast", else 100.
int quality_pct_for(std::string_view selector_value);

// The worker thread's whole body: the run, the failure report and recovery, the clean-up.
// Never throws.
void run_with_error_handling();

// The console message for a failed run (it begins with a line break): disk full, out of
// memory, Photoshop gone, or the unexpected-error message naming the step and the log file,
// judged over the whole chain of the error's causes and contexts.
std::string _crash_message(const std::exception_ptr& error);

// The HRESULT a COM failure carries; none for every other error.
std::optional<std::int32_t> _hres(const std::exception_ptr& error);

// True from start_processing until its worker has finished.
bool worker_running();

}  // namespace detail
}  // namespace vireola
