#pragma once
// The finishing tools of a session, pressed after its runs as a user would press their
// buttons.

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vireola::simrun {

struct ToolRequests {
  bool sat_mask = false;
  bool local_contrast = false;
  // The export and the answer to its Save dialog: "" confirms the file offered, "cancel"
  // cancels, anything else is the file chosen.
  std::optional<std::string> export_answer;
  // The answer when the Save dialog asks whether to replace an existing file; after a no the
  // dialog comes back, and is cancelled.
  bool replace = false;
};

struct ToolRecord {
  std::string tool;                  // "sat_mask", "local_contrast", "export"
  bool ended = false;                // its worker ended within the time given
  std::vector<std::string> boxes;    // the information boxes answered, "title: message"
  std::string offered;               // the file the Save dialog offered (export)
  std::optional<std::string> error;  // why the answers stopped early
};

// Presses "Sat Mask", then "Local Contrast", then the export button, as asked, each once the
// tool before has ended; every information box is answered with OK and the Save dialog as
// `requests` says. Each tool's worker is waited for at most `limit`; no tool is pressed after
// one that has not ended. Window thread.
std::vector<ToolRecord> press_finishing_buttons(const ToolRequests& requests,
                                                std::chrono::milliseconds limit);

// The same within a session that must end by `deadline`: a tool's wait ends after 10 minutes,
// and at half the time left, so that one that does not end is still reported in time.
// `pressing` hears of each tool before it is pressed.
std::vector<ToolRecord> press_finishing_buttons(
    const ToolRequests& requests, std::chrono::steady_clock::time_point deadline,
    const std::function<void(const std::string& tool)>& pressing);

}  // namespace vireola::simrun
