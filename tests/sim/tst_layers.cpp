// Layer edits through scripts and the "Dlt " event, colour samplers placed by scripts and by a
// user's hand, and the view commands.
#include <gtest/gtest.h>

#include "sim/editor.h"
#include "sim/sim_application.h"
#include "sim/sim_fixture.h"
#include "sim/test_images.h"

namespace vireola::sim {
namespace {

using photoshop::ComError;

class SimLayers : public testing::SimTest {
 protected:
  void SetUp() override {
    SimTest::SetUp();
    doc = open_test_document("scan.tif", 30, 20, 16, [](int x, int) {
      return std::array<std::uint16_t, 3>{std::uint16_t(x * 1000), 0, 0};
    });
  }
  std::vector<std::string> layers() { return Editor::instance().layer_names(doc); }
  std::string active() { return Editor::instance().document_info(doc).active_layer; }

  int doc = 0;
};

constexpr const char* DELETE_TARGET =
    "var r=new ActionReference(); r.putEnumerated(charIDToTypeID('Lyr '),"
    "charIDToTypeID('Ordn'), charIDToTypeID('Trgt')); var d=new ActionDescriptor();"
    "d.putReference(charIDToTypeID('null'), r);"
    "executeAction(charIDToTypeID('Dlt '), d, DialogModes.NO);";

TEST_F(SimLayers, AddNameChooseHideAndRemove) {
  EXPECT_EQ(run("var d=app.activeDocument; d.artLayers.add().name + ',' + d.artLayers.add().name"),
            "Layer 1,Layer 2");
  EXPECT_EQ(layers(), (std::vector<std::string>{"Layer 2", "Layer 1", "Background"}));
  EXPECT_EQ(active(), "Layer 2");

  struct Step {
    const char* script;
    std::vector<std::string> layers;
    const char* active;
  } steps[] = {
      // A new layer goes directly above the active one.
      {"var d=app.activeDocument; d.activeLayer=d.artLayers.getByName('Background');"
       "d.artLayers.add().name='T0';",
       {"Layer 2", "Layer 1", "T0", "Background"},
       "T0"},
      {"app.activeDocument.artLayers.getByName('Layer 1').remove()",
       {"Layer 2", "T0", "Background"},
       "T0"},
      // Deleting the target: the layer below becomes active.
      {"var d=app.activeDocument; d.activeLayer=d.artLayers.getByName('Layer 2');", {}, "Layer 2"},
      {DELETE_TARGET, {"T0", "Background"}, "T0"},
      {DELETE_TARGET, {"Background"}, "Background"},
  };
  for (const auto& s : steps) {
    run(s.script);
    if (!s.layers.empty()) EXPECT_EQ(layers(), s.layers) << s.script;
    EXPECT_EQ(active(), s.active) << s.script;
  }
  EXPECT_EQ(run("app.activeDocument.activeLayer.name"), "Background");
  EXPECT_EQ(failure(DELETE_TARGET).rfind("Error 8800", 0), 0u);
  EXPECT_EQ(failure("app.activeDocument.artLayers[0].remove()").rfind("Error 8800", 0), 0u);

  // Deleting the lowest layer makes the one above it active.
  run("var d=app.activeDocument; d.artLayers.add().name='A'; d.activeLayer=d.artLayers[1];");
  EXPECT_EQ(active(), "Background");
  run(DELETE_TARGET);
  EXPECT_EQ(layers(), (std::vector<std::string>{"A"}));
  EXPECT_EQ(active(), "A");
}

TEST_F(SimLayers, VisibilityAndBackgroundRename) {
  EXPECT_EQ(run("var l=app.activeDocument.artLayers[0]; l.isBackgroundLayer+','+l.visible"),
            "true,true");
  run("var d=app.activeDocument; var l=d.artLayers.add(); l.name='COLOR'; l.visible=false;");
  EXPECT_EQ(run("app.activeDocument.artLayers.getByName('COLOR').visible"), "false");
  // The hidden layer does not show: the composite is the background.
  EXPECT_EQ(Editor::instance().composite_pixel(doc, 7, 3), (std::array<int, 3>{7000, 0, 0}));
  run("app.activeDocument.artLayers.getByName('Background').name='Base'");
  EXPECT_EQ(run("app.activeDocument.artLayers.getByName('Base').isBackgroundLayer"), "false");
  EXPECT_EQ(failure("app.activeDocument.activeLayer = 3").rfind("Error 1220", 0), 0u);
}

TEST_F(SimLayers, ColourSamplersFromScriptsAndClicks) {
  const std::string read_samplers =
      "var s=app.activeDocument.colorSamplers, r=[];"
      "for(var i=0;i<s.length;i++){r.push(Math.round(s[i].position[0].as('px'))+','+"
      "Math.round(s[i].position[1].as('px')));} r.join(';');";
  EXPECT_EQ(run(read_samplers), "");
  run("var s=app.activeDocument.colorSamplers; s.add([3,4]); s.add([UnitValue(10.5,'px'),2.49]);");
  EXPECT_TRUE(Editor::instance().place_color_sampler(doc, 29, 19));
  EXPECT_EQ(run(read_samplers), "3,4;11,2;29,19");
  EXPECT_EQ(Editor::instance().document_info(doc).color_samplers,
            (std::vector<std::array<double, 2>>{{3, 4}, {10.5, 2.49}, {29, 19}}));
  EXPECT_EQ(run("app.activeDocument.colorSamplers[1].position[0].typename"), "UnitValue");

  // The program's clearing loop removes the first one until none is left.
  run("var d=app.activeDocument; d.colorSamplers[0].remove();");
  EXPECT_EQ(run(read_samplers), "11,2;29,19");
  EXPECT_TRUE(Editor::instance().remove_color_sampler(doc, 1));
  EXPECT_FALSE(Editor::instance().remove_color_sampler(doc, 1));
  run("var d=app.activeDocument; while(d.colorSamplers.length>0) d.colorSamplers[0].remove();");
  EXPECT_EQ(run("app.activeDocument.colorSamplers.length"), "0");

  // At most ten, each inside the document.
  for (int i = 0; i < 10; ++i) EXPECT_TRUE(Editor::instance().place_color_sampler(doc, i, i));
  EXPECT_FALSE(Editor::instance().place_color_sampler(doc, 12, 12));
  EXPECT_EQ(failure("app.activeDocument.colorSamplers.add([1,1])").rfind("Error 8800", 0), 0u);
  run("app.activeDocument.colorSamplers.removeAll()");
  EXPECT_FALSE(Editor::instance().place_color_sampler(doc, 30, 5));
  EXPECT_FALSE(Editor::instance().place_color_sampler(doc, -1, 5));
  EXPECT_EQ(failure("app.activeDocument.colorSamplers.add([5,20])").rfind("Error 8800", 0), 0u);
  EXPECT_EQ(run("app.activeDocument.colorSamplers.length"), "0");
}

TEST_F(SimLayers, ColourSamplersAtTheDocumentsEdge) {
  // The document is 30 x 20 pixels: x = 30 and y = 20 lie just outside it, by script or by hand.
  const struct {
    int x, y;
    bool inside;
  } cases[] = {{29, 19, true}, {0, 0, true}, {30, 5, false}, {5, 20, false}, {30, 20, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.x << ", " << c.y);
    const std::string add = "app.activeDocument.colorSamplers.add([" + std::to_string(c.x) + "," +
                            std::to_string(c.y) + "]); app.activeDocument.colorSamplers.length";
    if (c.inside) {
      EXPECT_EQ(run(add), "1");
    } else {
      EXPECT_EQ(failure(add).rfind("Error 8800", 0), 0u);
    }
    EXPECT_EQ(Editor::instance().place_color_sampler(doc, c.x, c.y), c.inside);
    EXPECT_EQ(Editor::instance().document_info(doc).color_samplers.size(), c.inside ? 2u : 0u);
    run("app.activeDocument.colorSamplers.removeAll()");
  }
  // Just short of the edge a fraction is still inside.
  EXPECT_EQ(run("app.activeDocument.colorSamplers.add([29.75, 19.75]);"
                "app.activeDocument.colorSamplers.length"),
            "1");
}

TEST_F(SimLayers, ScriptedMarqueeAndViewCommands) {
  Editor::instance().select_rectangle(doc, 12, 3, 20, 9);
  EXPECT_EQ(Editor::instance().document_info(doc).selection, (std::array<int, 4>{12, 3, 20, 9}));
  EXPECT_EQ(run("var b=app.activeDocument.selection.bounds; b.join(',')"), "12 px,3 px,20 px,9 px");
  Editor::instance().select_rectangle(doc, 5, 5, 5, 9);  // no width: a click, which deselects
  EXPECT_FALSE(Editor::instance().document_info(doc).selection);

  EXPECT_EQ(run("app.runMenuItem(app.stringIDToTypeID('fitOnScreen'))"), "");
  EXPECT_EQ(failure("app.runMenuItem(stringIDToTypeID('noSuchMenu'))").rfind("Error 8800", 0), 0u);
  EXPECT_EQ(failure("app.runMenuItem('fitOnScreen')").rfind("Error 1220", 0), 0u);
  app->do_javascript("app.activeDocument.close(SaveOptions.DONOTSAVECHANGES)");
  EXPECT_EQ(failure("app.runMenuItem(stringIDToTypeID('fitOnScreen'))").rfind("Error 8800", 0), 0u);
  // The palettes toggle with no document open too.
  EXPECT_NO_THROW(app->do_javascript("app.togglePalettes()"));
  EXPECT_FALSE(Editor::instance().palettes_visible());
}

TEST_F(SimLayers, DocumentSizeAndResolution) {
  EXPECT_EQ(run("var d=app.activeDocument; d.width.as('px')+','+d.height.as('px')+','+"
                "d.resolution"),
            "30,20,240");
}

}  // namespace
}  // namespace vireola::sim
