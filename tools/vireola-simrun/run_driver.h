#pragma once
// One whole run as "Select file" starts it, driven from the window thread.

#include <chrono>

namespace vireola::simrun {

// Starts a run through the run worker (start_processing) and turns the window thread's events
// until the worker has ended. False when it has not ended within `limit` (the run then goes
// on); the limit only keeps a broken build from hanging its caller.
bool run_to_end(std::chrono::milliseconds limit = std::chrono::minutes(5));

}  // namespace vireola::simrun
