/*
 * Drives the dialog windows on the window thread and checks what a user would notice: visibility,
 * position, size, texts, icons and the warnings left in the log. show_info and show_about block
 * until their box has ended, so those tests arm a callback beforehand and the box's own wait loop
 * runs it. After calls that return at once, pump_until runs the event loop so that timers and
 * deferred deletions can take effect. Pictures are written into the log's scratch folder, which
 * the fixture also makes the program's folder, and the shared application state is reset before
 * and after a test.
 */
#include <gtest/gtest.h>

#include <QCloseEvent>
#include <QLabel>
#include <QLayout>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <atomic>
#include <thread>

#include "core/ui_call.h"
#include "dialog_test_util.h"
#include "dialogs/about.h"
#include "dialogs/diagram.h"
#include "dialogs/dialog_shell.h"
#include "dialogs/help_image.h"

namespace vireola::dialogs {
namespace {

using namespace vireola::testing;

// Matches the exact text and skips hidden buttons, so a test presses what a user could press. The
// result is null when nothing matches, and the tests call click() on it directly, so the box must
// already be on screen.
QPushButton* button(QWidget* w, const QString& text) {
  for (auto* b : w->findChildren<QPushButton*>()) {
    if (b->text() == text && b->isVisible()) return b;
  }
  return nullptr;
}

// sendEvent delivers straight away instead of queueing, so the window's close handler has run when
// this returns. Unlike QWidget::close(), the bare event hides nothing by itself: whatever happens
// to the window is the handler's doing.
void send_close(QWidget* w) {
  QCloseEvent ev;
  QApplication::sendEvent(w, &ev);
}

class Dialogs : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_app_state();
    enable_ui_calls();
    // The icon, logo and diagram are looked up in this folder. A test that writes none of them
    // therefore runs with the files missing.
    app_paths() = AppPaths::from(log.dir().string(), log.dir());
  }
  void TearDown() override {
    // Windows left open would be counted by windows_titled in the next test.
    close_all_windows();
    reset_app_state();
    app_paths() = AppPaths{};
  }
  ScratchLog log;
};

TEST_F(Dialogs, BareDialogStaysHiddenIgnoresItsCloseBoxAndIsCentredWhenShown) {
  DialogWindow* d = create_dialog("Bare");
  EXPECT_TRUE(d->windowFlags() & Qt::WindowStaysOnTopHint);
  // The condition is never true, so this just runs the event loop for 100 ms. That is longer than
  // the 60 ms show delay, which proves that creating a dialog does not start it.
  pump_until([] { return false; }, std::chrono::milliseconds(100));
  EXPECT_FALSE(d->isVisible());
  send_close(d);
  EXPECT_TRUE(window_exists(d));

  auto* content = new QWidget(d);
  content->setFixedSize(200, 100);
  d->layout()->addWidget(content);
  center_dialog(d);
  QSize screen = d->screen()->geometry().size();
  // The position is compared while the window is still hidden, so center_dialog must have settled
  // the final size first. The whole screen counts here, not the area left free by panels.
  EXPECT_EQ(d->pos(), centred_position(screen, d->size()));
  EXPECT_FALSE(d->isVisible());  // shown 60 ms later
  EXPECT_TRUE(pump_until([&] { return d->isVisible(); }));
  // The content is 200 by 100 and so is the window, so the layout may add no margins of its own.
  EXPECT_EQ(d->size(), QSize(200, 100));
}

// Counts the times a window is shown.
struct ShowCounter : QObject {
  int shows = 0;
  bool eventFilter(QObject*, QEvent* e) override {
    shows += e->type() == QEvent::Show;
    // Returning false passes the event on, so counting does not change how the window behaves.
    return false;
  }
};

TEST_F(Dialogs, DialogDestroyedBeforeOrAfterItsShowStepCausesNoError) {
  // Before the 60 ms show step: never shown.
  ShowCounter counter;
  DialogWindow* early = create_dialog("Short");
  early->installEventFilter(&counter);
  // A QPointer turns null when its object is deleted, which lets the test wait for the deletion
  // without touching a dangling pointer.
  QPointer<QWidget> early_watch = early;
  center_dialog(early);
  destroy_window(early);
  EXPECT_TRUE(pump_until([&] { return early_watch.isNull(); }));
  EXPECT_EQ(counter.shows, 0);

  // Between the show and the second raise 150 ms later: the raise finds it gone.
  DialogWindow* late = create_dialog("Later");
  QPointer<QWidget> late_watch = late;
  center_dialog(late);
  ASSERT_TRUE(pump_until([&] { return late->isVisible(); }));
  destroy_window(late);
  EXPECT_TRUE(pump_until([&] { return late_watch.isNull(); }));
  // The wait outlasts the 150 ms raise, so that step meets the deleted window inside this test and
  // not in a later one.
  pump_until([] { return false; }, std::chrono::milliseconds(250));
  EXPECT_EQ(windows_titled("Later"), 0);
}

