// The layer mask of the active layer: testing for one, making a reveal-all mask, targeting the
// mask or the composite, and selecting a layer by name.
#include <gtest/gtest.h>

#include "sim/editor.h"
#include "sim/sim_application.h"
#include "sim/sim_fixture.h"
#include "sim/test_images.h"

namespace vireola::sim {
namespace {

using photoshop::ComError;

// A new pixel layer above the active layer (it has no mask yet; adjustment layers always have
// one).
constexpr const char* MAKE_LAYER = "app.activeDocument.artLayers.add();";

constexpr const char* HAS_MASK = R"js(
var r = new ActionReference();
r.putEnumerated(charIDToTypeID("Chnl"), charIDToTypeID("Chnl"), charIDToTypeID("Msk "));
var answer;
try { answer = executeActionGet(r).getString(charIDToTypeID("ChnN")); } catch (e) { answer = "NO " + e.number; }
answer;
)js";

// The mask made as the saturation mask sends it (an object holding both enumerations) or as
// Photoshop records it (a reference, "Usng" beside it).
constexpr const char* MAKE_MASK_OBJECT = R"js(
var mk = new ActionDescriptor();
mk.putClass(charIDToTypeID("Nw  "), charIDToTypeID("Chnl"));
var at = new ActionDescriptor();
at.putEnumerated(charIDToTypeID("At  "), charIDToTypeID("At  "), charIDToTypeID("Msk "));
at.putEnumerated(charIDToTypeID("Usng"), charIDToTypeID("UsrM"), charIDToTypeID("RvlA"));
mk.putObject(charIDToTypeID("At  "), charIDToTypeID("Chnl"), at);
executeAction(charIDToTypeID("Mk  "), mk, DialogModes.NO);
)js";
constexpr const char* MAKE_MASK_REFERENCE = R"js(
var mk = new ActionDescriptor();
mk.putClass(charIDToTypeID("Nw  "), charIDToTypeID("Chnl"));
var at = new ActionReference();
at.putEnumerated(charIDToTypeID("Chnl"), charIDToTypeID("Chnl"), charIDToTypeID("Msk "));
mk.putReference(charIDToTypeID("At  "), at);
mk.putEnumerated(charIDToTypeID("Usng"), charIDToTypeID("UsrM"), charIDToTypeID("RvlA"));
executeAction(charIDToTypeID("Mk  "), mk, DialogModes.NO);
)js";

std::string select_channel(const char* channel) {
  return std::string(R"js(
var r = new ActionReference();
r.putEnumerated(charIDToTypeID("Chnl"), charIDToTypeID("Chnl"), charIDToTypeID(")js") +
         channel + R"js("));
var d = new ActionDescriptor();
d.putReference(charIDToTypeID("null"), r);
d.putBoolean(charIDToTypeID("MkVs"), true);
executeAction(charIDToTypeID("slct"), d, DialogModes.NO);
)js";
}

std::string select_layer(const std::string& name) {
  return R"js(
var r = new ActionReference();
r.putName(charIDToTypeID("Lyr "), ")js" +
         name + R"js(");
var d = new ActionDescriptor();
d.putReference(charIDToTypeID("null"), r);
d.putBoolean(charIDToTypeID("MkVs"), false);
executeAction(charIDToTypeID("slct"), d, DialogModes.NO);
)js";
}

class LayerMask : public testing::SimTest {
 protected:
  void SetUp() override {
    SimTest::SetUp();
    doc = open_test_document("pos.tif", 6, 4, 8, [](int, int) {
      return std::array<std::uint16_t, 3>{9000, 30000, 50000};
    });
  }
  int doc = 0;
};

TEST_F(LayerMask, RevealAllMaskIsMadeOnceInEitherFormAndBecomesTheTarget) {
  for (const char* make : {MAKE_MASK_OBJECT, MAKE_MASK_REFERENCE}) {
    SetUp();
    run(MAKE_LAYER);
    EXPECT_EQ(run(HAS_MASK), "NO 8800");
    run(make);
    EXPECT_EQ(run(HAS_MASK), "Layer 1 Mask");
    const auto mask = Editor::instance().layer_mask(doc, "Layer 1");
    ASSERT_TRUE(mask.has_value());
    EXPECT_EQ(mask->width, 6);
    EXPECT_EQ(mask->height, 4);
    EXPECT_EQ(mask->bits, 8);  // the document's depth
    EXPECT_TRUE(std::all_of(mask->values.begin(), mask->values.end(),
                            [](std::uint16_t v) { return v == 65535; }));
    EXPECT_EQ(Editor::instance().target_channel(doc), "Layer 1 mask");
    EXPECT_NE(failure(make).find("Error 8800"), std::string::npos);  // it has one already
  }
}

TEST_F(LayerMask, TargetMovesBetweenMaskAndCompositeAndFollowsTheActiveLayer) {
  EXPECT_NE(failure(MAKE_MASK_OBJECT).find("Error 8800"), std::string::npos);  // the background
  run(MAKE_LAYER);
  EXPECT_NE(failure(select_channel("Msk ")).find("layer mask"), std::string::npos);
  run(MAKE_MASK_OBJECT);
  run(select_channel("RGB "));
  EXPECT_EQ(Editor::instance().target_channel(doc), "composite");
  run(select_channel("Msk "));
  EXPECT_EQ(Editor::instance().target_channel(doc), "Layer 1 mask");
  EXPECT_NE(failure(select_channel("Rd  ")).find("Error 8800"), std::string::npos);

  run(select_layer("Background"));
  EXPECT_EQ(Editor::instance().target_channel(doc), "composite");
  run(MAKE_LAYER);  // goes directly above the layer selected
  EXPECT_EQ(Editor::instance().layer_names(doc),
            (std::vector<std::string>{"Layer 1", "Layer 2", "Background"}));
  run(select_layer("Layer 1"));
  EXPECT_EQ(Editor::instance().target_channel(doc), "composite");  // its pixels, not its mask
  EXPECT_NE(failure(select_layer("NOPE")).find("Error 1302"), std::string::npos);
}

}  // namespace
}  // namespace vireola::sim
