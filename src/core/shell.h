#pragma once
// The window-side port: what the run worker, the conversion run, the Photoshop bridge and the
// finishing tools need of the main window (its options, the main button, the finishing
// buttons), as one small interface, so that none of them depends on the window itself. The
// main window installs itself; tools and tests install their own. Every call is safe from any
// thread (work is carried out on the window thread and the caller waits) and does nothing once
// the main window is gone.

#include <functional>
#include <string>

namespace vireola::shell {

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
};

// Installs (nullptr removes) the process-wide shell; the caller keeps ownership.
void set_shell(Shell* shell);
// The installed shell, or nullptr (no window: tools, tests, or after the window is gone).
Shell* current();

}  // namespace vireola::shell
