#pragma once
// The four action buttons while a finishing tool works: a layer tool disables all four and
// lets its own button blink grey and clear, the export turns only its own button red. Every
// change runs on the window thread, through the window shell (core/shell.h); workers post
// theirs with zero-delay timers. There is no busy flag: the disabled buttons are the guard.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/shell.h"

namespace vireola::finishing {

// The grey of a blinking tool button (the buttons' border colour).
inline constexpr const char* BLINK_COLOR = "#686868";
// The fill of the export button while the export works.
inline constexpr const char* EXPORT_BUSY_COLOR = "#cc3333";
inline constexpr int BLINK_INTERVAL_MS = 400;

// Sets the state ("normal" or "disabled") of the main, "Sat Mask", "Local Contrast" and export
// buttons, in that order; a button that fails is skipped. Window thread.
void _set_action_buttons(const std::string& state);

// The blinking of one press of a layer-tool button. Made afresh by every press; nothing is
// shared between presses or tools. Window thread only.
class Blink : public std::enable_shared_from_this<Blink> {
 public:
  explicit Blink(shell::ActionButton button) : button_(button) {}

  // One tick: the fill becomes grey when the flag is set, else clear; the flag flips and the
  // next tick is armed 400 ms later. Any failure ends the blinking silently.
  void _blink();
  // Cancels the pending tick, clears the fill (a failure is ignored) and gives all four
  // buttons back.
  void _stop_blink();

  bool pending() const { return _blink_id.has_value(); }

 private:
  shell::ActionButton button_;
  std::optional<shell::TimerId> _blink_id;
  bool _blink_state = false;
};

// A layer tool's command (window thread): disables the four buttons, posts the first blink
// tick and starts a background thread running `run`, whose final clause posts the stop
// however `run` ends.
void start_layer_tool(shell::ActionButton button, std::function<void()> run);

// The export's command (window thread): the export button disabled and red in one call, then a
// background thread running `run`, whose final clause posts the button's restore ("normal",
// "transparent"). The other buttons stay as they are.
void start_export(std::function<void()> run);

namespace detail {
// Starts `body` on a background thread of its own (it never keeps the process alive); an
// error escaping `body` is reported on stderr. `final_clause` runs after it however it ends.
void start_worker(std::function<void()> body, std::function<void()> final_clause);
// Tool workers that have not yet ended (tests wait for none).
int running_workers();
// Posts `fn` to the window thread; the shell is looked up when it runs.
void post_to_window(std::function<void()> fn);
}  // namespace detail

}  // namespace vireola::finishing
