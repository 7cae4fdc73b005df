// The target channel ("slct" of the composite or the layer mask) and Fill with white or black,
// into a layer's pixels or its mask.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "sim/editor.h"
#include "sim/sim_application.h"
#include "support/image_files.h"

namespace vireola::sim {
namespace {

using photoshop::ComError;

// Script helpers that run() puts in front of each test script. charIDToTypeID takes codes of
// exactly four characters, so short ones are padded with spaces: 'Msk ' and 'Wht ' need one, 'Fl
// ' and 'Mk  ' two.
constexpr const char* SELECT = R"JSX(function selectChannel(value) {
    var desc = new ActionDescriptor();
    var ref = new ActionReference();
    ref.putEnumerated(charIDToTypeID("Chnl"), charIDToTypeID("Chnl"), charIDToTypeID(value));
    desc.putReference(charIDToTypeID("null"), ref);
    desc.putBoolean(charIDToTypeID("MkVs"), false);
    executeAction(charIDToTypeID("slct"), desc, DialogModes.NO);
}
function fillWith(value) {
    var desc = new ActionDescriptor();
    desc.putEnumerated(charIDToTypeID("Usng"), charIDToTypeID("FlCn"), charIDToTypeID(value));
    executeAction(charIDToTypeID("Fl  "), desc, DialogModes.NO);
}
function makeExposure() {
    var desc = new ActionDescriptor();
    var ref = new ActionReference();
    ref.putClass(charIDToTypeID("AdjL"));
    desc.putReference(charIDToTypeID("null"), ref);
    var exposure = new ActionDescriptor();
    exposure.putDouble(charIDToTypeID("Exps"), 1);
    var layer = new ActionDescriptor();
    layer.putObject(charIDToTypeID("Type"), charIDToTypeID("Exps"), exposure);
    desc.putObject(charIDToTypeID("Usng"), charIDToTypeID("AdjL"), layer);
    executeAction(charIDToTypeID("Mk  "), desc, DialogModes.NO);
}
)JSX";

// Each test starts with a restarted editor that holds one open document, a flat 8-bit image of 4
// by 3 pixels.
class SimChannelFill : public ::testing::Test {
 protected:
  // The restart comes first, so that no document of an earlier test is left when the id is read.
  // The id is taken after open(), from the last entry of the document list.
  void SetUp() override {
    Editor::instance().restart();
    app = make_application();
    const auto file = std::filesystem::path(dir.path().toStdString()) / "p.tif";
    // Colours are on the 16-bit scale even for an 8-bit file. Level 100 is 100 * 257 = 25700, and
    // 255 * 257 = 65535 is full white.
    vireola::testing::write_tiff(file, {.width = 4, .height = 3, .bits = 8},
                                 vireola::testing::flat(100 * 257, 50 * 257, 20 * 257));
    app->open(file);
    id = Editor::instance().documents().back().id;
  }
  void run(const std::string& script) { app->do_javascript(SELECT + script); }
  // Returns the description of the ComError the script raises. A script that succeeds marks the
  // test as failed and yields an empty string, which fails the callers' checks on the text too.
  std::string failure(const std::string& script) {
    try {
      run(script);
    } catch (const ComError& e) {
      return e.description();
    }
    ADD_FAILURE() << "no failure for: " << script;
    return {};
  }
  // The tests call this again after each script whose effect they check, since a Document fetched
  // earlier is not used to see later changes.
  Document model() { return Editor::instance().document_model(id); }

  // Members are destroyed in reverse order, so the application goes before the directory with its
  // file is removed.
  QTemporaryDir dir;
  photoshop::ApplicationPtr app;
  int id = 0;
};

