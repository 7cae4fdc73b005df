// A layer mask made from the picture: select all, Copy Merged, Paste into the target mask and
// Apply Image of the mask onto itself; and the document file, layer opacity and compatibility
// preference scripts read and set.
#include <gtest/gtest.h>

#include <cmath>

#include "sim/editor.h"
#include "sim/sim_application.h"
#include "sim/sim_fixture.h"
#include "sim/test_images.h"

namespace vireola::sim {
namespace {

using photoshop::ComError;

constexpr int W = 10;
constexpr int H = 6;

std::array<std::uint16_t, 3> picture(int x, int y) {
  return {std::uint16_t(6000 * x), std::uint16_t(10000 * y), std::uint16_t(65535 - 5000 * x)};
}

std::uint16_t grey(int x, int y) {
  const auto c = picture(x, y);
  return std::uint16_t(std::lround(0.3 * c[0] + 0.59 * c[1] + 0.11 * c[2]));
}

// A default Exposure layer ("Exposure 1") whose mask is the target.
constexpr const char* LAYER_WITH_TARGET_MASK = R"js(
var make = new ActionDescriptor();
var cls = new ActionReference();
cls.putClass(charIDToTypeID("AdjL"));
make.putReference(charIDToTypeID("null"), cls);
var layer = new ActionDescriptor();
layer.putObject(charIDToTypeID("Type"), charIDToTypeID("Exps"), new ActionDescriptor());
make.putObject(charIDToTypeID("Usng"), charIDToTypeID("AdjL"), layer);
executeAction(charIDToTypeID("Mk  "), make, DialogModes.NO);
var r = new ActionReference();
r.putEnumerated(charIDToTypeID("Chnl"), charIDToTypeID("Chnl"), charIDToTypeID("Msk "));
var s = new ActionDescriptor();
s.putReference(charIDToTypeID("null"), r);
s.putBoolean(charIDToTypeID("MkVs"), true);
executeAction(charIDToTypeID("slct"), s, DialogModes.NO);
)js";

constexpr const char* SELECT_ALL = R"js(
var all = new ActionReference();
all.putProperty(charIDToTypeID("Chnl"), charIDToTypeID("fsel"));
var d = new ActionDescriptor();
d.putReference(charIDToTypeID("null"), all);
d.putEnumerated(charIDToTypeID("T   "), charIDToTypeID("Ordn"), charIDToTypeID("Al  "));
executeAction(charIDToTypeID("setd"), d, DialogModes.NO);
)js";

constexpr const char* COPY_MERGED =
    "executeAction(charIDToTypeID('CpyM'), undefined, DialogModes.NO);";
constexpr const char* PASTE =
    "executeAction(charIDToTypeID('past'), new ActionDescriptor(), DialogModes.NO);";

