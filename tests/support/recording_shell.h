#pragma once
// A window shell (core/shell.h) that records what it is asked, from any thread, and answers
// the two run options the test sets.

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "core/shell.h"

namespace vireola::testing {

class RecordingShell : public shell::Shell {
 public:
  std::string quality_value() override;
  bool linear_value() override;
  void set_options_enabled(bool enabled) override;
  void set_main_button(const std::string& text, std::function<void()> command) override;
  void show_sat_mask_btn() override { record("show_sat_mask_btn"); }
  void hide_sat_mask_btn() override { record("hide_sat_mask_btn"); }
  void show_local_contrast_btn() override { record("show_local_contrast_btn"); }
  void hide_local_contrast_btn() override { record("hide_local_contrast_btn"); }
  void show_export_btn() override { record("show_export_btn"); }
  void hide_export_btn() override { record("hide_export_btn"); }

  // The run options the window offers ("Quality" or "Fast", the "Linear scan" box).
  void set_options(std::string quality, bool linear);

  // Every call after the two option reads, by name, in order (set_main_button as
  // "set_main_button <text>").
  std::vector<std::string> calls() const;
  std::vector<bool> options_history() const;  // every set_options_enabled, in order
  std::string button_text() const;
  std::function<void()> button_command() const;
  // Whether each finishing button stands in the row: false until shown, false after hidden.
  bool finishing_buttons_shown() const;
  // Forgets every recorded call (the options and the button stay).
  void clear();

 private:
  void record(std::string call);

  mutable std::mutex mutex_;
  std::string quality_ = "Quality";
  bool linear_ = false;
  std::vector<std::string> calls_;
  std::vector<bool> options_;
  std::string button_text_;
  std::function<void()> button_command_;
};

}  // namespace vireola::testing
