// Start-up steps that need a window: the greeting and the window placement.
#include <QImage>
#include <QScreen>
#include <QScrollBar>
#include <fstream>

#include "app/startup.h"
#include "app_fixture.h"
#include "core/errors.h"

namespace vireola::app {
namespace {

using testing::AppWindow;

TEST_F(AppWindow, GreetingLeavesFourLines) {
  write_greeting();
  // Five entries for four lines, as the final newline leaves an empty one.
  EXPECT_EQ(lines(), (QStringList{"Vireola 1.0",
                                  "For faster processing, enable your PC's \"Turbo\" mode if "
                                  "available.",
                                  "", "Vireola 1.0 - About  |  How to adjust layers", ""}));
}

TEST_F(AppWindow, ConsoleKeepsItsEndInView) {
  for (int i = 0; i < 80; ++i) log("line " + std::to_string(i));
  QScrollBar* bar = window->text_area()->verticalScrollBar();
  // Without something to scroll, the next check would hold trivially as 0 == 0.
  EXPECT_GT(bar->maximum(), 0);
  EXPECT_EQ(bar->value(), bar->maximum());
}

TEST_F(AppWindow, PlacedBesideTheDiagramOnlyWhenItOpens) {
  const auto& diagram = app_paths().diagram_path;
  const int h = QGuiApplication::primaryScreen()->geometry().height();
  // Differs from the computed place in both coordinates, so an unwanted move cannot go unnoticed.
  const QPoint start(7, 9);

  window->move(start);
  place_window(*window);  // no picture: left alone
  EXPECT_EQ(window->pos(), start);

  { std::ofstream(diagram) << "garbage"; }
  place_window(*window);  // not a picture: left alone, quietly
  EXPECT_EQ(window->pos(), start);

  // Overwrites the garbage with a real picture at the same path, so only the content changes
  // between the two calls.
  QImage(40, 30, QImage::Format_RGB32).save(QString::fromStdString(diagram.string()), "PNG");
  place_window(*window);
  // x is fixed, while y depends on the height of the screen the test runs on.
  EXPECT_EQ(window->pos(), QPoint(50, main_window_position(h).y()));
  EXPECT_EQ(window->size(), QSize(380, 350));
}

TEST_F(AppWindow, IconIsSetWhenThereAndAGarbageOneFailsStartUp) {
  const auto& ico = app_paths().ico_path;
  // A missing icon is accepted, but one that is there and unreadable throws, unlike the diagram,
  // where place_window passes over garbage.
  set_root_icon(*window);  // no file: nothing to do
  EXPECT_TRUE(window->windowIcon().isNull());

  { std::ofstream(ico) << "garbage"; }
  EXPECT_THROW(set_root_icon(*window), Error);

  // The same path now holds a valid icon, so a failed attempt must not keep a later one from
  // working.
  QImage(32, 32, QImage::Format_ARGB32).save(QString::fromStdString(ico.string()), "ICO");
  set_root_icon(*window);
  EXPECT_FALSE(window->windowIcon().isNull());
}

}  // namespace
}  // namespace vireola::app
