// The editor window follows the editor: a tab per open document showing its composite.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "photoshop/documents.h"
#include "sim/sim_application.h"
#include "sim/test_images.h"
#include "sim/window/editor_window.h"
#include "support/pump.h"

namespace vireola::sim {
namespace {

using vireola::testing::pump_until;

TEST(SimWindow, ShowsEachOpenDocumentAndFollowsChanges) {
  Editor::instance().restart();
  QTemporaryDir dir;
  auto red = std::filesystem::path(dir.path().toStdString()) / "red.tif";
  auto blue = std::filesystem::path(dir.path().toStdString()) / "blue.tif";
  testing::write_tiff(red, 40, 20, 16, [](int, int) {
    return std::array<std::uint16_t, 3>{65535, 0, 0};
  });
  testing::write_tiff(blue, 10, 30, 8, [](int, int) {
    return std::array<std::uint16_t, 3>{0, 0, 65535};
  });

  EditorWindow* window = start_editor_window();
  ASSERT_TRUE(window);
  EXPECT_EQ(start_editor_window(), window);
  // dispatch() now reaches the simulated editor.
  auto app = photoshop::dispatch();
  app->open(red);
  int red_id = Editor::instance().documents().back().id;
  int blue_id = Editor::instance().open_document(blue);

  ASSERT_TRUE(pump_until([&] { return window->shown_documents().size() == 2; }));
  EXPECT_EQ(window->shown_documents(), (QList<int>{red_id, blue_id}));
  EXPECT_EQ(window->current_document(), blue_id);
  QImage shown = window->shown_image(red_id);
  EXPECT_EQ(shown.size(), QSize(40, 20));
  EXPECT_EQ(shown.pixelColor(20, 10), QColor(255, 0, 0));
  EXPECT_EQ(window->shown_image(blue_id).pixelColor(5, 5), QColor(0, 0, 255));
  EXPECT_EQ(window->status_text(), "blue.tif: 10 x 30 px, 8 bits");

  app->do_javascript(photoshop::close_doc_jsx(blue_id) + "app.togglePalettes();");
  ASSERT_TRUE(pump_until([&] { return window->shown_documents().size() == 1; }));
  EXPECT_EQ(window->current_document(), red_id);
  EXPECT_TRUE(pump_until([&] { return window->status_text().contains("Palettes hidden"); }));

  app->do_javascript(photoshop::close_doc_jsx(red_id));
  ASSERT_TRUE(pump_until([&] { return window->shown_documents().empty(); }));
  EXPECT_TRUE(window->status_text().contains("No document open"));
  Editor::instance().restart();
}

}  // namespace
}  // namespace vireola::sim
