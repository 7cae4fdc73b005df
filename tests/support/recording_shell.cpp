/*
 * Keeps the shell's state and a text log of its calls under one mutex, so a worker can drive the
 * shell while the test reads it. The getters return copies, which stay valid once the lock is
 * gone.
 */
#include "support/recording_shell.h"

#include <algorithm>

namespace vireola::testing {

std::string RecordingShell::quality_value() {
  std::lock_guard lock(mutex_);
  return quality_;
}

bool RecordingShell::linear_value() {
  std::lock_guard lock(mutex_);
  return linear_;
}

void RecordingShell::set_options_enabled(bool enabled) {
  std::lock_guard lock(mutex_);
  // Both lists grow under one lock, so a reader cannot find the switch in one and miss it in the
  // other's next copy.
  options_.push_back(enabled);
  calls_.push_back(enabled ? "options_enabled" : "options_disabled");
}

void RecordingShell::set_main_button(const std::string& text, std::function<void()> command) {
  std::lock_guard lock(mutex_);
  button_text_ = text;
  button_command_ = std::move(command);
  calls_.push_back("set_main_button " + text);
}

void RecordingShell::set_options(std::string quality, bool linear) {
  std::lock_guard lock(mutex_);
  quality_ = std::move(quality);
  linear_ = linear;
}

std::vector<std::string> RecordingShell::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

std::vector<bool> RecordingShell::options_history() const {
  std::lock_guard lock(mutex_);
  return options_;
}

std::string RecordingShell::button_text() const {
  std::lock_guard lock(mutex_);
  return button_text_;
}

std::function<void()> RecordingShell::button_command() const {
  // The caller runs its copy outside the lock, so the command may itself call the shell; the mutex
  // is not recursive.
  std::lock_guard lock(mutex_);
  return button_command_;
}

bool RecordingShell::finishing_buttons_shown() const {
  std::lock_guard lock(mutex_);
  for (const char* button : {"sat_mask_btn", "local_contrast_btn", "export_btn"}) {
    const std::string show = std::string("show_") + button;
    const std::string hide = std::string("hide_") + button;
    // Searching from the end finds the latest show or hide: show, hide, show counts as shown.
    auto last = std::find_if(calls_.rbegin(), calls_.rend(),
                             [&](const std::string& c) { return c == show || c == hide; });
    if (last == calls_.rend() || *last == hide) return false;
  }
  return true;
}

void RecordingShell::clear() {
  std::lock_guard lock(mutex_);
  calls_.clear();
  options_.clear();
}

void RecordingShell::record(std::string call) {
  // Takes the lock itself, so it must not be called with the mutex held.
  std::lock_guard lock(mutex_);
  calls_.push_back(std::move(call));
}

}  // namespace vireola::testing
