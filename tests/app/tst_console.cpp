#include <QClipboard>
#include <QKeyEvent>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include "app_fixture.h"

namespace vireola::app {
namespace {

using testing::AppWindow;
using testing::on_worker;
using testing::pump_until;

TEST(BlockEdit, OnlyCopyAndSelectAllPass) {
  struct Case {
    Qt::KeyboardModifiers mods;
    int key;
    KeyVerdict verdict;
  };
  const Case cases[] = {
      {Qt::ControlModifier, Qt::Key_C, KeyVerdict::Pass},
      {Qt::ControlModifier, Qt::Key_A, KeyVerdict::Pass},
      {Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_C, KeyVerdict::Pass},
      {Qt::ControlModifier | Qt::AltModifier, Qt::Key_A, KeyVerdict::Pass},
      {Qt::NoModifier, Qt::Key_C, KeyVerdict::Break},
      {Qt::ShiftModifier, Qt::Key_A, KeyVerdict::Break},
      {Qt::ControlModifier, Qt::Key_V, KeyVerdict::Break},
      {Qt::ControlModifier, Qt::Key_X, KeyVerdict::Break},
      {Qt::NoModifier, Qt::Key_Return, KeyVerdict::Break},
      {Qt::NoModifier, Qt::Key_Backspace, KeyVerdict::Break},
      {Qt::NoModifier, Qt::Key_Delete, KeyVerdict::Break},
      {Qt::NoModifier, Qt::Key_Tab, KeyVerdict::Break},
      {Qt::NoModifier, Qt::Key_Left, KeyVerdict::Break},
      {Qt::ControlModifier, Qt::Key_End, KeyVerdict::Break},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(block_edit(c.mods, c.key), c.verdict) << c.key << " mods " << c.mods.toInt();
  }
}

TEST_F(AppWindow, ProgressLinesAreReplacedOnlyWhileConsecutive) {
  log_progress(3);
  log_progress(6);
  EXPECT_EQ(lines(), (QStringList{"Progress: 6%", ""}));
  log("x");
  log_progress(10);
  log_warning("y");
  log_progress(20);
  EXPECT_EQ(lines(), (QStringList{"Progress: 6%", "x", "Progress: 10%", "y", "Progress: 20%", ""}));
  std::string r = records();
  EXPECT_NE(r.find(" - INFO - Progress: 3%\n"), std::string::npos) << r;
  EXPECT_NE(r.find(" - INFO - Progress: 6%\n"), std::string::npos) << r;
  EXPECT_NE(r.find(" - WARNING - y\n"), std::string::npos) << r;
}

TEST_F(AppWindow, WarningLinesAreRed) {
  log("plain");
  log_warning("careful");
  QTextDocument* doc = window->text_area()->document();
  auto colour_at = [&](int block) {
    QTextCursor c(doc->findBlockByNumber(block));
    c.movePosition(QTextCursor::Right);
    return c.charFormat().foreground().color();
  };
  EXPECT_EQ(colour_at(1), QColor("#ff5555"));
  EXPECT_NE(colour_at(0), QColor("#ff5555"));
}

TEST_F(AppWindow, LinkLineIsAlwaysLastWithOneCopy) {
  const QString link = "Vireola 1.0 - About  |  How to adjust layers";
  log("Vireola 1.0");
  log("hint");
  log_about_link();
  EXPECT_EQ(lines(), (QStringList{"Vireola 1.0", "hint", "", link, ""}));
  log_about_link();
  EXPECT_EQ(lines(), (QStringList{"Vireola 1.0", "hint", "", "", link, ""}));
  log("a");
  log_about_link();
  EXPECT_EQ(lines(), (QStringList{"Vireola 1.0", "hint", "", "", "a", "", link, ""}));
  EXPECT_EQ(records().find("About"), std::string::npos);  // the link line is not recorded
}

// A run ends with its link line and then shows the finishing buttons, which take height from
// the console: its last line stays in view all the same.
TEST_F(AppWindow, TheEndOfTheConsoleStaysInViewAfterARun) {
  ConsoleView* view = window->text_area();
  QScrollBar* bar = view->verticalScrollBar();
  const auto last_line_shown = [&] {
    const QTextBlock line = view->document()->lastBlock().previous();
    QTextCursor at(line);
    at.movePosition(QTextCursor::EndOfBlock);
    return view->viewport()->rect().contains(view->cursorRect(at));
  };
  for (int i = 0; i < 200; ++i) log("line " + std::to_string(i));
  log("\nDone in 1.00s - Source: 1.0MB");
  log_about_link();
  for (auto show : {&shell::Shell::show_sat_mask_btn, &shell::Shell::show_local_contrast_btn,
                    &shell::Shell::show_export_btn}) {
    (shell::current()->*show)();
  }
  ASSERT_TRUE(pump_until([&] { return bar->maximum() > 0; }));
  for (int i = 0; i < 10; ++i) QCoreApplication::processEvents();
  EXPECT_EQ(bar->value(), bar->maximum());
  EXPECT_TRUE(last_line_shown());
  EXPECT_TRUE(lines().at(lines().size() - 2).endsWith("How to adjust layers"));

  // The user's own scrolling is left alone until the next line.
  const int away = bar->maximum() - 1;  // one step short of the end is away from it
  bar->setValue(away);
  window->resize(window->width(), window->height() - 40);
  for (int i = 0; i < 10; ++i) QCoreApplication::processEvents();
  EXPECT_EQ(bar->value(), away);
  log("next");
  EXPECT_EQ(bar->value(), bar->maximum());
  EXPECT_TRUE(last_line_shown());
}

TEST_F(AppWindow, OnlyTheTwoLinkTextsAreLinks) {
  log_about_link();
  ConsoleView* view = window->text_area();
  QTextBlock line = view->document()->lastBlock().previous();
  QString hrefs;
  for (auto it = line.begin(); !it.atEnd(); ++it) {
    QTextFragment f = it.fragment();
    if (f.charFormat().isAnchor()) {
      hrefs += f.charFormat().anchorHref() + "=" + f.text() + ";";
      EXPECT_TRUE(f.charFormat().fontUnderline());
      EXPECT_EQ(f.charFormat().foreground().color(), QColor("#888888"));
    }
  }
  EXPECT_EQ(hrefs, "about=Vireola 1.0 - About;diagram=How to adjust layers;");
}

TEST_F(AppWindow, ClickingALinkOpensItsTarget) {
  int about = 0, diagram = 0;
  ConsoleView* view = window->text_area();
  view->set_link_targets([&] { ++about; }, [&] { ++diagram; });
  log_about_link();
  QCoreApplication::processEvents();
  QTextBlock line = view->document()->lastBlock().previous();
  auto point_at = [&](int column) {
    QTextCursor c(line);
    c.setPosition(line.position() + column);
    return view->cursorRect(c).center() + QPoint(2, 0);
  };
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, point_at(3));
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, point_at(21));  // the separator
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, point_at(27));
  EXPECT_TRUE(pump_until([&] { return about == 1 && diagram == 1; }));
  QTest::mouseMove(view->viewport(), point_at(27));
  EXPECT_EQ(view->viewport()->cursor().shape(), Qt::PointingHandCursor);
  QTest::mouseMove(view->viewport(), point_at(21));
  EXPECT_EQ(view->viewport()->cursor().shape(), Qt::IBeamCursor);
}

