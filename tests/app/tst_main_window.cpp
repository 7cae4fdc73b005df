/*
 * Checks the main window's layout, its buttons and options, and how it closes. Many steps go
 * through shell::current() inside on_worker, the way a run reaches the window from another thread,
 * and the widgets are then inspected from the test's thread. The closing tests turn on
 * app_state(): while processing is set, a close request only asks for cancellation and drops the
 * current dialog, and the window goes once processing is cleared. Without a run it goes at once.
 * Layout positions are read after processEvents(), when pending layout work has been done.
 */
#include <QCloseEvent>
#include <QEventLoop>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QThread>
#include <QTimer>

#include "app/widgets.h"
#include "app/window_close.h"
#include "app_fixture.h"
#include "core/cancel.h"

namespace vireola::app {
namespace {

using testing::AppWindow;
using testing::on_worker;
using testing::pump_until;

// y is half of the screen height less the window's 350, rounded down: 1080 gives 730 / 2 = 365,
// 351 gives 0.5 and so 0, 349 gives -0.5 and so -1.
TEST(Placement, LeftEdgeAndVerticallyCentred) {
  EXPECT_EQ(main_window_position(1080), QPoint(50, 365));
  EXPECT_EQ(main_window_position(351), QPoint(50, 0));
  EXPECT_EQ(main_window_position(300), QPoint(50, -25));  // not clamped
  EXPECT_EQ(main_window_position(349), QPoint(50, -1));   // floor, not toward zero
}

TEST_F(AppWindow, StartsWithTheSelectButtonAndTheOptionRowOnly) {
  EXPECT_EQ(window->windowTitle(), "Vireola");
  EXPECT_EQ(window->size(), QSize(380, 350));
  EXPECT_TRUE(window->windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_EQ(window->main_btn()->text(), "Select file");
  EXPECT_TRUE(window->main_btn()->isVisible());
  EXPECT_FALSE(window->sat_mask_btn()->isVisible());
  EXPECT_FALSE(window->local_contrast_btn()->isVisible());
  EXPECT_FALSE(window->export_frame()->isVisible());
  EXPECT_EQ(window->quality_selector()->value(), "Quality");
  EXPECT_FALSE(window->linear_cb()->isChecked());
  // Console above the buttons above the options.
  auto top = [&](QWidget* w) { return w->mapTo(window.data(), QPoint(0, 0)).y(); };
  // Positions are mapped to the window first, since a widget's own y counts from its parent and
  // can't be compared across rows.
  EXPECT_LT(top(window->text_area()), top(window->main_btn()));
  EXPECT_LT(top(window->main_btn()), top(window->quality_selector()));
}

TEST_F(AppWindow, FinishingButtonsFollowInTheOrderShownAndHideCleanly) {
  // A run hides all three at its start, even when they were never shown.
  on_worker([] {
    auto* s = shell::current();
    s->hide_sat_mask_btn();
    s->hide_local_contrast_btn();
    s->hide_export_btn();
    s->show_sat_mask_btn();
    s->show_local_contrast_btn();
    s->show_export_btn();
  });
  // Showing a widget only schedules a new layout; the coordinates below would be stale without
  // this.
  QCoreApplication::processEvents();
  auto x = [&](QWidget* w) { return w->mapTo(window.data(), QPoint(0, 0)).x(); };
  auto y = [&](QWidget* w) { return w->mapTo(window.data(), QPoint(0, 0)).y(); };
  ASSERT_TRUE(window->sat_mask_btn()->isVisible());
  ASSERT_TRUE(window->local_contrast_btn()->isVisible());
  ASSERT_TRUE(window->export_frame()->isVisible());
  // The row is main button 120 wide, gap 10, mask button 90 wide, gap 10, then the contrast
  // button.
  EXPECT_EQ(x(window->sat_mask_btn()), x(window->main_btn()) + 120 + 10);
  EXPECT_EQ(x(window->local_contrast_btn()), x(window->sat_mask_btn()) + 90 + 10);
  EXPECT_EQ(y(window->sat_mask_btn()), y(window->main_btn()));
  EXPECT_GT(y(window->export_dot()), y(window->quality_selector()));  // a row of its own below

  // Hiding twice, then showing again in the other order.
  window->hide_sat_mask_btn();
  window->hide_sat_mask_btn();
  window->hide_export_btn();
  window->show_export_btn();
  window->show_sat_mask_btn();
  QCoreApplication::processEvents();
  // Hiding closes the gap, so the contrast button moves up beside the main button. The mask
  // button, shown again, joins at the end, after the contrast button's 110 and the gap: places
  // follow the order of showing, not fixed slots.
  EXPECT_EQ(x(window->local_contrast_btn()), x(window->main_btn()) + 120 + 10);
  EXPECT_EQ(x(window->sat_mask_btn()), x(window->local_contrast_btn()) + 110 + 10);
  // The export row stays below the options although it was shown again before the mask button.
  EXPECT_GT(y(window->export_dot()), y(window->quality_selector()));
}

TEST_F(AppWindow, ShellSetsTheActionButtonsStateAndFillFromAWorker) {
  using shell::ActionButton;
  on_worker([] {
    auto* s = shell::current();
    for (ActionButton b : {ActionButton::main, ActionButton::sat_mask, ActionButton::local_contrast,
                           ActionButton::export_dot}) {
      s->set_button_state(b, "disabled");
    }
    s->set_button_fill(ActionButton::sat_mask, "#686868");
    // The export dot takes state and fill in one call, unlike the other buttons here.
    s->configure_export_dot("disabled", "#cc3333");
  });
  for (QPushButton* b : {window->main_btn(), window->sat_mask_btn(), window->local_contrast_btn(),
                         window->export_dot()}) {
    EXPECT_FALSE(b->isEnabled());
  }
  // A fill is held twice, as the fg_color property and in the style sheet, and the two must agree.
  EXPECT_EQ(window->sat_mask_btn()->property("fg_color").toString(), "#686868");
  EXPECT_TRUE(window->sat_mask_btn()->styleSheet().contains("background: #686868"));
  // Its fill was never set, so disabling a button must leave the fill alone.
  EXPECT_EQ(window->local_contrast_btn()->property("fg_color").toString(), "transparent");
  EXPECT_EQ(window->export_dot()->property("fg_color").toString(), "#cc3333");
  EXPECT_TRUE(window->export_dot()->styleSheet().contains("background: #cc3333"));

  auto* s = shell::current();
  s->configure_export_dot("normal", "transparent");
  s->set_button_state(ActionButton::main, "normal");
  EXPECT_TRUE(window->export_dot()->isEnabled());
  EXPECT_TRUE(window->main_btn()->isEnabled());
  EXPECT_TRUE(window->export_dot()->styleSheet().contains("background: transparent"));
  // The colour ends up in style sheet text, so a value carrying a further declaration must be
  // refused.
  EXPECT_THROW(s->set_button_fill(ActionButton::sat_mask, "grey; border: none"),
               std::invalid_argument);
  // An unknown state name throws too, rather than being taken for one of the known states.
  EXPECT_THROW(s->set_button_state(ActionButton::main, "active"), std::invalid_argument);
}

TEST_F(AppWindow, ShellTimersFireOnTheWindowThreadUnlessCancelled) {
  auto* s = shell::current();
  int fired = 0;
  bool on_window_thread = false;
  s->after(5, [&] {
    ++fired;
    on_window_thread = QThread::currentThread() == qApp->thread();
  });
  // Adds 100 so that a wrongly fired timer shows in the total: 101 instead of 1.
  const shell::TimerId dropped = s->after(5, [&] { fired += 100; });
  s->after_cancel(dropped);
  s->after_cancel(dropped);  // a second cancel is ignored
  bool later = false;
  s->after(10, [&] { later = true; });  // timers fire in the order they fall due
  // The 10 ms timer marks the end of the wait: once it has fired, both 5 ms timers were due, so a
  // count of 1 means the cancelled one stayed quiet.
  EXPECT_TRUE(pump_until([&] { return later; }));
  EXPECT_EQ(fired, 1);
  EXPECT_TRUE(on_window_thread);
}

TEST_F(AppWindow, FastTurnsTheSelectedSegmentRed) {
  SegmentedButton* sel = window->quality_selector();
  EXPECT_EQ(sel->selected_colour(), QColor("#686868"));
  sel->segment("Fast")->click();
  EXPECT_EQ(sel->value(), "Fast");
  EXPECT_EQ(sel->selected_colour(), QColor("#cc3333"));
  EXPECT_EQ(sel->selected_hover_colour(), QColor("#dd4444"));
  // Going back must restore both the normal and the hover colour, not just the first.
  sel->segment("Quality")->click();
  EXPECT_EQ(sel->selected_colour(), QColor("#686868"));
  EXPECT_EQ(sel->selected_hover_colour(), QColor("#787878"));
}

TEST_F(AppWindow, ShellReadsOptionsAndDrivesTheMainButtonFromAWorker) {
  window->quality_selector()->segment("Fast")->click();
  // The box starts unchecked, so one click makes the value the worker reads true.
  window->linear_cb()->click();
  int pressed = 0;
  on_worker([&] {
    auto* s = shell::current();
    EXPECT_EQ(s->quality_value(), "Fast");
    EXPECT_TRUE(s->linear_value());
    s->set_options_enabled(false);
    // The handler outlives the worker's function, so the counter it refers to lives in the test
    // body.
    s->set_main_button("Cancel", [&] { ++pressed; });
  });
  EXPECT_FALSE(window->quality_selector()->isEnabled());
  EXPECT_FALSE(window->linear_cb()->isEnabled());
  EXPECT_EQ(window->main_btn()->text(), "Cancel");
  // Disabling the options must not reach the main button, which has to stay clickable to cancel a
  // run.
  window->main_btn()->click();
  EXPECT_EQ(pressed, 1);
}

TEST_F(AppWindow, LinearHelpOpensOneDialogPerClickClosedOnlyByItsCloseBox) {
  window->help_btn()->click();
  window->help_btn()->click();
  // Counts by title among the top-level windows, and window_exists drops a dialog that has been
  // closed but may still be listed.
  auto dialogs = [] {
    QList<QWidget*> out;
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->windowTitle() == "Linear scan" && window_exists(w)) out << w;
    return out;
  };
  ASSERT_EQ(dialogs().size(), 2);
  EXPECT_TRUE(pump_until([&] { return dialogs()[0]->isVisible() && dialogs()[1]->isVisible(); }));
  // The help dialogs are not registered as the current dialog, which is the one that closing
  // during a run takes down.
  EXPECT_EQ(app_state().current_dialog.data(), nullptr);
  EXPECT_EQ(dialogs()[0]->findChild<QLabel*>()->text(),
            "Check Linear scan for:\n- RAW files from digital cameras\n"
            "- Scanner files produced in linear gamma");
  // Sending the event directly does what the close box does, without a window manager.
  QCloseEvent ev;
  QApplication::sendEvent(dialogs()[0], &ev);
  EXPECT_EQ(dialogs().size(), 1);
}

TEST_F(AppWindow, CloseWithoutARunDestroysAtOnce) {
  QCloseEvent ev;
  QApplication::sendEvent(window.data(), &ev);
  EXPECT_FALSE(window_exists(window));
  EXPECT_EQ(shell::current(), nullptr);
  // No event loop was running, so none is told to end: a later wait still waits.
  QEventLoop wait;
  // 5 is an exit code a plain quit would not give: a leftover quit request would end the wait with
  // 0.
  QTimer::singleShot(10, &wait, [&] { wait.exit(5); });
  EXPECT_EQ(wait.exec(), 5);
  // Window work a worker still attempts is harmless: no hang, no crash.
  std::thread late([] {
    log("after the window");
    // log() copes with the missing window by itself, but a direct _ui_call has no result to return
    // and must throw.
    EXPECT_THROW(_ui_call([] { return 1; }), WindowGone);
  });
  // A worker stuck waiting for the window would hang the test here.
  late.join();
}

TEST_F(AppWindow, ClosingTheMainWindowEndsTheEventLoop) {
  // Another window of the program is on screen, one that its own close box governs.
  window->help_btn()->click();
  // The dialog must really be on screen, so that the loop cannot end merely because the last
  // visible window was closed.
  ASSERT_TRUE(pump_until([] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->windowTitle() == "Linear scan" && w->isVisible()) return true;
    return false;
  }));
  // Queued, so that the close arrives when exec() below is already running.
  QTimer::singleShot(0, window.data(), [this] {
    QCloseEvent ev;
    QApplication::sendEvent(window.data(), &ev);
  });
  QTimer limit;  // only keeps a broken build from hanging the suite
  limit.setSingleShot(true);
  QObject::connect(&limit, &QTimer::timeout, [] { QCoreApplication::exit(2); });
  limit.start(20000);
  // 0 means the close ended the loop; the time limit would give 2.
  EXPECT_EQ(QCoreApplication::exec(), 0);
  EXPECT_FALSE(window_exists(window));
}

