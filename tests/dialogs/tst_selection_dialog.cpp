/*
 * Tests the dialog that asks for a selection and has a callback check it, across two threads: a
 * worker makes the blocking _selection_dialog call while the test thread clicks and pumps events.
 * A check returns true to accept, false to refuse, or a text to refuse with that message. The call
 * itself returns true for the skip button and false for both acceptance and cancellation. The
 * worker stores the result or the error text first and sets finished last, so tests wait for
 * finished before reading either.
 */
#include <gtest/gtest.h>

#include <QCloseEvent>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <atomic>
#include <thread>

#include "core/ui_call.h"
#include "dialog_test_util.h"
#include "dialogs/help_image.h"
#include "dialogs/selection_dialog.h"

namespace vireola::dialogs {
namespace {

using namespace vireola::testing;

// Runs one selection dialog on a worker thread, as the conversion run does, while the test
// acts as the user on the window thread.
class SelectionDialogs : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_app_state();
    enable_ui_calls();
    app_paths() = AppPaths::from(log.dir().string(), log.dir());
    app_state().processing = true;
  }
  void TearDown() override {
    if (worker.joinable()) {
      // A failed test may leave the dialog waiting: cancel it.
      app_state().set_cancel_requested(true);
      // The worker may need the window thread to finish its dialog, so events are pumped until it
      // is done; joining straight away could block both threads.
      pump_until([&] { return finished.load(); });
      worker.join();
    }
    close_all_windows();
    reset_app_state();
  }

  // Returns once a window titled d_title exists, so the dialog passed in has to carry that title.
  // The dialog is moved into the thread and does not depend on the caller's variable.
  void start(SelectionDialog d) {
    worker = std::thread([this, d = std::move(d)] {
      try {
        result = _selection_dialog(d);
      } catch (const std::exception& e) {
        // An exception that left the thread function would end the whole program, so its text is
        // kept for the test to compare.
        error = e.what();
      }
      // Set last: error is a plain string and may be read from the test thread once this flag has
      // been seen.
      finished = true;
    });
    ASSERT_TRUE(
        pump_until([&] { return window_titled(QString::fromStdString(d_title)) != nullptr; }));
  }
  QWidget* dialog() { return window_titled(QString::fromStdString(d_title)); }
  // Looks through all open windows afresh on each call, and skips those that no longer count as
  // existing, so a button of a closing dialog is not returned.
  QPushButton* button(const QString& text) {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (!window_exists(w)) continue;
      for (auto* b : w->findChildren<QPushButton*>())
        if (b->text() == text) return b;
    }
    return nullptr;
  }
  // Needs an open dialog. The label is found by its object name, which tells it from the prompt's
  // label.
  QLabel* error_label() { return dialog()->findChild<QLabel*>("error"); }
  bool wait_finished() {
    return pump_until([&] { return finished.load(); });
  }

  // An empty skip label means a dialog without a skip button. The help picture is left unset, and
  // the layout test fills it in afterwards.
  SelectionDialog make(CheckCallback cb, std::string skip = "") {
    return {d_title,
            "Draw a selection on the film base.",
            "No selection made.",
            std::move(cb),
            std::move(skip),
            std::nullopt};
  }

  ScratchLog log;
  std::string d_title = "Mask sampling";
  std::thread worker;
  std::atomic<bool> finished{false};
  // Starts as true so that a test expecting false cannot pass on a value that was never written.
  std::atomic<bool> result{true};
  std::string error;
};

TEST_F(SelectionDialogs, RefusalsShowTheRedLineThenAcceptanceCloses) {
  std::atomic<int> calls{0};
  std::thread::id window = std::this_thread::get_id();
  std::atomic<bool> callback_on_worker{true};
  start(make([&]() -> CheckResult {
    callback_on_worker = callback_on_worker && std::this_thread::get_id() != window;
    // The old value of calls is used, so the first click meets case 0 and the fourth one is
    // accepted.
    switch (calls++) {
      case 0:
        return false;  // the dialog's own text
      case 1:
        return "Place 4 corners (2 found).";  // a text replaces it
      case 2:
        return false;  // the last text stays
      default:
        return true;
    }
  }));
  EXPECT_FALSE(error_label()->isVisible());
  EXPECT_EQ(app_state().current_dialog.data(), dialog());

  const char* expected[] = {"No selection made.", "Place 4 corners (2 found).",
                            "Place 4 corners (2 found)."};
  for (int i = 0; i < 3; ++i) {
    button("OK")->click();
    ASSERT_TRUE(pump_until([&] {
      // The third refusal shows the same text as the second, so the count of calls is what proves
      // that the third check has run.
      return calls == i + 1 && error_label() && error_label()->isVisible() &&
             error_label()->text() == expected[i];
    })) << i;
  }
  EXPECT_TRUE(error_label()->styleSheet().contains("#ff6b6b"));
  button("OK")->click();
  ASSERT_TRUE(wait_finished());
  EXPECT_FALSE(result);
  EXPECT_TRUE(error.empty()) << error;
  EXPECT_TRUE(callback_on_worker);
  EXPECT_EQ(app_state().current_dialog.data(), nullptr);
  EXPECT_TRUE(pump_until([&] { return dialog() == nullptr; }));  // gone 50 ms later

  std::string text = log.text();
  EXPECT_NE(text.find("INFO - Mask sampling: OK clicked -> refused"), std::string::npos) << text;
  EXPECT_NE(text.find("INFO - Mask sampling: OK clicked -> accepted"), std::string::npos) << text;
}

