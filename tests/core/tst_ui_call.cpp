#include <gtest/gtest.h>

#include <QApplication>
#include <QWidget>
#include <atomic>
#include <optional>
#include <thread>

#include "core/app_state.h"
#include "core/cancel.h"
#include "core/console.h"
#include "core/ui_call.h"
#include "core/window_registry.h"
#include "support/console_recorder.h"
#include "support/pump.h"

namespace vireola {
namespace {

using testing::on_worker;
using testing::pump_until;

class UiCall : public ::testing::Test {
 protected:
  void SetUp() override { enable_ui_calls(); }
  void TearDown() override { enable_ui_calls(); }
};

TEST_F(UiCall, OnWindowThreadRunsAtOnceAndErrorsPassStraight) {
  bool ran = false;
  EXPECT_EQ(_ui_call([&] {
              ran = true;
              return 7;
            }),
            7);
  EXPECT_TRUE(ran);  // no event turn was needed
  EXPECT_THROW(_ui_call([]() -> int { throw RunError("x"); }), RunError);
}

TEST_F(UiCall, FromWorkerReturnsTheResultComputedOnTheWindowThread) {
  std::thread::id window = std::this_thread::get_id();
  on_worker([&] {
    std::thread::id ran_on;
    int r = _ui_call([&] {
      ran_on = std::this_thread::get_id();
      return 5;
    });
    EXPECT_EQ(r, 5);
    EXPECT_EQ(ran_on, window);
    std::optional<int> none = _ui_call([]() -> std::optional<int> { return std::nullopt; });
    EXPECT_FALSE(none.has_value());
  });
}

TEST_F(UiCall, FromWorkerReraisesTheSameErrorObject) {
  const void* thrown = nullptr;
  const void* received = nullptr;
  on_worker([&] {
    try {
      _ui_call([&] {
        try {
          throw RunError("boom");
        } catch (const RunError& e) {
          thrown = &e;
          throw;
        }
      });
    } catch (const RunError& e) {
      received = &e;
      EXPECT_STREQ(e.what(), "boom");
    }
  });
  ASSERT_NE(thrown, nullptr);
  EXPECT_EQ(thrown, received);
}

TEST_F(UiCall, AfterShutdownWorkersDoNotHang) {
  // A worker already waiting for a task that the loop will never run is woken; later calls
  // fail at once. The window thread does not turn its loop here.
  std::atomic<int> ran{0};
  std::atomic<bool> got_gone{false};
  std::thread waiting([&] {
    try {
      _ui_call([&] { ++ran; });
    } catch (const WindowGone&) {
      got_gone = true;
    }
  });
  // Give the worker a moment to post; either way it must end with WindowGone.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  shutdown_ui_calls();
  waiting.join();
  EXPECT_TRUE(got_gone);

  std::thread later([&] { EXPECT_THROW(_ui_call([&] { ++ran; }), WindowGone); });
  later.join();
  QCoreApplication::processEvents();  // the abandoned task must not run late
  EXPECT_EQ(ran.load(), 0);
}

class Cancel : public ::testing::Test {
 protected:
  void SetUp() override { reset_app_state(); }
  void TearDown() override { reset_app_state(); }
};

TEST_F(Cancel, OutsideARunNothingChanges) {
  QWidget box;
  app_state().current_dialog = &box;
  do_cancel();
  EXPECT_FALSE(app_state().is_cancel_requested());
  EXPECT_EQ(app_state().current_dialog.data(), &box);
  EXPECT_TRUE(window_exists(&box));
}

TEST_F(Cancel, DuringARunSetsTheFlagAndDestroysTheDialog) {
  app_state().processing = true;
  auto* box = new QWidget;
  box->show();
  QPointer<QWidget> watch = box;
  app_state().current_dialog = box;
  do_cancel();
  EXPECT_TRUE(app_state().is_cancel_requested());
  EXPECT_EQ(app_state().current_dialog.data(), nullptr);
  EXPECT_FALSE(window_exists(box));
  EXPECT_FALSE(box->isVisible());
  EXPECT_TRUE(pump_until([&] { return watch.isNull(); }));

  do_cancel();  // twice: nothing more, no dialog to touch
  EXPECT_TRUE(app_state().is_cancel_requested());
}

TEST_F(Cancel, AlreadyDestroyedDialogIsQuietlyDropped) {
  app_state().processing = true;
  auto* box = new QWidget;
  destroy_window(box);
  app_state().current_dialog = box;
  do_cancel();
  EXPECT_EQ(app_state().current_dialog.data(), nullptr);
}

TEST(WindowExists, ChildOfADestroyedWindowIsGone) {
  auto* top = new QWidget;
  auto* child = new QWidget(top, Qt::Window);
  EXPECT_TRUE(window_exists(child));
  destroy_window(top);
  EXPECT_FALSE(window_exists(child));
  EXPECT_FALSE(window_exists(nullptr));
}

// The console functions write the log records in the calling thread and leave the screen
// work to the installed sink; the progress flag tells the sink whether to replace.
TEST_F(Cancel, ConsoleFunctionsDriveTheSinkAndTheProgressFlag) {
  using Kind = testing::ConsoleRecorder::Kind;
  testing::ConsoleRecorder sink;
  set_console_sink(&sink);
  log_progress(3);
  log_progress(6);
  log("x");
  log_progress(10);
  log_warning("y");
  log_about_link();
  EXPECT_FALSE(last_was_progress());
  log_progress(20);
  log_about_link();
  EXPECT_TRUE(last_was_progress());  // the link line leaves the flag alone
  set_console_sink(nullptr);
  log("no sink: record only");
  std::vector<std::string> calls;
  for (const auto& c : sink.calls()) {
    const char* tag = c.kind == Kind::Line      ? "L:"
                      : c.kind == Kind::Warning ? "W:"
                      : c.kind == Kind::Link    ? "LINK"
                      : c.replaces              ? "R:"
                                                : "P:";
    calls.push_back(tag + c.text);
  }
  EXPECT_EQ(calls,
            (std::vector<std::string>{"P:Progress: 3%", "R:Progress: 6%", "L:x", "P:Progress: 10%",
                                      "W:y", "LINK", "P:Progress: 20%", "LINK"}));
}

}  // namespace
}  // namespace vireola