TEST_F(SimChannelFill, FillGoesToThePixelsOrToTheTargetedMask) {
  // The background has no mask: Fill paints its pixels.
  EXPECT_NE(failure("selectChannel('Msk ');").find("has no layer mask"), std::string::npos);
  run("selectChannel('RGB '); fillWith('Blck');");
  EXPECT_EQ(Editor::instance().composite_pixel(id, 3, 2), (std::array<int, 3>{0, 0, 0}));
  run("fillWith('Wht ');");
  EXPECT_EQ(Editor::instance().composite_pixel(id, 0, 0),
            (std::array<int, 3>{65535, 65535, 65535}));
  EXPECT_FALSE(model().layers.front().mask);

  // An adjustment layer: its mask can be targeted, and Fill reaches the mask either way.
  run("makeExposure(); selectChannel('Msk ');");
  // makeExposure() appended a second layer: the new one is at the back of the list, the background
  // at the front. mask_target holds the id of the layer whose mask is targeted, and is empty while
  // the composite is.
  Document doc = model();
  ASSERT_EQ(doc.layers.size(), 2u);
  EXPECT_EQ(doc.mask_target, doc.layers.back().id);
  run("fillWith('Blck');");
  doc = model();
  ASSERT_TRUE(doc.layers.back().mask);
  EXPECT_EQ(doc.layers.back().mask->width, 4);
  EXPECT_EQ(doc.layers.back().mask->bits, 8);
  EXPECT_TRUE(std::all_of(doc.layers.back().mask->values.begin(),
                          doc.layers.back().mask->values.end(), [](auto v) { return v == 0; }));
  // The background was filled white earlier, so a black fill that missed the mask would show here
  // as 0.
  EXPECT_EQ(doc.layers.front().pixels->at(1, 1, 0), 65535) << "the pixels stay";
  run("selectChannel('RGB ');");
  EXPECT_FALSE(model().mask_target);
  run("fillWith('Wht ');");
  doc = model();
  EXPECT_TRUE(std::all_of(doc.layers.back().mask->values.begin(),
                          doc.layers.back().mask->values.end(), [](auto v) { return v == 65535; }));

  // The mask keeps to the document's size.
  run("app.activeDocument.resizeImage(2, 6, null, ResampleMethod.NEARESTNEIGHBOR);");
  doc = model();
  EXPECT_EQ(doc.layers.back().mask->width, 2);
  EXPECT_EQ(doc.layers.back().mask->height, 6);
}

TEST_F(SimChannelFill, FillKeepsToTheSelection) {
  // The right and bottom edges are exclusive: x from 1 to 3 covers columns 1 and 2, while columns
  // 0 and 3 keep 25700.
  run("app.activeDocument.selection.select([[1, 0], [3, 0], [3, 3], [1, 3]]); fillWith('Blck');");
  for (int x = 0; x < 4; ++x) {
    const int expected = x >= 1 && x < 3 ? 0 : 100 * 257;
    EXPECT_EQ(Editor::instance().composite_pixel(id, x, 2)[0], expected) << x;
  }
  // A new adjustment layer's mask, filled black inside the selection only.
  run("app.activeDocument.selection.selectAll(); makeExposure();"
      "app.activeDocument.selection.select([[0, 0], [2, 0], [2, 1], [0, 1]]); fillWith('Blck');");
  const Document doc = model();
  ASSERT_TRUE(doc.layers.back().mask);
  const Mask& mask = *doc.layers.back().mask;
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 4; ++x) {
      // Just (0, 0) and (1, 0) of the twelve mask values turn black.
      EXPECT_EQ(mask.at(x, y), x < 2 && y < 1 ? 0 : 65535) << x << "," << y;
    }
  }
}

TEST_F(SimChannelFill, OtherChannelsAndFillContentsAreRefused) {
  // In turn: a single colour channel, an unsupported fill content, a known content under the wrong
  // enumeration type, and a descriptor with no content at all.
  for (const char* bad : {"selectChannel('Rd  ');", "fillWith('Gry ');",
                          "var d = new ActionDescriptor();"
                          "d.putEnumerated(charIDToTypeID('Usng'), charIDToTypeID('Ordn'),"
                          " charIDToTypeID('Wht ')); executeAction(charIDToTypeID('Fl  '), d);",
                          "executeAction(charIDToTypeID('Fl  '), new ActionDescriptor());"}) {
    // rfind() with position 0 can match at the start only, so the result is 0 exactly when the
    // text begins with this prefix.
    EXPECT_EQ(failure(bad).rfind("Error 8800: ", 0), 0u) << bad;
  }
}

}  // namespace
}  // namespace vireola::sim