TEST_F(SelectionDialogs, LongRefusalTextWrapsAt400Pixels) {
  // The dialog's own text is short; the callback's text is not.
  const std::string long_text =
      "The selection touches the picture area; draw it again on the unexposed film base only, "
      "well inside the border, and press OK.";
  start(make([&]() -> CheckResult { return long_text; }));
  button("OK")->click();
  ASSERT_TRUE(pump_until([&] { return error_label() && error_label()->isVisible(); }));
  QLabel* label = error_label();
  EXPECT_EQ(label->text().toStdString(), long_text);
  EXPECT_TRUE(label->wordWrap());
  EXPECT_EQ(label->width(), 400);
  EXPECT_GT(label->height(), label->fontMetrics().height());
}

TEST_F(SelectionDialogs, OneRefusedClickRunsTheCheckOnce) {
  std::atomic<int> calls{0};
  // The comma operator counts the call and then yields false, a refusal without a text of its own.
  start(make([&]() -> CheckResult { return ++calls, false; }));
  button("OK")->click();
  ASSERT_TRUE(pump_until([&] { return error_label() && error_label()->isVisible(); }));
  // Fifteen polls later the click is still answered once.
  EXPECT_FALSE(pump_until([&] { return calls > 1; }, std::chrono::milliseconds(300)));
  EXPECT_EQ(calls, 1);
}

TEST_F(SelectionDialogs, ClickDuringASlowRefusingCheckRunsItAgain) {
  std::atomic<int> calls{0};
  std::atomic<bool> in_check{false};
  std::atomic<bool> release{false};
  // The first check parks the worker until the test sets release, while the window thread stays
  // free to take more clicks.
  start(make([&]() -> CheckResult {
    if (++calls == 1) {
      in_check = true;
      while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      return false;
    }
    return true;
  }));
  button("OK")->click();
  ASSERT_TRUE(pump_until([&] { return in_check.load(); }));
  button("OK")->click();  // the dialog still answers while the check runs
  button("OK")->click();  // several clicks before the next pass count as one
  release = true;
  ASSERT_TRUE(wait_finished());
  // One call for the first click and one for the two clicks made during the check, which are
  // folded together.
  EXPECT_EQ(calls, 2);
}

TEST_F(SelectionDialogs, SkipEndsWithoutCallingTheCheck) {
  std::atomic<int> calls{0};
  // The check would accept if it were asked, so the true result below can come from the skip
  // button alone.
  start(make([&]() -> CheckResult { return ++calls, true; }, "SKIP"));
  ASSERT_NE(button("SKIP"), nullptr);
  button("SKIP")->click();
  ASSERT_TRUE(wait_finished());
  EXPECT_TRUE(result);
  EXPECT_EQ(calls, 0);
  EXPECT_TRUE(log.has("INFO - Mask sampling: SKIP clicked"));
}

TEST_F(SelectionDialogs, CancelRequestEndsTheWaitLikeAcceptance) {
  std::atomic<int> calls{0};
  start(make([&]() -> CheckResult { return ++calls, true; }, "SKIP"));
  // The dialog's close box cancels the run.
  QCloseEvent ev;
  QApplication::sendEvent(dialog(), &ev);
  EXPECT_TRUE(app_state().is_cancel_requested());
  ASSERT_TRUE(wait_finished());
  // The return value is the same as for an accepted selection, so a caller has to look at the
  // cancel flag to tell the two apart.
  EXPECT_FALSE(result);
  EXPECT_EQ(calls, 0);
  EXPECT_TRUE(log.has("INFO - Mask sampling: cancelled"));
  EXPECT_FALSE(log.has("clicked"));
  EXPECT_EQ(app_state().current_dialog.data(), nullptr);
}

