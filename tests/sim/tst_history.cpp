// History states that really restore the document without copying its pixels, and crop.
#include <gtest/gtest.h>

#include "sim/editor.h"
#include "sim/model/history.h"
#include "sim/model/layer_edits.h"
#include "sim/model/script_error.h"
#include "sim/model/selection.h"
#include "sim/sim_application.h"
#include "sim/sim_fixture.h"
#include "sim/test_images.h"

namespace vireola::sim {
namespace {

using photoshop::ComError;

TEST(SimHistoryModel, StatesShareUnchangedPixelsAndRestoreChangedOnes) {
  Document doc;
  doc.width = 64;
  doc.height = 32;
  doc.bits = 16;
  Layer bg;
  bg.id = doc.next_layer_id++;
  bg.name = "Background";
  bg.kind = LayerKind::Background;
  bg.pixels = std::make_shared<const Raster>(64, 32);
  doc.active_layer_id = bg.id;
  doc.layers.push_back(bg);

  const int first = current_history_state(doc, 50);
  EXPECT_EQ(current_history_state(doc, 50), first);  // nothing changed: the same state
  const Raster* before = doc.layers[0].pixels.get();
  add_pixel_layer(doc);
  select_all(doc);
  fill_selection(doc, {255, 0, 0});
  const int second = current_history_state(doc, 50);
  ASSERT_NE(second, first);
  // Both states and the document hold the background's one buffer.
  EXPECT_EQ(doc.history->states[0].snapshot->layers[0].pixels.get(), before);
  EXPECT_EQ(doc.history->states[1].snapshot->layers[0].pixels.get(), before);
  EXPECT_EQ(doc.layers[0].pixels.get(), before);

  restore_history_state(doc, first);
  EXPECT_EQ(doc.layers.size(), 1u);
  EXPECT_FALSE(doc.selection);
  EXPECT_EQ(current_history_state(doc, 50), first);
  restore_history_state(doc, second);
  EXPECT_EQ(doc.layers.size(), 2u);
  EXPECT_TRUE(doc.selection);
  // Stepping back and changing drops the states after the one stepped back to.
  restore_history_state(doc, first);
  deselect(doc);
  EXPECT_NE(current_history_state(doc, 50), second);
  EXPECT_THROW(restore_history_state(doc, second), ScriptError);
  // The oldest go beyond the limit.
  for (int i = 0; i < 5; ++i) {
    add_pixel_layer(doc);
    current_history_state(doc, 3);
  }
  EXPECT_EQ(doc.history->states.size(), 3u);
  EXPECT_THROW(restore_history_state(doc, first), ScriptError);
}

class SimHistoryScripts : public testing::SimTest {
 protected:
  void SetUp() override {
    SimTest::SetUp();
    doc = open_test_document("scan.tif", 40, 30, 16, [](int x, int y) {
      return std::array<std::uint16_t, 3>{std::uint16_t(x * 1000), std::uint16_t(y * 1000), 7};
    });
  }

  int doc = 0;
};

TEST_F(SimHistoryScripts, CropCutsLayersChannelsAndSamplers) {
  run("var d=app.activeDocument; d.selection.select([[10,10],[20,10],[20,20],[10,20]]);"
      "var ch=d.channels.add(); ch.name='Image Zone'; d.selection.store(ch);"
      "d.colorSamplers.add([12,11]); d.colorSamplers.add([2,2]);"
      // On the top-left edge, on the last pixel, one past the right edge, one past the bottom.
      "d.colorSamplers.add([8,5]); d.colorSamplers.add([29,24]);"
      "d.colorSamplers.add([30,10]); d.colorSamplers.add([10,25]);"
      "d.crop([UnitValue(8,'px'), 5, 30, 25]);");
  auto info = Editor::instance().document_info(doc);
  EXPECT_EQ(info.width, 22);
  EXPECT_EQ(info.height, 20);
  EXPECT_FALSE(info.selection);
  EXPECT_EQ(info.color_samplers, (std::vector<std::array<double, 2>>{{4, 6}, {0, 0}, {21, 19}}));
  // The picture moved with the crop: new (0, 0) was (8, 5).
  EXPECT_EQ(Editor::instance().composite_pixel(doc, 0, 0), (std::array<int, 3>{8000, 5000, 7}));
  EXPECT_EQ(run("var d=app.activeDocument; d.selection.load(d.channels.getByName('Image Zone'));"
                "d.selection.bounds.join(',')"),
            "2 px,5 px,12 px,15 px");
  struct Case {
    const char* script;
    const char* error;
  } refused[] = {
      {"app.activeDocument.crop([0, 0, 23, 10])", "Error 8800"},
      {"app.activeDocument.crop([-1, 0, 5, 10])", "Error 8800"},
      {"app.activeDocument.crop([5, 5, 5, 10])", "Error 8800"},
      {"app.activeDocument.crop([0, 0, 5])", "Error 1220"},
      {"app.activeDocument.crop([0, 0, 5, 5], 45)", "Error 8800"},
  };
  for (const auto& c : refused) EXPECT_EQ(failure(c.script).rfind(c.error, 0), 0u) << c.script;
}

TEST_F(SimHistoryScripts, RememberedStateUndoesEverythingAfterIt) {
  run("var d=app.activeDocument; d.selection.select([[4,4],[14,4],[14,14],[4,14]]);");
  EXPECT_EQ(run("var d=app.activeDocument; var s=d.activeHistoryState;"
                "var again=d.activeHistoryState; s.name==again.name"),
            "true");
  // What the zone export does, and then some: all undone by assigning the state back.
  run("var d=app.activeDocument; var state=d.activeHistoryState;"
      "var b=d.selection.bounds; d.crop([b[0], b[1], b[2], b[3]]);"
      "d.artLayers.add().name='T9'; d.channels.add(); d.colorSamplers.add([1,1]);"
      "d.selection.selectAll();"
      "d.activeHistoryState = state;");
  auto info = Editor::instance().document_info(doc);
  EXPECT_EQ(info.width, 40);
  EXPECT_EQ(info.height, 30);
  EXPECT_EQ(info.layer_names, (std::vector<std::string>{"Background"}));
  EXPECT_EQ(info.selection, (std::array<int, 4>{4, 4, 14, 14}));
  EXPECT_TRUE(info.channels.empty());
  EXPECT_TRUE(info.color_samplers.empty());
  EXPECT_EQ(Editor::instance().composite_pixel(doc, 39, 29), (std::array<int, 3>{39000, 29000, 7}));
  EXPECT_EQ(info.name, "scan.tif");
  EXPECT_EQ(failure("app.activeDocument.activeHistoryState = 1").rfind("Error 1220", 0), 0u);
}

}  // namespace
}  // namespace vireola::sim