TEST_F(Dialogs, GarbageIconIsHarmless) {
  write_garbage(log.dir(), "vireola.ico");
  DialogWindow* d = create_dialog("Iconless");
  center_dialog(d);
  pump_until([] { return false; }, std::chrono::milliseconds(300));  // past the icon timer
  EXPECT_TRUE(window_exists(d));
  EXPECT_TRUE(d->windowIcon().isNull() || d->windowIcon().availableSizes().isEmpty());
}

TEST_F(Dialogs, WindowsGetTheProgramIconOnlyAfterTheirOwnTimer) {
  write_png(log.dir(), "vireola.ico", {32, 32});  // the reader goes by content, not by name
  write_png(log.dir(), "vireola_diagram.png", {40, 30});
  write_png(log.dir(), "vireola_logo.png", {40, 30});
  // A QIcon made from a file name is not null even if the file cannot be decoded, so the list of
  // sizes is what tells a usable icon.
  auto has_icon = [](QWidget* w) { return w && !w->windowIcon().availableSizes().isEmpty(); };

  DialogWindow* dialog = create_dialog("Iconic");
  show_diagram();
  QWidget* diagram = window_titled("How to adjust layers");
  ASSERT_NE(diagram, nullptr);
  EXPECT_FALSE(has_icon(dialog));  // no event processed yet: the 200 ms timer cannot have run
  EXPECT_FALSE(has_icon(diagram));
  EXPECT_TRUE(pump_until([&] { return has_icon(dialog) && has_icon(diagram); }));

  bool about_icon = false;
  // A zero timer queued before show_about runs as soon as the box starts waiting, ahead of the
  // icon timer. The inner pump_until then lets that timer fire while show_about is still on the
  // stack.
  QTimer::singleShot(0, [&] {
    QWidget* box = window_titled("About Vireola");
    ASSERT_NE(box, nullptr);
    EXPECT_FALSE(has_icon(box));
    about_icon = pump_until([&] { return has_icon(box); });
    button(box, "OK")->click();
  });
  show_about();
  EXPECT_TRUE(about_icon);
}

TEST_F(Dialogs, InfoBoxWaitsForOkAndRecordsItselfMeanwhile) {
  QPointer<QObject> seen_current;
  bool shown_while_waiting = false;
  when_shown("Note", [&](QWidget* box) {
    shown_while_waiting = true;
    // Read from inside the wait, because the record is cleared again by the time show_info
    // returns.
    seen_current = app_state().current_dialog;
    button(box, "OK")->click();
  });
  show_info("Note", "Something to read.");
  EXPECT_TRUE(shown_while_waiting);
  // The QPointer would be null if the box had been deleted, so this also requires the box object
  // to outlive the return of show_info.
  EXPECT_NE(seen_current.data(), nullptr);
  EXPECT_EQ(app_state().current_dialog.data(), nullptr);
}

TEST_F(Dialogs, InfoBoxCloseBoxActsLikeOk) {
  when_shown("Note", [](QWidget* box) { send_close(box); });
  show_info("Note", "x");
  EXPECT_EQ(app_state().current_dialog.data(), nullptr);
  // The window may outlast the return of show_info for a moment, hence a wait instead of a direct
  // check.
  EXPECT_TRUE(pump_until([] { return windows_titled("Note") == 0; }));
}

TEST_F(Dialogs, CancelRequestEndsTheInfoBoxAndLeavesTheFlagSet) {
  // Nobody presses a button here. The timer fires inside the box's wait loop, which has to notice
  // the flag by itself.
  QTimer::singleShot(150, [] { app_state().set_cancel_requested(true); });
  show_info("Note", "x");
  // The box must leave the flag alone: the second call below ends without a click because the
  // request is still set.
  EXPECT_TRUE(app_state().is_cancel_requested());
  EXPECT_EQ(windows_titled("Note"), 0);

  // Already pending: the box goes on the first turn of its wait.
  show_info("Again", "x");
  EXPECT_EQ(windows_titled("Again"), 0);
  EXPECT_EQ(app_state().current_dialog.data(), nullptr);
}

TEST_F(Dialogs, InfoBoxFromAWorkerBlocksItUntilClosed) {
  std::atomic<bool> returned{false};
  bool blocked_while_shown = false;
  // The box's own wait loop runs this timer; the worker must still be blocked then.
  when_shown("Worker note", [&](QWidget* box) {
    // Still false while the box is up, since the worker sets it after _ui_call has returned.
    blocked_while_shown = !returned;
    button(box, "OK")->click();
  });
  std::thread worker([&] {
    _ui_call([] { show_info("Worker note", "from a worker"); });
    returned = true;
  });
  // The box runs on this thread, so it has to pump events before joining. With join() first, the
  // worker would wait for the window thread and the window thread for the worker.
  EXPECT_TRUE(pump_until([&] { return returned.load(); }));
  worker.join();
  EXPECT_TRUE(blocked_while_shown);
}

