#pragma once
// The finishing tools' test bed: a window shell that records the action buttons and runs
// their timers on a clock the test moves, a recording console, a log file of the test's own,
// a drive table for the temporary folder, and an answerer for the information boxes.

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/app_state.h"
#include "core/console.h"
#include "core/log_file.h"
#include "core/shell.h"
#include "core/ui_call.h"
#include "core/window_registry.h"
#include "dialogs/dialog_shell.h"
#include "finishing/action_buttons.h"
#include "host/fake_system.h"
#include "host/temp_path.h"
#include "photoshop/application.h"
#include "support/log_capture.h"
#include "support/pump.h"

namespace vireola::testing {

using shell::ActionButton;

inline const char* button_name(ActionButton b) {
  switch (b) {
    case ActionButton::main:
      return "main";
    case ActionButton::sat_mask:
      return "sat_mask";
    case ActionButton::local_contrast:
      return "local_contrast";
    case ActionButton::export_dot:
      return "export_dot";
  }
  return "?";
}

// Records every call; window-thread timers run when the test moves the clock.
class ButtonShell : public shell::Shell {
 public:
  std::string quality_value() override { return "Quality"; }
  bool linear_value() override { return false; }
  void set_options_enabled(bool) override {}
  void set_main_button(const std::string&, std::function<void()>) override {}
  void show_sat_mask_btn() override { record("show_sat_mask_btn"); }
  void hide_sat_mask_btn() override { record("hide_sat_mask_btn"); }
  void show_local_contrast_btn() override { record("show_local_contrast_btn"); }
  void hide_local_contrast_btn() override { record("hide_local_contrast_btn"); }
  void show_export_btn() override { record("show_export_btn"); }
  void hide_export_btn() override { record("hide_export_btn"); }

  void set_button_state(ActionButton b, const std::string& state) override {
    shell::state_enabled(state);
    if (failing_button && *failing_button == b) throw std::runtime_error("button gone");
    std::lock_guard lock(mutex_);
    state_[b] = state;
    calls_.push_back(std::string("state ") + button_name(b) + " " + state);
  }
  void set_button_fill(ActionButton b, const std::string& color) override {
    if (fill_fails) throw std::runtime_error("fill refused");
    std::lock_guard lock(mutex_);
    fill_[b] = color;
    calls_.push_back(std::string("fill ") + button_name(b) + " " + color);
  }
  void configure_export_dot(const std::string& state, const std::string& color) override {
    std::lock_guard lock(mutex_);
    state_[ActionButton::export_dot] = state;
    fill_[ActionButton::export_dot] = color;
    calls_.push_back("export_dot " + state + " " + color);
  }

  shell::TimerId after(int delay_ms, std::function<void()> fn) override {
    timers_.push_back({next_id_, now_ + delay_ms, delay_ms, std::move(fn)});
    return next_id_++;
  }
  void after_cancel(shell::TimerId id) override {
    std::erase_if(timers_, [id](const Timer& t) { return t.id == id; });
  }

  // Moves the clock on by `ms`, running each timer that falls due, in the order of its time.
  void advance(long long ms) {
    const long long end = now_ + ms;
    for (;;) {
      auto next = std::min_element(timers_.begin(), timers_.end(),
                                   [](const Timer& a, const Timer& b) { return a.due < b.due; });
      if (next == timers_.end() || next->due > end) break;
      Timer t = std::move(*next);
      timers_.erase(next);
      now_ = t.due;
      t.fn();
    }
    now_ = end;
  }
  // The delays of the timers still pending.
  std::vector<int> pending() const {
    std::vector<int> out;
    for (const Timer& t : timers_) out.push_back(t.delay);
    return out;
  }

