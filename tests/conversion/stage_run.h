#pragma once
// Running one stage of the conversion on a worker thread, as the run worker does, while the
// test acts as the user on the window thread: finding the program's dialogs, pressing their
// buttons and reading their error line.

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QWidget>
#include <atomic>
#include <exception>
#include <functional>
#include <thread>

#include "conversion/run_frame.h"
#include "core/app_state.h"
#include "core/window_registry.h"
#include "support/pump.h"

namespace vireola::testing {

class StageRun {
 public:
  explicit StageRun(std::function<conversion::StageResult()> body)
      : thread_([this, body = std::move(body)] {
          try {
            result_ = body();
          } catch (...) {
            error_ = std::current_exception();
          }
          done_ = true;
        }) {}
  ~StageRun() {
    if (!thread_.joinable()) return;
    // A failed test may leave a dialog waiting: cancel it.
    app_state().set_cancel_requested(true);
    pump_until([&] { return done_.load(); });
    thread_.join();
  }
  StageRun(const StageRun&) = delete;
  StageRun& operator=(const StageRun&) = delete;

  // Waits for the stage to end; rethrows what left it.
  conversion::StageResult finish() {
    EXPECT_TRUE(pump_until([&] { return done_.load(); }));
    thread_.join();
    if (error_) std::rethrow_exception(error_);
    return result_;
  }
  bool done() const { return done_.load(); }

 private:
  conversion::StageResult result_ = conversion::StageResult::Stopped;
  std::exception_ptr error_;
  std::atomic<bool> done_{false};
  std::thread thread_;
};

inline QPushButton* find_button(QPointer<QWidget> window, const QString& text) {
  if (!window || !window_exists(window)) return nullptr;
  for (auto* b : window->findChildren<QPushButton*>()) {
    if (b->text() == text && b->isVisible()) return b;
  }
  return nullptr;
}

// The dialog titled `title` once it is on screen with its buttons; nullptr when it does not
// come, or when `stage` ends first.
inline QWidget* wait_for_dialog(const QString& title, const StageRun* stage = nullptr) {
  QWidget* found = nullptr;
  pump_until([&] {
    if (stage && stage->done()) return true;
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (w->windowTitle() == title && w->isVisible() && window_exists(w) && find_button(w, "OK")) {
        found = w;
      }
    }
    return found != nullptr;
  });
  return found;
}

inline void press(QPointer<QWidget> window, const QString& text) {
  QPushButton* b = find_button(window, text);
  ASSERT_TRUE(b) << text.toStdString();
  b->click();
}

// The red error line's text while it is shown, else empty.
inline QString error_line(QPointer<QWidget> dialog) {
  if (!dialog || !window_exists(dialog)) return {};
  auto* label = dialog->findChild<QLabel*>("error");
  return label && label->isVisible() ? label->text() : QString();
}

// Until no window of an earlier stage is left (a closed dialog goes 50 ms later).
inline bool no_windows_left() {
  return pump_until([] {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (w->isVisible() && window_exists(w)) return false;
    }
    return true;
  });
}

inline bool dialog_gone(QPointer<QWidget> dialog) {
  return pump_until([&] { return !dialog || !window_exists(dialog) || !dialog->isVisible(); });
}

}  // namespace vireola::testing