TEST_F(Dialogs, LongInfoMessageWrapsAt350Pixels) {
  when_shown("Long", [](QWidget* box) {
    auto* label = box->findChild<QLabel*>();
    EXPECT_TRUE(label->wordWrap());
    EXPECT_EQ(label->width(), 350);
    // Eighty words cannot fit on two lines of 350 pixels, so a label that was given the width but
    // not the matching height would fail here.
    EXPECT_GT(label->height(), 2 * label->fontMetrics().height());
    button(box, "OK")->click();
  });
  show_info("Long", QString("word ").repeated(80));
}

TEST_F(Dialogs, HelpPictureWindowIsSizedAndUnique) {
  auto pic = write_png(log.dir(), "select_zone.png", {660, 330});
  // The help window becomes a child of this widget and is deleted with it at the end of the test.
  QWidget parent;
  _show_help_image(&parent, pic, "Image sampling");
  QWidget* first = help_window();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->windowTitle(), "Image sampling");
  auto* label = first->findChild<QLabel*>();
  ASSERT_NE(label, nullptr);
  // The factor is 330 / 660 = 0.5, which takes the height from 330 to 165.
  EXPECT_EQ(label->pixmap().size(), QSize(330, 165));

  _show_help_image(&parent, pic);
  // A second call replaces the open window instead of adding one, and the old one is gone before
  // the call returns.
  EXPECT_FALSE(window_exists(first));
  EXPECT_EQ(help_window()->windowTitle(), "Help");
  EXPECT_EQ(windows_titled("Help"), 1);

  // Closed by the user: the next call opens a new one without a record.
  help_window()->close();
  // No event loop is running here to carry out a deferred deletion, so it is forced. Otherwise the
  // next call could still find the closed window object.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  _show_help_image(&parent, pic, "Again");
  EXPECT_NE(help_window(), nullptr);
  EXPECT_FALSE(log.has("help image failed"));
}

TEST_F(Dialogs, BadHelpPictureLeavesAnEmptyTitledWindowAndAWarning) {
  QWidget parent;
  // One path does not exist and the other holds bytes that are no picture; both must end in the
  // same empty window.
  for (auto path : {log.dir() / "missing.png", write_garbage(log.dir(), "garbage.png")}) {
    _show_help_image(&parent, path, "Mask sampling");
    ASSERT_NE(help_window(), nullptr);
    EXPECT_EQ(help_window()->windowTitle(), "Mask sampling");
    EXPECT_EQ(help_window()->findChild<QLabel*>(), nullptr);
  }
  std::string text = log.text();
  auto first = text.find(" - WARNING - help image failed: ");
  ASSERT_NE(first, std::string::npos) << text;
  // Searching on from just past the first match demands a second warning, one for each pass of the
  // loop.
  EXPECT_NE(text.find(" - WARNING - help image failed: ", first + 1), std::string::npos) << text;
}

TEST_F(Dialogs, DiagramIsFittedAndCentred) {
  write_png(log.dir(), "vireola_diagram.png", {2400, 1600});
  show_diagram();
  show_diagram();  // every click opens one more window
  QWidget* win = window_titled("How to adjust layers");
  ASSERT_NE(win, nullptr);
  EXPECT_EQ(windows_titled("How to adjust layers"), 2);
  EXPECT_EQ(win->findChild<QLabel*>()->pixmap().size(), QSize(1200, 800));
  // The picture is 1200 by 800, and a border of 10 pixels on each side makes 1220 by 820.
  EXPECT_EQ(win->size(), QSize(1220, 820));
  EXPECT_EQ(win->pos(), centred_position(win->screen()->geometry().size(), {1220, 820}));
  send_close(win);
  // Unlike the bare dialog, this window obeys its close box, and at once.
  EXPECT_FALSE(window_exists(win));
}

TEST_F(Dialogs, DiagramRefusesDuringARun) {
  write_png(log.dir(), "vireola_diagram.png", {100, 100});
  app_state().processing = true;
  // No callback is armed, so show_about must return without opening its box; a box would wait here
  // for an answer that never comes.
  show_diagram();
  show_about();
  EXPECT_EQ(windows_titled("How to adjust layers"), 0);
  EXPECT_EQ(windows_titled("About Vireola"), 0);
}