  std::string state(ActionButton b) {
    std::lock_guard lock(mutex_);
    return state_.count(b) ? state_[b] : "normal";
  }
  std::string fill(ActionButton b) {
    std::lock_guard lock(mutex_);
    return fill_.count(b) ? fill_[b] : "transparent";
  }
  std::vector<std::string> states() {
    return {state(ActionButton::main), state(ActionButton::sat_mask),
            state(ActionButton::local_contrast), state(ActionButton::export_dot)};
  }
  std::vector<std::string> calls() {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  // The calls whose text starts with `prefix`.
  std::vector<std::string> calls_starting(const std::string& prefix) {
    std::vector<std::string> out;
    for (auto& c : calls()) {
      if (c.rfind(prefix, 0) == 0) out.push_back(c);
    }
    return out;
  }
  bool called(const std::string& call) {
    auto c = calls();
    return std::find(c.begin(), c.end(), call) != c.end();
  }
  void clear() {
    std::lock_guard lock(mutex_);
    calls_.clear();
  }

  std::optional<ActionButton> failing_button;
  bool fill_fails = false;

 private:
  struct Timer {
    shell::TimerId id;
    long long due;
    int delay;
    std::function<void()> fn;
  };
  void record(std::string call) {
    std::lock_guard lock(mutex_);
    calls_.push_back(std::move(call));
  }
  std::mutex mutex_;
  std::map<ActionButton, std::string> state_, fill_;
  std::vector<std::string> calls_;
  std::vector<Timer> timers_;  // window thread only
  long long now_ = 0;
  shell::TimerId next_id_ = 1;
};

class LinesConsole : public ConsoleSink {
 public:
  void write_line(const std::string& text, bool) override {
    std::lock_guard lock(mutex_);
    lines_.push_back(text);
  }
  void write_progress(const std::string& text) override { write_line(text, false); }
  void write_about_link() override { write_line("<link>", false); }
  std::vector<std::string> lines() {
    std::lock_guard lock(mutex_);
    return lines_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

// An information box the answerer closed: its title and message.
struct Box {
  std::string title;
  std::string message;
  friend bool operator==(const Box&, const Box&) = default;
};
inline std::ostream& operator<<(std::ostream& os, const Box& b) {
  return os << "[" << b.title << " / " << b.message << "]";
}

class FinishingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_app_state();
    enable_ui_calls();
    base_ = std::filesystem::path(dir_.path().toStdString());
    log_.emplace(base_ / "vireola_debug.log");
    set_console_sink(&console);
    shell::set_shell(&buttons);
    system = std::make_shared<test::FakeSystem>(base_ / "sys");
    system->add("C:\\", 500ull << 30, false);
    platform::set_current(system);
    host::detail::reset_temp_path_state();
    // Every information box is read and answered with "OK" as soon as it shows.
    answerer_.setInterval(5);
    QObject::connect(&answerer_, &QTimer::timeout, [this] { answer_boxes(); });
    answerer_.start();
  }
  void TearDown() override {
    finish();
    answerer_.stop();
    // A box pressed OK goes a moment later: the next test in this process must not meet it.
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (qobject_cast<dialogs::DialogWindow*>(w)) destroy_window(w);
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    photoshop::set_factory({});
    platform::set_current(nullptr);
    shell::set_shell(nullptr);
    set_console_sink(nullptr);
    log_.reset();
  }

  // Waits until every tool worker has ended and the window thread has run what they posted.
  void finish() {
    EXPECT_TRUE(pump_until([] { return finishing::detail::running_workers() == 0; }));
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
  }

  std::string log_text() { return log_->text(); }
  bool logged(const std::string& piece) { return log_->has(piece); }

  std::filesystem::path temp_folder() { return system->folder("C:\\") / "Vireola_temp"; }

  void answer_boxes() {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      auto* dialog = qobject_cast<dialogs::DialogWindow*>(w);
      if (!dialog || !dialog->isVisible() || !window_exists(dialog)) continue;
      if (dialog->property("answered").toBool()) continue;  // clicked already, not yet gone
      for (auto* b : dialog->findChildren<QPushButton*>()) {
        if (b->text() != "OK") continue;
        auto* label = dialog->findChild<QLabel*>();
        boxes.push_back({dialog->windowTitle().toStdString(),
                         label ? label->text().toStdString() : std::string()});
        dialog->setProperty("answered", true);
        b->click();
        return;
      }
    }
  }

  QTemporaryDir dir_;
  std::filesystem::path base_;
  std::optional<LogCapture> log_;
  ButtonShell buttons;
  LinesConsole console;
  std::shared_ptr<test::FakeSystem> system;
  std::vector<Box> boxes;
  QTimer answerer_;
};

}  // namespace vireola::testing