std::string apply_image(const char* mode, bool invert, const char* extra = "") {
  return std::string(R"js(
var src = new ActionReference();
src.putEnumerated(charIDToTypeID("Chnl"), charIDToTypeID("Ordn"), charIDToTypeID("Trgt"));
var calc = new ActionDescriptor();
calc.putReference(charIDToTypeID("T   "), src);
calc.putEnumerated(charIDToTypeID("Clcl"), charIDToTypeID("Clcn"), charIDToTypeID(")js") +
         mode + "\"));\n" + (invert ? "calc.putBoolean(charIDToTypeID(\"Invr\"), true);\n" : "") +
         "calc.putBoolean(charIDToTypeID(\"PrsT\"), true);\n" + extra + R"js(
var d = new ActionDescriptor();
d.putObject(charIDToTypeID("With"), charIDToTypeID("Clcl"), calc);
executeAction(charIDToTypeID("AppI"), d, DialogModes.NO);
)js";
}

class MaskFromPicture : public testing::SimTest {
 protected:
  void SetUp() override {
    SimTest::SetUp();
    doc = open_test_document(file.filename().string(), W, H, 16, picture);
  }
  Mask mask() { return *Editor::instance().document_model(doc).layer_by_name("Exposure 1").mask; }

  const std::filesystem::path file = path("pos.tif");
  int doc = 0;
};

TEST_F(MaskFromPicture, PastedCopyIsTheLuminosityGreyOfTheComposite) {
  run(LAYER_WITH_TARGET_MASK);
  EXPECT_NE(failure(COPY_MERGED).find("\"Copy Merged\" is not currently available"),
            std::string::npos);  // nothing selected
  EXPECT_NE(failure(PASTE).find("\"Paste\" is not currently available"), std::string::npos);
  run(std::string(SELECT_ALL) + COPY_MERGED + PASTE);
  const Mask m = mask();
  for (int y = 0; y < H; ++y) {
    for (int x = 0; x < W; ++x) ASSERT_EQ(m.at(x, y), grey(x, y)) << x << "," << y;
  }
  run("app.activeDocument.selection.deselect();");
  EXPECT_NO_THROW(run(PASTE));  // kept
}

TEST_F(MaskFromPicture, SmallerCopyIsCentredOnTheSelectionAndTheRestStays) {
  run(LAYER_WITH_TARGET_MASK);
  // Copy the 4 x 2 block at (1, 1), paste centred on the 6 x 4 block at (4, 2): it lands at (5, 3).
  run("app.activeDocument.selection.select([[1,1],[5,1],[5,3],[1,3]]);" + std::string(COPY_MERGED) +
      "app.activeDocument.selection.select([[4,2],[10,2],[10,6],[4,6]]);" + PASTE);
  const Mask m = mask();
  for (int y = 0; y < H; ++y) {
    for (int x = 0; x < W; ++x) {
      const bool pasted = x >= 5 && x < 9 && y >= 3 && y < 5;
      ASSERT_EQ(m.at(x, y), pasted ? grey(x - 4, y - 2) : 65535) << x << "," << y;
    }
  }
}

TEST_F(MaskFromPicture, ApplyImageOfTheMaskOntoItselfFollowsTheBlendArithmetic) {
  run(LAYER_WITH_TARGET_MASK);
  run(std::string(SELECT_ALL) + COPY_MERGED + PASTE);
  auto level = [](double f) { return std::uint16_t(std::lround(f * 65535.0)); };
  struct Pass {
    std::string script;
    std::function<std::uint16_t(std::uint16_t)> rule;
  };
  const std::vector<Pass> passes = {
      {apply_image("Drkn", true),
       [](std::uint16_t v) { return std::min<std::uint16_t>(v, 65535 - v); }},
      {apply_image("Scrn", false),
       [&](std::uint16_t v) {
         const double m = v / 65535.0;
         return level(1.0 - (1.0 - m) * (1.0 - m));
       }},
      // "Invr" given as false is no inversion.
      {apply_image("Scrn", false, "calc.putBoolean(charIDToTypeID('Invr'), false);"),
       [&](std::uint16_t v) {
         const double m = v / 65535.0;
         return level(1.0 - (1.0 - m) * (1.0 - m));
       }},
      {apply_image("Nrml", true,
                   "calc.putUnitDouble(charIDToTypeID('Opct'), charIDToTypeID('#Prc'), 50);"),
       [&](std::uint16_t v) {
         const double m = v / 65535.0;
         return level(m + ((1.0 - m) - m) * 0.5);
       }},
  };
  for (const Pass& pass : passes) {
    const Mask before = mask();
    run(pass.script);
    const Mask after = mask();
    for (std::size_t i = 0; i < after.values.size(); ++i) {
      ASSERT_NEAR(after.values[i], pass.rule(before.values[i]), 1) << i;
    }
  }
}

TEST_F(MaskFromPicture, ApplyImageWorksInsideTheSelectionOnly) {
  run(LAYER_WITH_TARGET_MASK);
  run(std::string(SELECT_ALL) + COPY_MERGED + PASTE);
  const Mask before = mask();
  run("app.activeDocument.selection.select([[0,0],[5,0],[5,6],[0,6]]);" +
      apply_image("Drkn", true));
  const Mask after = mask();
  for (int y = 0; y < H; ++y) {
    for (int x = 0; x < W; ++x) {
      const std::uint16_t v = before.at(x, y);
      ASSERT_EQ(after.at(x, y), x < 5 ? std::min<std::uint16_t>(v, 65535 - v) : v) << x << "," << y;
    }
  }
}

TEST_F(MaskFromPicture, WhatIsNotBuiltInFailsLoudly) {
  EXPECT_NE(failure(apply_image("Drkn", true)).find("onto a target layer mask only"),
            std::string::npos);  // the composite is the target
  run(LAYER_WITH_TARGET_MASK);
  EXPECT_NE(failure(apply_image("Mltp", false)).find("Normal, Darken or Screen"),
            std::string::npos);
  EXPECT_NE(failure(apply_image("Drkn", false, "calc.putBoolean(charIDToTypeID('Chnl'), true);"))
                .find("is not built in"),
            std::string::npos);
  run("executeAction(charIDToTypeID('slct'), (function(){var r=new ActionReference();"
      "r.putEnumerated(charIDToTypeID('Chnl'),charIDToTypeID('Chnl'),charIDToTypeID('RGB '));"
      "var d=new ActionDescriptor();d.putReference(charIDToTypeID('null'),r);return d;})(),"
      "DialogModes.NO);" +
      std::string(SELECT_ALL) + COPY_MERGED);
  EXPECT_NE(failure(PASTE).find("into the target layer mask only"), std::string::npos);
}

TEST_F(MaskFromPicture, DocumentFileOpacityAndCompatibilityAsScriptsSeeThem) {
  EXPECT_EQ(run("app.activeDocument.fullName.fsName;"), file.string());
  run(LAYER_WITH_TARGET_MASK);
  EXPECT_EQ(run("var l = app.activeDocument.activeLayer; l.opacity = 20; l.opacity;"), "20");
  EXPECT_NE(failure("app.activeDocument.activeLayer.opacity = 150;").find("Error 1220"),
            std::string::npos);
  EXPECT_NE(failure("app.activeDocument.artLayers.getByName('Background').opacity = 50;")
                .find("Error 8800"),
            std::string::npos);
  EXPECT_EQ(run("String(app.preferences.maximizeCompatibility);"), "QueryStateType.ASK");
  run("app.preferences.maximizeCompatibility = QueryStateType.NEVER;");
  EXPECT_EQ(run("app.preferences.maximizeCompatibility == QueryStateType.NEVER;"), "true");
  EXPECT_NE(failure("app.preferences.maximizeCompatibility = 'never';").find("Error 1220"),
            std::string::npos);
  Editor::instance().relaunch();  // a preference outlives Photoshop's process
  EXPECT_EQ(
      make_application()->do_javascript("String(app.preferences.maximizeCompatibility);").text(),
      "QueryStateType.NEVER");
}

}  // namespace
}  // namespace vireola::sim
