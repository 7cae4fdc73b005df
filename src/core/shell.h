#pragma once
// The window-side port: what the run worker, the conversion run, the Photoshop bridge and the
// finishing tools need of the main window (its options, the main button, the finishing
// buttons, the state and fill of the four action buttons, its timers), as one small interface,
// so that none of them depends on the window itself. The main window installs itself; tools
// and tests install their own. Every call is safe from any thread (work is carried out on the
// window thread and the caller waits) and does nothing once the main window is gone, except
// the timers, which belong to the window thread alone.

#include <cstdint>
#include <functional>
#include <string>

namespace vireola::shell {

// The four action buttons of the main window, in the order the finishing tools set them.
enum class ActionButton { main, sat_mask, local_contrast, export_dot };

// A pending timer of the window thread.
using TimerId = std::uint64_t;

class Shell {
 public:
  virtual ~Shell() = default;
  virtual std::string quality_value() = 0;             // the "Quality" | "Fast" selector's value
  virtual bool linear_value() = 0;                     // the "Linear scan" box
  virtual void set_options_enabled(bool enabled) = 0;  // selector and check box state
  virtual void set_main_button(const std::string& text, std::function<void()> command) = 0;
  virtual void show_sat_mask_btn() = 0;
  virtual void hide_sat_mask_btn() = 0;
  virtual void show_local_contrast_btn() = 0;
  virtual void hide_local_contrast_btn() = 0;
  virtual void show_export_btn() = 0;
  virtual void hide_export_btn() = 0;

  // A button's state, "normal" or "disabled" (another text throws std::invalid_argument).
  // A shell without action buttons ignores it.
  virtual void set_button_state(ActionButton button, const std::string& state);
  // A button's resting fill: "transparent" or a colour "#rrggbb" (the main button has none
  // and ignores it). A shell without action buttons ignores it.
  virtual void set_button_fill(ActionButton button, const std::string& color);
  // The export button's state and fill in one configuration call.
  virtual void configure_export_dot(const std::string& state, const std::string& color);

  // Window thread only: runs `fn` once on the window thread after `delay_ms` milliseconds and
  // returns the timer's id; `after_cancel` drops a pending timer (an id that has fired or was
  // cancelled is ignored). The defaults are real timers of the window thread's event loop.
  virtual TimerId after(int delay_ms, std::function<void()> fn);
  virtual void after_cancel(TimerId id);
};

// Installs (nullptr removes) the process-wide shell; the caller keeps ownership.
void set_shell(Shell* shell);
// The installed shell, or nullptr (no window: tools, tests, or after the window is gone).
Shell* current();

// Throws std::invalid_argument unless `state` is "normal" or "disabled"; true for "normal".
bool state_enabled(const std::string& state);

}  // namespace vireola::shell
