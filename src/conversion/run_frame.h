#pragma once
// What holds the stages of a conversion run together: the stage signature, the progress over
// 33 steps, the orderly stop with its STOP record, the cancel points and the information box.
//
// A stage is a function `StageResult run_<stage>(RunContext&)` in its own file under stages/.
// It returns Continue when the next stage may follow, and Stopped after an orderly stop, which
// it ends with one of the helpers below (they write the link line and the STOP record and clear
// `processing`). Every other failure (a script that fails in run_jsx, a missing layer, a host
// service that throws) is not caught: it leaves the run for the run worker's crash report.
// Stages run on the conversion worker's thread.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "conversion/run_context.h"

namespace vireola::conversion {

enum class [[nodiscard]] StageResult{Continue, Stopped};

using StageFn = StageResult (*)(RunContext&);

struct Stage {
  const char* name;  // for readers and for the console line of a stage not built yet
  StageFn run;       // nullptr: not built yet
};

// Runs the stages in order until one stops. A stage not built yet ends the run in the orderly
// way: the console line "The rest of the conversion is not built yet.", the link line and the
// STOP record "rest of the run not built yet".
void run_stages(RunContext& ctx, const std::vector<Stage>& stages);

// --- progress ---------------------------------------------------------------------------------

// The percentage of a progress step: 3 * step for steps 1 to 16, 3 * step + 1 from step 17.
int progress_percent(int step);

// Sets `current_step` and writes its progress line ("Progress: N%"). A step reported twice
// (step 10) gives two equal records and one console line.
void report_step(int step);

// --- orderly stop -----------------------------------------------------------------------------

enum class LinkLine { Write, Leave };

// The end of every orderly stop, after the stage has told the user (console lines or an
// information box): the link line (unless left out), the information record
// "STOP: <reason> (step <current_step>)", `processing` cleared. Returns Stopped.
StageResult orderly_stop(std::string_view reason, LinkLine link = LinkLine::Write);

// The STOP record's text for a reason at a step.
std::string stop_record(std::string_view reason, int step);

// Cancel point `point` (1 to 9): asks check_cancel. On a request check_cancel has closed the
// run's document, shown the palettes again and written "Cancelled by user" with the link line;
// `before_stop` (when given) runs next, then the STOP record "cancelled" follows and
// `processing` is cleared. Returns true when the run stopped here.
[[nodiscard]] bool stop_at_cancel_point(int point, const std::function<void()>& before_stop = {});

// Shows the information box on the window thread and waits until it is closed (OK, its close
// box or a cancel request). A line break in `message` gives two lines.
void show_info_box(const std::string& title, const std::string& message);

namespace detail {
// Called with the cancel point's number just before it asks check_cancel (developer tools
// request a cancel there); an empty function removes it. Safe from any thread.
void set_cancel_point_hook(std::function<void(int point)> hook);
}  // namespace detail

}  // namespace vireola::conversion