TEST_F(Dialogs, MissingDiagramShowsTheErrorBox) {
  QString message;
  when_shown("Error", [&](QWidget* box) {
    message = box->findChild<QLabel*>()->text();
    button(box, "OK")->click();
  });
  show_diagram();
  // The message gives the file name without its folder.
  EXPECT_EQ(message, "Diagram file not found:\nvireola_diagram.png");
  EXPECT_EQ(windows_titled("How to adjust layers"), 0);
}

TEST_F(Dialogs, GarbageDiagramShowsTheRedErrorText) {
  write_garbage(log.dir(), "vireola_diagram.png");
  show_diagram();
  QWidget* win = window_titled("How to adjust layers");
  ASSERT_NE(win, nullptr);
  auto* label = win->findChild<QLabel*>();
  ASSERT_NE(label, nullptr);
  EXPECT_TRUE(label->text().startsWith("Error loading diagram:\n")) << label->text().toStdString();
  EXPECT_TRUE(label->styleSheet().contains("#ff6b6b"));
  // With no picture to measure, the position is that of a window of 300 by 100.
  EXPECT_EQ(win->pos(), centred_position(win->screen()->geometry().size(), {300, 100}));
}

TEST_F(Dialogs, AboutBoxShowsTheLogoAndWaitsUntilGone) {
  write_png(log.dir(), "vireola_logo.png", {500, 333});
  bool checked = false;
  when_shown("About Vireola", [&](QWidget* box) {
    QSize logo;
    QString text;
    for (auto* l : box->findChildren<QLabel*>()) {
      // A label with text has a null pixmap, which tells the logo from the text without relying on
      // their order.
      if (!l->pixmap().isNull())
        logo = l->pixmap().size();
      else
        text = l->text();
    }
    // The width of 500 becomes 120, and 333 * 120 / 500 = 79.92 is cut to 79.
    EXPECT_EQ(logo, QSize(120, 79));
    EXPECT_TRUE(text.startsWith("Vireola 1.0\n"));
    EXPECT_TRUE(text.contains(QString("Contact: ") + SUPPORT_ADDRESS));
    checked = true;
    send_close(box);  // the close box acts like "OK"
  });
  show_about();
  EXPECT_TRUE(checked);
  EXPECT_EQ(windows_titled("About Vireola"), 0);
  EXPECT_FALSE(log.has("Failed to load logo"));
}

TEST_F(Dialogs, AboutBoxTakesTheInputOfOtherWindowsUntilItCloses) {
  QWidget other;
  auto* select = new QPushButton("Select file", &other);
  other.show();
  int clicks = 0;
  QObject::connect(select, &QPushButton::clicked, [&] { ++clicks; });
  // Mouse events pass through event filters on their way to the button. QPushButton::click() would
  // bypass them and count even while the input is taken.
  auto click = [select] {
    QPointF at(5, 5);
    QMouseEvent press(QEvent::MouseButtonPress, at, select->mapToGlobal(at), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, at, select->mapToGlobal(at), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(select, &press);
    QApplication::sendEvent(select, &release);
  };
  // Starting at -1 tells a callback that never ran from one that counted no clicks.
  int clicks_while_open = -1;
  when_shown("About Vireola", [&](QWidget* box) {
    click();
    clicks_while_open = clicks;
    button(box, "OK")->click();
    click();  // "OK" lets go of the input at once, before the box disappears
  });
  show_about();
  EXPECT_EQ(clicks_while_open, 0);
  // Of the two clicks sent, the one before "OK" is swallowed and the one after it counts.
  EXPECT_EQ(clicks, 1);
}

TEST_F(Dialogs, AboutBoxWithGarbageLogoWarnsAndOpensWithoutIt) {
  write_garbage(log.dir(), "vireola_logo.png");
  // A start of -1 makes the test fail if the box never appeared, which a start of 0 would hide.
  int pictures = -1;
  when_shown("About Vireola", [&](QWidget* box) {
    pictures = 0;
    for (auto* l : box->findChildren<QLabel*>()) pictures += !l->pixmap().isNull();
    button(box, "OK")->click();
  });
  show_about();
  EXPECT_EQ(pictures, 0);
  EXPECT_TRUE(log.has(" - WARNING - Failed to load logo: "));
}

// The year is an argument, so the expected text does not depend on the day the test runs, and no
// window or fixture is needed.
TEST(AboutText, YearSpanFollowsTheClock) {
  QString t = about_text(2030);
  QStringList lines = t.split('\n');
  ASSERT_EQ(lines.size(), 6);
  EXPECT_EQ(lines[0], "Vireola 1.0");
  EXPECT_TRUE(lines[1].endsWith("-2030"));
  EXPECT_EQ(lines[2], "");
  EXPECT_TRUE(lines[5].startsWith("Uses dcraw by "));
}

}  // namespace
}  // namespace vireola::dialogs
