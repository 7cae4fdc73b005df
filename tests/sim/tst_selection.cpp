// Selections and alpha channels: the polygon rule pixel by pixel, combining, bounds, fill, and
// storing and loading through channels, in the model and through scripts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "sim/editor.h"
#include "sim/model/layer_edits.h"
#include "sim/model/script_error.h"
#include "sim/model/selection.h"
#include "sim/sim_application.h"
#include "sim/sim_fixture.h"
#include "sim/test_images.h"

namespace vireola::sim {
namespace {

using photoshop::ComError;

// Tests selections on two levels: model functions called directly on hand-built documents and
// masks, then the same operations run as scripts on a document open in the shared Editor. A mask
// holds one 16-bit level per pixel, from 0 for unselected to 65535 for fully selected, and a
// selection that would be empty is held as none at all. Expected results come from an independent
// source, such as small text pictures, arithmetic in double, or one-pixel fills set against a
// large one. The script tests read back both through scripts and through the Editor's own queries.
std::string picture(const Mask& m) {
  std::string s;
  for (int y = 0; y < m.height; ++y) {
    // Any level above 0 prints as '#', so the picture shows the shape of a mask and not its
    // strength.
    for (int x = 0; x < m.width; ++x) s += m.at(x, y) ? '#' : '.';
    s += '\n';
  }
  return s;
}

TEST(SimSelectionModel, PolygonSelectsThePixelsWhoseCentresLieInside) {
  // Pixel (x, y) is judged by its centre, (x + 0.5, y + 0.5). Between the edges 1 and 4 lie the
  // centres 1.5, 2.5 and 3.5, which gives columns 1 to 3. In the triangle, pixel (3, 0) has its
  // centre at (3.5, 0.5), exactly on the edge x + y = 4, and stays out.
  struct Case {
    const char* what;
    std::vector<Point> polygon;
    const char* expected;  // 6 x 4 pixels
  } cases[] = {
      {"whole-pixel rectangle: columns L..R-1, rows T..B-1",
       {{1, 1}, {4, 1}, {4, 3}, {1, 3}},
       "......\n.###..\n.###..\n......\n"},
      {"the same, drawn the other way round",
       {{1, 3}, {4, 3}, {4, 1}, {1, 1}},
       "......\n.###..\n.###..\n......\n"},
      {"corners on pixel centres: left edge in, right edge out",
       {{1.5, 0.5}, {4.5, 0.5}, {4.5, 2.5}, {1.5, 2.5}},
       ".###..\n.###..\n......\n......\n"},
      {"a triangle: the centre on its slanted edge is out",
       {{0, 0}, {4, 0}, {0, 4}},
       "###...\n##....\n#.....\n......\n"},
      {"points outside are cut off",
       {{-3, -3}, {2, -3}, {2, 2}, {-3, 2}},
       "##....\n##....\n......\n......\n"},
      {"a shape covering no centre selects nothing",
       {{1.6, 1.6}, {2.4, 1.6}, {2.4, 2.4}, {1.6, 2.4}},
       "......\n......\n......\n......\n"},
      {"crossing edges: even-odd",
       {{0, 0}, {6, 4}, {6, 0}, {0, 4}},
       "#....#\n##..##\n##..##\n#....#\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(picture(rasterize_polygon(6, 4, c.polygon)), c.expected) << c.what;
  }
}

TEST(SimSelectionModel, CombiningSelectionsAndTheirBounds) {
  Document doc;
  doc.width = 10;
  doc.height = 10;
  doc.bits = 16;
  const std::vector<Point> a{{0, 0}, {6, 0}, {6, 6}, {0, 6}};
  const std::vector<Point> b{{4, 4}, {10, 4}, {10, 10}, {4, 10}};
  // Both squares hold 36 pixels and share the 2 x 2 block from (4, 4) to (6, 6). Extend therefore
  // gives 36 + 36 - 4 = 68, Diminish 36 - 4 = 32 and Intersect 4. Diminish only takes a corner off
  // the first square, so its bounds do not shrink.
  struct Case {
    SelectionType type;
    std::optional<PixelRect> bounds;
    int selected;
  } cases[] = {
      {SelectionType::Replace, PixelRect{4, 4, 10, 10}, 36},
      {SelectionType::Extend, PixelRect{0, 0, 10, 10}, 68},
      {SelectionType::Diminish, PixelRect{0, 0, 6, 6}, 32},
      {SelectionType::Intersect, PixelRect{4, 4, 6, 6}, 4},
  };
  for (const auto& c : cases) {
    // With no type given the polygon replaces what the previous case left, so each case starts
    // from the first square alone.
    select_polygon(doc, a);
    select_polygon(doc, b, c.type);
    ASSERT_TRUE(doc.selection);
    EXPECT_EQ(selected_bounds(*doc.selection), c.bounds) << int(c.type);
    EXPECT_EQ(std::count(doc.selection->values.begin(), doc.selection->values.end(), 65535),
              c.selected)
        << int(c.type);
  }
  // Nothing left selected is no selection, and its bounds cannot be read.
  select_polygon(doc, a);
  select_polygon(doc, a, SelectionType::Diminish);
  EXPECT_FALSE(doc.selection);
  EXPECT_THROW(selection_bounds(doc), ScriptError);
  // There is no selection at this point. Intersecting with none must give none, not the new shape.
  select_polygon(doc, b, SelectionType::Intersect);
  EXPECT_FALSE(doc.selection);
  // Caught by hand and not with EXPECT_THROW, because the error number matters as well as the
  // type.
  try {
    select_polygon(doc, std::vector<Point>{{0, 0}, {5, 5}});
    ADD_FAILURE() << "two points made a selection";
  } catch (const ScriptError& e) {
    EXPECT_EQ(e.number(), 1220);
  }
}

TEST(SimSelectionModel, CombiningRoundsEachProductToTheNearestLevel) {
  // Every level of the new shape against a spread of old levels: old x new and old x (1 - new)
  // as fractions of white, rounded to the nearest level (8-bit documents to 8-bit levels).
  constexpr int n = 65536;
  // One row of 65536 pixels in which the level equals x, so a single call combines an old level
  // with every possible new one.
  Mask shape(n, 1, 0, 16);
  for (int v = 0; v < n; ++v) shape.values[std::size_t(v)] = std::uint16_t(v);
  // An 8-bit level is stored widened, as level * 257, so that 255 becomes 65535. For example 1000
  // / 257 is 3.89, which rounds to level 4 and is stored as 1028.
  const auto nearest = [](double v, int bits) {
    return bits == 8 ? std::uint16_t(std::lround(v / 257.0) * 257) : std::uint16_t(std::lround(v));
  };
  for (int bits : {16, 8}) {
    // Only the depth changes. The shape keeps all its 16-bit values in the 8-bit pass, so the
    // rounding to whole levels has to happen in the combining itself.
    shape.bits = bits;
    for (std::uint16_t old : {1, 2, 3, 255, 257, 12345, 32767, 32768, 40000, 65021, 65534, 65535}) {
      SCOPED_TRACE(::testing::Message() << bits << " bits, old level " << old);
      const MaskPtr current = std::make_shared<const Mask>(n, 1, old, bits);
      const MaskPtr both = combine_selection(current, shape, SelectionType::Intersect);
      const MaskPtr rest = combine_selection(current, shape, SelectionType::Diminish);
      const MaskPtr either = combine_selection(current, shape, SelectionType::Extend);
      // A combination that selects nothing is no selection: zeros everywhere.
      const auto at = [](const MaskPtr& m, std::size_t i) {
        return m ? m->values[i] : std::uint16_t(0);
      };
      int wrong = 0;
      // Stops soon after five wrong values, so a broken rounding reports a handful of failures and
      // not thousands.
      for (int v = 0; v < n && wrong < 5; ++v) {
        const auto i = std::size_t(v);
        // The product can reach 65535 * 65535, which does not fit in an int, hence double. Two
        // levels of 32768 intersect to 16384.25, so 16384 is wanted at 16 bits.
        const double o = old, t = v;
        const std::uint16_t want[3] = {nearest(o * t / 65535.0, bits),
                                       nearest(o * (65535.0 - t) / 65535.0, bits),
                                       nearest(std::max(o, t), bits)};
        const std::uint16_t got[3] = {at(both, i), at(rest, i), at(either, i)};
        for (int k = 0; k < 3; ++k) {
          if (got[k] != want[k]) {
            ++wrong;
            ADD_FAILURE() << "new level " << v << ", combination " << k << ": " << got[k]
                          << " instead of " << want[k];
          }
        }
      }
    }
  }
}

TEST(SimSelectionModel, BoundsReachTheEdgesOfTheDocument) {
  // The right and bottom bounds are one past the last selected pixel: (6, 4), the last pixel of
  // the 7 x 5 mask, gives 6, 4, 7, 5. With (6, 0) and (0, 4) no single pixel supplies all four
  // bounds.
  struct Case {
    std::vector<std::pair<int, int>> selected;
    PixelRect bounds;
  } cases[] = {
      {{{0, 0}}, {0, 0, 1, 1}},         {{{6, 4}}, {6, 4, 7, 5}},
      {{{6, 0}, {0, 4}}, {0, 0, 7, 5}}, {{{3, 1}, {3, 3}}, {3, 1, 4, 4}},  // an empty row between
      {{{1, 2}, {5, 2}}, {1, 2, 6, 3}},
  };
  for (const auto& c : cases) {
    Mask m(7, 5, 0);
    for (auto [x, y] : c.selected) m.at(x, y) = 1;  // any value above black counts
    EXPECT_EQ(selected_bounds(m), c.bounds) << c.selected.size() << " pixels from "
                                            << c.selected[0].first << ", " << c.selected[0].second;
  }
  // An all-black mask has no bounds, which is kept apart from an empty rectangle.
  EXPECT_EQ(selected_bounds(Mask(7, 5, 0)), std::nullopt);
}

// A 4 x 2 document whose layer is `kind`, its pixels grey.
Document small_document(LayerKind kind, int bits) {
  Document doc;
  doc.width = 4;
  doc.height = 2;
  doc.bits = bits;
  Layer layer;
  layer.id = doc.next_layer_id++;
  layer.name = "Background";
  layer.kind = kind;
  Raster r(4, 2);
  // 1000 lies between the 8-bit levels 3 (771) and 4 (1028), so a fill that mixes it in an 8-bit
  // document has to round.
  std::fill(r.samples.begin(), r.samples.end(), std::uint16_t(1000));
  layer.pixels = std::make_shared<const Raster>(r);
  // The layer is made the active one because fill_selection is given no layer and works on the
  // active one.
  doc.active_layer_id = layer.id;
  doc.layers.push_back(layer);
  return doc;
}

TEST(SimSelectionModel, FillMixesTheColourInWhereSelected) {
  // Background: colour inside the selection, the old grey outside.
  Document doc = small_document(LayerKind::Background, 16);
  // Selects columns 0 and 1, so (1, 1) is inside and (2, 0) is the first pixel outside.
  select_polygon(doc, std::vector<Point>{{0, 0}, {2, 0}, {2, 2}, {0, 2}});
  fill_selection(doc, {255, 127.5, 0});
  const Raster& bg = *doc.layers[0].pixels;
  // Colour components run from 0 to 255 and are widened by 257. The 127.5 becomes 32767.5, which
  // rounds up to 32768.
  EXPECT_EQ((std::array{bg.at(1, 1, 0), bg.at(1, 1, 1), bg.at(1, 1, 2)}),
            (std::array<std::uint16_t, 3>{65535, 32768, 0}));
  EXPECT_EQ(bg.at(2, 0, 0), 1000);

  // At half opacity on a new transparent layer: half covered, the colour itself.
  Layer& empty = add_pixel_layer(doc);
  EXPECT_EQ(empty.name, "Layer 1");
  // The new layer is now the active one, and the selection of the left half still applies, so (3,
  // 1) stays fully transparent. Half of 65535 is 32767.5, which rounds to 32768.
  fill_selection(doc, {100, 100, 100}, 50);
  const Layer& top = doc.layers.back();
  ASSERT_TRUE(top.coverage);
  EXPECT_EQ(top.coverage->at(0, 0), 32768);
  EXPECT_EQ(top.coverage->at(3, 1), 0);
  // The layer was empty, so there is no older colour to mix with: the pixel takes the full 100 *
  // 257, and the half strength goes into coverage alone.
  EXPECT_EQ(top.pixels->at(0, 0, 0), 25700);
  // Filled all over at full opacity it is opaque: no coverage left.
  select_all(doc);
  fill_selection(doc, {10, 20, 30});
  // An opaque layer carries no mask at all, so code that reads coverage must treat a missing one
  // as 65535 everywhere.
  EXPECT_FALSE(doc.layers.back().coverage);
  EXPECT_EQ(doc.layers.back().pixels->at(3, 1, 2), 30 * 257);

  // An 8-bit document rounds the colour to whole 8-bit levels.
  Document eight = small_document(LayerKind::Background, 8);
  fill_selection(eight, {100.4, 100.6, 0});  // no selection: the whole layer
  EXPECT_EQ(eight.layers[0].pixels->at(3, 1, 0), 100 * 257);
  EXPECT_EQ(eight.layers[0].pixels->at(3, 1, 1), 101 * 257);
  // At half strength too the mix is kept to whole 8-bit levels: (1000 + 100 x 257) / 2 = 13350
  // is level 51.95, so 52; (1000 + 200 x 257) / 2 is 101.95, so 102; 1000 / 2 is 1.95, so 2.
  Document half = small_document(LayerKind::Background, 8);
  fill_selection(half, {100, 200, 0}, 50);
  const Raster& mixed = *half.layers[0].pixels;
  EXPECT_EQ((std::array{mixed.at(2, 1, 0), mixed.at(2, 1, 1), mixed.at(2, 1, 2)}),
            (std::array<std::uint16_t, 3>{52 * 257, 102 * 257, 2 * 257}));
}

TEST(SimSelectionModel, FillOverALargeLayerGivesEachPixelWhatASmallFillWould) {
  // A layer large enough to be filled in pieces on several threads: a pixel's result is that
  // of the same pixel filled alone, and what the selection leaves out keeps its colour and its
  // transparency.
  constexpr int w = 640, h = 300;
  // A fixed pattern computed from the position alone, so a one-pixel document can be given exactly
  // the values the large one has at that place.
  auto pixel_at = [](int x, int y, int c) {
    return std::uint16_t((x * 97 + y * 31 + c * 7919) & 0xffff);
  };
  auto cover_at = [](int x, int y) { return std::uint16_t((x * 211 + y * 13) % 65536); };
  // The left third, x below 213, is unselected. From there the levels run from 21300 to 64199, so
  // every other pixel is partly selected and both the mixing and the coverage come into play.
  auto select_at = [](int x, int y) {
    return std::uint16_t(x < w / 3 ? 0 : (x * 100 + y) % 65536);
  };
  // Builds a window of the pattern that starts at (x0, y0): the whole layer with offset 0, or a
  // single pixel taken from any place in it.
  auto document = [&](int dw, int dh, int x0, int y0) {
    Document doc;
    doc.width = dw;
    doc.height = dh;
    doc.bits = 16;
    Layer layer;
    layer.id = doc.next_layer_id++;
    layer.kind = LayerKind::Pixel;
    auto pixels = std::make_shared<Raster>(dw, dh);
    auto cover = std::make_shared<Mask>(dw, dh, 0);
    auto selection = std::make_shared<Mask>(dw, dh, 0);
    for (int y = 0; y < dh; ++y) {
      for (int x = 0; x < dw; ++x) {
        for (int c = 0; c < 3; ++c) {
          // Samples are interleaved, three to a pixel, so the index is (y * width + x) * 3 +
          // channel.
          pixels
              ->samples[(std::size_t(y) * std::size_t(dw) + std::size_t(x)) * 3 + std::size_t(c)] =
              pixel_at(x + x0, y + y0, c);
        }
        cover->at(x, y) = cover_at(x + x0, y + y0);
        selection->at(x, y) = select_at(x + x0, y + y0);
      }
    }
    layer.pixels = pixels;
    layer.coverage = cover;
    doc.active_layer_id = layer.id;
    doc.layers.push_back(layer);
    // Set directly, since a polygon could not produce these partial levels.
    doc.selection = selection;
    return doc;
  };
  Document large = document(w, h, 0, 0);
  // Fractional components and 70 percent opacity leave remainders to round at most pixels, where
  // two ways of computing the fill would drift apart.
  fill_selection(large, {200.5, 17, 99.25}, 70);
  const Layer& filled = large.layers[0];
  ASSERT_TRUE(filled.coverage);
  // Steps of 7 and 5 give 43 rows of 128 pixels, 5504 single fills, which samples all parts of the
  // layer without filling each of its 192000 pixels alone.
  for (int y = 0; y < h; y += 7) {
    for (int x = 0; x < w; x += 5) {
      Document alone = document(1, 1, x, y);
      fill_selection(alone, {200.5, 17, 99.25}, 70);
      const Layer& one = alone.layers[0];
      // A lone pixel that ends up opaque makes its whole layer opaque and loses its mask, while
      // the large layer keeps one. The missing mask therefore counts as 65535.
      const auto cover = one.coverage ? one.coverage->at(0, 0) : std::uint16_t(65535);
      ASSERT_EQ(filled.coverage->at(x, y), cover) << x << ", " << y;
      for (int c = 0; c < 3; ++c) {
        ASSERT_EQ(filled.pixels->at(x, y, c), one.pixels->at(0, 0, c)) << x << ", " << y;
      }
      // Compared with the input too, because the two fills could agree and still both have changed
      // a pixel outside the selection.
      if (select_at(x, y) == 0) {
        ASSERT_EQ(filled.coverage->at(x, y), cover_at(x, y));
        ASSERT_EQ(filled.pixels->at(x, y, 1), pixel_at(x, y, 1));
      }
    }
  }
}

class SimSelectionScripts : public testing::SimTest {
 protected:
  void SetUp() override {
    // This override replaces the base version, so it has to call it. The document is opened
    // afterwards.
    SimTest::SetUp();
    doc = open_test_document("neg.tif", 40, 30, 16, [](int, int) {
      return std::array<std::uint16_t, 3>{20000, 30000, 40000};
    });
  }
  int doc = 0;
};

// Reading the bounds throws when nothing is selected. The script catches that and returns a word,
// so both states can be checked with run().
constexpr const char* CHECK_SEL =
    "try{app.activeDocument.selection.bounds;'OK'}catch(e){'NO_SELECTION'}";
// Asks for plain pixel numbers, since a UnitValue turned into text carries its unit, as in "40
// px".
constexpr const char* BOUNDS =
    "var b=app.activeDocument.selection.bounds;"
    "b[0].as('px')+','+b[1].as('px')+','+b[2].as('px')+','+b[3].as('px')";

TEST_F(SimSelectionScripts, SelectBoundsAndDeselect) {
  EXPECT_EQ(run(CHECK_SEL), "NO_SELECTION");
  EXPECT_EQ(failure("app.activeDocument.selection.bounds").rfind("Error 1302: No such element", 0),
            0u);
  // Plain numbers count as pixels and may be mixed with UnitValues. The first select in each
  // script replaces the old selection, so the cases do not depend on one another. The last one
  // reaches outside the 40 x 30 document and is cut to it.
  struct Case {
    const char* script;
    const char* bounds;
  } cases[] = {
      {"app.activeDocument.selection.select([[5,6],[25,6],[25,16],[5,16]])", "5,6,25,16"},
      {"app.activeDocument.selection.select([[UnitValue(3,'px'),2],[9,2],[9,8],[3,8]])", "3,2,9,8"},
      {"var s=app.activeDocument.selection; s.select([[0,0],[10,0],[10,10],[0,10]]);"
       "s.select([[20,20],[30,20],[30,25],[20,25]], SelectionType.EXTEND)",
       "0,0,30,25"},
      {"app.activeDocument.selection.selectAll()", "0,0,40,30"},
      {"app.activeDocument.selection.select([[-10,-10],[100,-10],[100,5],[-10,5]])", "0,0,40,5"},
  };
  for (const auto& c : cases) {
    run(c.script);
    EXPECT_EQ(run(CHECK_SEL), "OK") << c.script;
    EXPECT_EQ(run(BOUNDS), c.bounds) << c.script;
    auto info = Editor::instance().document_info(doc);
    ASSERT_TRUE(info.selection) << c.script;
  }
  // The last case left 0, 0, 40, 5 selected, so b[2], the right edge, is 40.
  EXPECT_EQ(
      run("var b=app.activeDocument.selection.bounds; b.length+':'+b[2].typename+':'+String(b[2])"),
      "4:UnitValue:40 px");
  run("app.activeDocument.selection.deselect()");
  EXPECT_EQ(run(CHECK_SEL), "NO_SELECTION");
  EXPECT_FALSE(Editor::instance().document_info(doc).selection);
  // The three points are a valid polygon, so the refusal comes from the feather value of 4, and
  // the message must say so.
  EXPECT_NE(
      failure("app.activeDocument.selection.select([[0,0],[5,5],[0,5]], SelectionType.REPLACE, 4)")
          .find("feathered"),
      std::string::npos);
  EXPECT_EQ(failure("app.activeDocument.selection.select([[0,0],[5]])").rfind("Error 1220", 0), 0u);
}

TEST_F(SimSelectionScripts, FillANewLayerWithTheMaskColour) {
  // The layer is added before the fill so that it is the active one and receives the colour. The
  // Background below keeps its own pixels.
  run("var d=app.activeDocument; var l=d.artLayers.add(); l.name='T0';"
      "var c=new SolidColor(); c.rgb.red=231; c.rgb.green=142; c.rgb.blue=96;"
      "d.selection.selectAll(); d.selection.fill(c); d.selection.deselect();");
  EXPECT_EQ(Editor::instance().layer_names(doc), (std::vector<std::string>{"T0", "Background"}));
  // The far corner, to show that selectAll reached the last row and column. Each component is
  // widened by 257 for the 16-bit document.
  EXPECT_EQ(Editor::instance().composite_pixel(doc, 39, 29),
            (std::array<int, 3>{231 * 257, 142 * 257, 96 * 257}));
  // Green was never set and reads as 00, while 16 is written with two hexadecimal digits, as 10.
  EXPECT_EQ(run("var c=new SolidColor(); c.rgb.red=255; c.rgb.blue=16; c.rgb.hexValue"), "FF0010");
  EXPECT_EQ(failure("var c=new SolidColor(); c.rgb.red=256;").rfind("Error 1220", 0), 0u);
  EXPECT_NE(failure("app.activeDocument.selection.fill(app.activeDocument.artLayers[0])")
                .find("SolidColor"),
            std::string::npos);
}

TEST_F(SimSelectionScripts, StoreAndLoadThroughANamedChannel) {
  // The selection is stored before it is dropped, as store() reads the current one.
  run("var d=app.activeDocument; d.selection.select([[4,5],[14,5],[14,25],[4,25]]);"
      "var ch=d.channels.add(); ch.name='Image Zone'; d.selection.store(ch);"
      "d.selection.deselect();");
  // The editor's query lists only the added channels. Scripts also count the three colour channels
  // and put them first, so the same channel is number 3 there.
  EXPECT_EQ(Editor::instance().document_info(doc).channels,
            (std::vector<std::string>{"Image Zone"}));
  // The order matters: the third script adds Alpha 1, which a later one loads. That channel is
  // still black, so loading it leaves no selection. The last script loads the zone inverted; the
  // zone touches no edge of the document, so everything around it has the bounds 0, 0, 40, 30.
  struct Case {
    std::string script;
    const char* expected;
  } cases[] = {
      {"var d=app.activeDocument; d.channels.length+':'+d.channels[3].name+':'+d.channels[0].name",
       "4:Image Zone:Red"},
      {"app.activeDocument.channels.getByName('Green').kind", "ChannelType.COMPONENT"},
      {"app.activeDocument.channels.add().name", "Alpha 1"},
      {"var d=app.activeDocument; d.selection.load(d.channels.getByName('Image Zone'));" +
           std::string(BOUNDS),
       "4,5,14,25"},
      {"var d=app.activeDocument; d.selection.load(d.channels.getByName('Alpha 1'));" +
           std::string(CHECK_SEL),
       "NO_SELECTION"},
      {"var d=app.activeDocument;"
       "d.selection.load(d.channels.getByName('Image Zone'), SelectionType.REPLACE, true);" +
           std::string(BOUNDS),
       "0,0,40,30"},
  };
  for (const auto& c : cases) EXPECT_EQ(run(c.script), c.expected) << c.script;

  EXPECT_EQ(failure("app.activeDocument.channels.getByName('Nope')")
                .rfind("Error 1302: No such element", 0),
            0u);
  // Colour channels belong to the document's mode and cannot be removed, unlike the added ones.
  EXPECT_EQ(failure("app.activeDocument.channels.getByName('Red').remove()").rfind("Error 8800", 0),
            0u);
  // Deselects first, so this fails for want of a selection to store and not because of the
  // channel.
  EXPECT_EQ(failure("var d=app.activeDocument; d.selection.deselect();"
                    "d.selection.store(d.channels.getByName('Alpha 1'))")
                .rfind("Error 8800", 0),
            0u);
  run("app.activeDocument.channels.getByName('Image Zone').remove()");
  EXPECT_EQ(Editor::instance().document_info(doc).channels, (std::vector<std::string>{"Alpha 1"}));
  // After its removal, the name fails with the same error as one that never existed.
  EXPECT_EQ(failure("app.activeDocument.channels.getByName('Image Zone')")
                .rfind("Error 1302: No such element", 0),
            0u);
}

TEST_F(SimSelectionScripts, UnitValuesConvertByTheEditorsRule) {
  // An inch is 72 pixels as well as 72 points here, and a pica is 12 points. When convert() cannot
  // convert it returns false and leaves the value as it was, as with 50 percent; otherwise it
  // changes the object itself, so 144 px becomes 2 in. Adding a number gives a plain number, and
  // the long name pixels is shortened to px.
  struct Case {
    const char* script;
    const char* expected;
  } cases[] = {
      {"UnitValue(12,'px').as('px')", "12"},
      {"new UnitValue('2.5 in').as('pt')", "180"},
      {"UnitValue(1,'in').as('px')", "72"},
      {"UnitValue(2,'pc').as('pt')", "24"},
      {"UnitValue(0.5,'in').as('pt')", "36"},
      {"var u=UnitValue(50,'%'); u.convert('px')+':'+u.type+':'+u.value", "false:%:50"},
      {"var u=UnitValue(144,'px'); u.convert('in')+':'+String(u)", "true:2 in"},
      {"UnitValue(7,'px') + 3", "10"},
      {"UnitValue(7,'pixels').type", "px"},
  };
  for (const auto& c : cases) EXPECT_EQ(run(c.script), c.expected) << c.script;
  // Where convert() answers false for a percentage, as() has no number to return and throws.
  EXPECT_EQ(failure("UnitValue(50,'%').as('px')").rfind("Error 1: ", 0), 0u);
  // A misspelt unit already fails when the value is made, not later when it is converted.
  EXPECT_EQ(failure("UnitValue(5,'parsec')").rfind("Error 1: Unknown unit", 0), 0u);
}

}  // namespace
}  // namespace vireola::sim