TEST_F(AppWindow, KeysCannotChangeTheText) {
  log("keep me");
  ConsoleView* view = window->text_area();
  QString before = view->toPlainText();
  QTest::keyClicks(view, "abc");
  QTest::keyClick(view, Qt::Key_Backspace);
  QTest::keyClick(view, Qt::Key_Return);
  QTest::keyClick(view, Qt::Key_V, Qt::ControlModifier);
  QTest::keyClick(view, Qt::Key_X, Qt::ControlModifier);
  EXPECT_EQ(view->toPlainText(), before);
  QTest::keyClick(view, Qt::Key_A, Qt::ControlModifier);
  EXPECT_EQ(view->textCursor().selectedText(), "keep me\u2029");
  for (auto mods :
       {Qt::KeyboardModifiers(Qt::ControlModifier), Qt::ControlModifier | Qt::ShiftModifier}) {
    QApplication::clipboard()->clear();
    QTest::keyClick(view, Qt::Key_C, mods);
    EXPECT_EQ(QApplication::clipboard()->text(), "keep me\n");
  }
}

TEST_F(AppWindow, TabNeitherTypesNorLeavesTheConsole) {
  ConsoleView* view = window->text_area();
  window->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window.data()));
  view->setFocus();
  ASSERT_TRUE(view->hasFocus());
  for (auto mods :
       {Qt::KeyboardModifiers(Qt::NoModifier), Qt::KeyboardModifiers(Qt::ShiftModifier)}) {
    QTest::keyClick(view, Qt::Key_Tab, mods);
    EXPECT_TRUE(view->hasFocus()) << mods.toInt();
  }
  EXPECT_EQ(view->toPlainText(), "");
}

TEST_F(AppWindow, WorkerLineIsShownBeforeTheCallReturns) {
  on_worker([&] {
    log("from a worker");
    log_progress(40);
    log_about_link();
    QStringList seen = _ui_call([&] { return lines(); });
    EXPECT_EQ(seen, (QStringList{"from a worker", "Progress: 40%", "",
                                 "Vireola 1.0 - About  |  How to adjust layers", ""}));
  });
  EXPECT_NE(records().find(" - INFO - from a worker\n"), std::string::npos);
}

TEST_F(AppWindow, ConsoleAfterTheWindowIsGoneOnlyWritesTheRecord) {
  delete window.data();
  on_worker([] {
    log("late line");
    log_warning("late warning");
    log_about_link();
  });
  std::string r = records();
  EXPECT_NE(r.find(" - INFO - late line\n"), std::string::npos) << r;
  EXPECT_NE(r.find(" - WARNING - late warning\n"), std::string::npos) << r;
}

}  // namespace
}  // namespace vireola::app
