// The layer mask of the active layer: testing for one, making a reveal-all mask that becomes
// the target, and selecting a layer by name.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "sim/editor.h"
#include "sim/sim_application.h"
#include "sim/test_images.h"

namespace vireola::sim {
namespace {

using photoshop::ComError;

// A pixel layer above the active layer, without a mask ("Layer 1").
constexpr const char* ADD_PIXEL_LAYER = "app.activeDocument.artLayers.add();";

// A default Exposure layer above the active layer; an adjustment layer has a mask always.
constexpr const char* MAKE_LAYER = R"js(
var make = new ActionDescriptor();
var cls = new ActionReference();
cls.putClass(charIDToTypeID("AdjL"));
make.putReference(charIDToTypeID("null"), cls);
var layer = new ActionDescriptor();
layer.putObject(charIDToTypeID("Type"), charIDToTypeID("Exps"), new ActionDescriptor());
make.putObject(charIDToTypeID("Usng"), charIDToTypeID("AdjL"), layer);
executeAction(charIDToTypeID("Mk  "), make, DialogModes.NO);
)js";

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

class LayerMask : public ::testing::Test {
 protected:
  void SetUp() override {
    Editor::instance().restart();
    app = make_application();
    const auto file = std::filesystem::path(dir.path().toStdString()) / "pos.tif";
    testing::write_tiff(file, 6, 4, 8, [](int, int) {
      return std::array<std::uint16_t, 3>{9000, 30000, 50000};
    });
    doc = Editor::instance().open_document(file);
  }
  void TearDown() override { Editor::instance().restart(); }
  std::string run(const std::string& script) { return app->do_javascript(script).text(); }
  std::string failure(const std::string& script) {
    try {
      app->do_javascript(script);
    } catch (const ComError& e) {
      return e.description();
    }
    return "no failure";
  }
  QTemporaryDir dir;
  photoshop::ApplicationPtr app;
  int doc = 0;
};

TEST_F(LayerMask, RevealAllMaskIsMadeOnceInEitherFormAndBecomesTheTarget) {
  for (const char* make : {MAKE_MASK_OBJECT, MAKE_MASK_REFERENCE}) {
    SetUp();
    run(ADD_PIXEL_LAYER);
    EXPECT_EQ(run(HAS_MASK), "NO 8800");
    run(make);
    EXPECT_EQ(run(HAS_MASK), "Layer 1 Mask");
    const Document model = Editor::instance().document_model(doc);
    const Layer& layer = model.layer_by_name("Layer 1");
    ASSERT_TRUE(layer.mask);
    EXPECT_EQ(layer.mask->width, 6);
    EXPECT_EQ(layer.mask->height, 4);
    EXPECT_EQ(layer.mask->bits, 8);  // the document's depth
    EXPECT_TRUE(std::all_of(layer.mask->values.begin(), layer.mask->values.end(),
                            [](std::uint16_t v) { return v == 65535; }));
    EXPECT_EQ(model.mask_target, std::optional<int>(layer.id));
    EXPECT_NE(failure(make).find("Error 8800"), std::string::npos);  // it has one already
  }
}

TEST_F(LayerMask, AdjustmentLayersHaveOneAndTheBackgroundNone) {
  EXPECT_EQ(run(HAS_MASK), "NO 8800");
  EXPECT_NE(failure(MAKE_MASK_OBJECT).find("Error 8800"), std::string::npos);
  run(MAKE_LAYER);
  EXPECT_EQ(run(HAS_MASK), "Exposure 1 Mask");
  EXPECT_NE(failure(MAKE_MASK_OBJECT).find("Error 8800"), std::string::npos);
}

TEST_F(LayerMask, SelectingALayerByNameMakesItActiveAndTargetsItsPixels) {
  run(MAKE_LAYER);
  run(select_channel("Msk "));
  run(select_layer("Background"));
  EXPECT_FALSE(Editor::instance().document_model(doc).mask_target.has_value());
  run(MAKE_LAYER);  // goes directly above the layer selected
  EXPECT_EQ(Editor::instance().layer_names(doc),
            (std::vector<std::string>{"Exposure 1", "Exposure 2", "Background"}));
  EXPECT_NE(failure(select_layer("NOPE")).find("Error 1302"), std::string::npos);
}

}  // namespace
}  // namespace vireola::sim
