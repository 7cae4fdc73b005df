#pragma once
// The command line of vireola-simrun.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "scripted_user.h"

namespace vireola::simrun {

struct Options {
  std::filesystem::path input;
  std::filesystem::path out;
  std::optional<Marquee> mask;
  bool skip_mask = false;
  std::optional<std::array<Point, 4>> corners;
  bool fast = false;
  bool linear = false;
  std::optional<int> history_states;
  bool convert_on_open = false;
  std::optional<int> cancel_at_point;
  std::optional<std::string> fail_step;
  std::optional<std::string> quit_at_step;
  std::optional<std::string> stall_at_step;  // the editor stops answering at that step
  // The faults above are met in this run only (counted from 1), not in the other runs nor in
  // the finishing tools; without it they reach every step of the session.
  std::optional<int> faults_in_run;
  int time_limit_seconds = 1800;  // the whole session, whatever happens in it
  int runs = 1;
  // After the runs: the finishing tools to press (finishing_tools.h).
  bool sat_mask = false;
  bool local_contrast = false;
  std::optional<std::string> export_answer;
  bool replace = false;  // the Save dialog's "replace the existing file?" answered yes
};

inline constexpr const char* USAGE =
    "usage: vireola-simrun INPUT --out DIR [--mask L,T,R,B | --skip-mask]\n"
    "                      [--corners X,Y;X,Y;X,Y;X,Y] [--fast] [--linear]\n"
    "                      [--history-states N] [--convert-on-open] [--cancel-at-point N]\n"
    "                      [--fail-step STEP] [--quit-at-step STEP] [--stall-at-step STEP]\n"
    "                      [--faults-in-run N] [--runs N] [--time-limit SECONDS]\n"
    "                      [--sat-mask] [--local-contrast] [--export [PATH|cancel]]\n"
    "                      [--replace]\n";

// The options of `args` (without the program name); throws std::invalid_argument with a
// sentence naming what is wrong.
Options parse_options(const std::vector<std::string>& args);

}  // namespace vireola::simrun