TEST_F(AppWindow, CloseDuringARunCancelsAndWaitsForTheRunToEnd) {
  // Stands for a run in progress; no work is actually started.
  app_state().processing = true;
  auto* box = new QWidget(window.data(), Qt::Window);
  app_state().current_dialog = box;
  _on_root_close();
  EXPECT_TRUE(app_state().is_cancel_requested());
  EXPECT_EQ(app_state().current_dialog.data(), nullptr);
  EXPECT_FALSE(window_exists(box));
  // Still open and working while the run goes on.
  pump_until([] { return false; }, std::chrono::milliseconds(450));
  EXPECT_TRUE(window_exists(window));
  _on_root_close();  // pressed again: one more chain of checks, still open
  EXPECT_TRUE(window_exists(window));
  // The console must still take lines between the close request and the end of the run.
  log("the run's last line");
  EXPECT_TRUE(lines().contains("the run's last line"));

  // Clearing the flag is all the waiting close needs; nothing calls the close function again.
  app_state().processing = false;
  EXPECT_TRUE(pump_until([&] { return !window_exists(window); }));
}

TEST_F(AppWindow, CancelOutsideARunTouchesNothing) {
  auto* box = new QWidget(window.data(), Qt::Window);
  app_state().current_dialog = box;
  // No run is marked as going on, so neither the cancel flag nor the open dialog may change, in
  // contrast to the test above.
  do_cancel();
  EXPECT_FALSE(app_state().is_cancel_requested());
  EXPECT_TRUE(window_exists(box));
}

}  // namespace
}  // namespace vireola::app