TEST_F(SelectionDialogs, PendingCancelClosesAtOnceWithoutCallingTheCheck) {
  app_state().set_cancel_requested(true);
  std::atomic<int> calls{0};
  SelectionDialog d = make([&]() -> CheckResult { return ++calls, true; });
  bool r = true;
  // start() is not used because it waits to see the window, and this dialog may be gone before it
  // could be found. The plain bool r is read after join(), which makes the worker's write visible.
  std::thread t([&] {
    r = _selection_dialog(d);
    finished = true;
  });
  ASSERT_TRUE(wait_finished());
  t.join();
  EXPECT_FALSE(r);
  EXPECT_EQ(calls, 0);
  EXPECT_TRUE(log.has("Mask sampling: cancelled"));
}

TEST_F(SelectionDialogs, CallbackErrorClosesTheDialogAndReachesTheCaller) {
  start(make([]() -> CheckResult { throw RunError("Step failed: check_sel"); }));
  button("OK")->click();
  ASSERT_TRUE(wait_finished());
  EXPECT_EQ(error, "Step failed: check_sel");
  // The log line names the outcome of the check, so a check that throws leaves none.
  EXPECT_FALSE(log.has("OK clicked"));
  EXPECT_TRUE(pump_until([&] { return dialog() == nullptr; }));
}

TEST_F(SelectionDialogs, LayoutWithAndWithoutSkipAndHelp) {
  auto help = write_png(log.dir(), "select_mask.png", {200, 100});
  struct Case {
    std::string skip;
    std::optional<std::filesystem::path> help;
    int help_column;  // -1: no help button
  };
  // The skip button pushes the help button from column 1 to column 2. A help path without a file
  // gives no help button at all.
  for (const Case& c :
       {Case{"", help, 1}, Case{"SKIP", help, 2}, Case{"SKIP", log.dir() / "missing.png", -1}}) {
    // The three dialogs share one fixture, so the flag of the previous round must be cleared
    // before the next worker starts.
    finished = false;
    SelectionDialog d = make([]() -> CheckResult { return true; }, c.skip);
    d.help_image = c.help;
    start(std::move(d));
    QPointer<QWidget> dlg = dialog();
    auto* grid = dlg->findChild<QGridLayout*>();
    ASSERT_NE(grid, nullptr);
    auto* help_btn = dlg->findChild<QPushButton*>("help");
    EXPECT_EQ(dlg->findChild<QPushButton*>("skip") != nullptr, !c.skip.empty());
    if (c.help_column < 0) {
      EXPECT_EQ(help_btn, nullptr);
    } else {
      ASSERT_NE(help_btn, nullptr);
      // The grid holds a widget that wraps the help button, not the button itself, so the position
      // is looked up through its parent.
      int idx = grid->indexOf(help_btn->parentWidget());
      int row, col, rs, cs;
      grid->getItemPosition(idx, &row, &col, &rs, &cs);
      EXPECT_EQ(row, 0);
      EXPECT_EQ(col, c.help_column);
      help_btn->click();  // opens the help picture over the dialog
      ASSERT_NE(help_window(), nullptr);
      EXPECT_EQ(help_window()->parentWidget(), dlg.data());
    }
    button("OK")->click();
    ASSERT_TRUE(wait_finished());
    // start() assigns a new thread to worker, and assigning over one that is still joinable ends
    // the program.
    worker.join();
    EXPECT_FALSE(result);
    // The help window goes with its dialog.
    EXPECT_TRUE(pump_until([&] { return !window_exists(dlg) && help_window() == nullptr; }));
  }
}

TEST_F(SelectionDialogs, WrappersPassTheDefaultSkipLabel) {
  // The wrapper takes its parts one by one instead of a SelectionDialog, so start() does not fit.
  // The thread still goes into worker, which lets TearDown cancel and join it after a failure.
  worker = std::thread([this] {
    result = show_selection_dialog_with_skip("Mask sampling", "x", "e",
                                             []() -> CheckResult { return true; });
    finished = true;
  });
  ASSERT_TRUE(pump_until([&] { return dialog() != nullptr; }));
  ASSERT_NE(button("No orange mask border"), nullptr);
  button("No orange mask border")->click();
  ASSERT_TRUE(wait_finished());
  EXPECT_TRUE(result);
}

}  // namespace
}  // namespace vireola::dialogs
