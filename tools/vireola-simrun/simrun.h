#pragma once
// One vireola-simrun session: the real run_vireola through the real run worker against the
// simulated editor, a scripted user answering the dialogs, everything under the output folder.
//
// In the output folder it writes log.txt (the log file), console.txt (the console, one line per
// line), result.json (how the last run ended, with every run's ending under "runs"), and for
// the active document stack.json (its layers and properties as the editor's test API tells
// them) and positive.tif (its visible composite, 16-bit RGB, uncompressed). A session that
// outlives its time limit is ended with a result.json that says so ("timed_out") and holds the
// runs that had ended; every reason for a non-zero status is in result.json ("session_errors")
// and on standard error, one line each, and one line on standard output tells the outcome and
// the output folder.

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

#include "options.h"

namespace vireola::simrun {

inline constexpr int EXIT_RUN_ENDED = 0;     // every run finished or stopped in the orderly way
inline constexpr int EXIT_CRASH_REPORT = 1;  // a run ended in the worker's crash report
inline constexpr int EXIT_BAD_ARGUMENTS = 2;
inline constexpr int EXIT_TIMED_OUT = 3;      // the session outlived --time-limit and was ended
inline constexpr int EXIT_INPUT_CHANGED = 4;  // the input file is not as it was before

// The one line on standard output that ends a session: how it ended (`outcome`), its status and
// where its results are, then `note` ("" or, say, ", not all written").
void print_outcome(const std::string& outcome, int status, const std::filesystem::path& out,
                   const std::string& note = "");

// What a benchmark watches of a session. `editor_call` is told of every call into the editor,
// on the thread that made it, with the script step it belongs to ("open", "version" and
// "display dialogs" for the calls that run no script). On the window thread, `runs_starting`
// is called right before the first run starts and `runs_ended` once the runs have ended, before
// the finishing tools and the written results.
struct SessionProbe {
  using Clock = std::chrono::steady_clock;
  std::function<void(const std::string& step, Clock::time_point start, Clock::time_point end)>
      editor_call;
  std::function<void()> runs_starting;
  std::function<void()> runs_ended;
};

// Needs the QApplication of the process. Returns the exit status; writes its own complaint on
// the standard error stream for bad arguments. When a run or a finishing tool has not ended,
// its worker may be inside an editor call that never returns: the process is then ended with
// the status once the results are written, as nothing could shut the editor down.
int run_session(const Options& options, const SessionProbe& probe = {});

}  // namespace vireola::simrun
