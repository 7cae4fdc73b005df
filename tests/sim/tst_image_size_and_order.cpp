// Where layers stand (move, the background layer), the image size (resolution alone or
// nearest-neighbour resampling) and Save As TIFF of the composite.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <memory>

#include "photoshop/script.h"
#include "sim/editor.h"
#include "sim/io/tiff_writer.h"
#include "sim/model/layer_order.h"
#include "sim/model/script_error.h"
#include "sim/sim_application.h"
#include "sim/sim_fixture.h"
#include "support/image_files.h"

namespace vireola::sim {
namespace {

using photoshop::ComError;
using photoshop::ScriptValue;

// Every pixel different in every channel, the low byte included.
std::array<std::uint16_t, 3> code(int x, int y) {
  return {std::uint16_t(1000 * x + 10 * y + 1), std::uint16_t(30000 + 1000 * x + 10 * y),
          std::uint16_t(60000 - 1000 * x - 10 * y)};
}

Document stack_of(std::initializer_list<const char*> names) {
  Document doc;
  doc.width = doc.height = 1;
  for (const char* name : names) {
    Layer l;
    l.id = doc.next_layer_id++;
    l.name = name;
    l.kind = doc.layers.empty() ? LayerKind::Background : LayerKind::Pixel;
    doc.layers.push_back(l);
  }
  doc.active_layer_id = 2;
  return doc;
}

std::string order(const Document& doc) {
  std::string out;
  for (const Layer& l : doc.layers) out += l.name;
  return out;
}

TEST(SimLayerOrder, MovesPlaceDirectlyAboveOrBelowAndNeverUnderTheBackground) {
  // Layers bottom to top: Background "G", then "A", "B", "C" (ids 1 to 4).
  struct Case {
    int layer, relative;
    Placement where;
    const char* expected;  // bottom to top; empty: refused
    int error;
  } cases[] = {
      {4, 2, Placement::After, "GCAB", 0},
      {2, 4, Placement::Before, "GBCA", 0},
      {4, 3, Placement::After, "GACB", 0},
      {2, 3, Placement::After, "GABC", 0},   // already directly below
      {3, 3, Placement::Before, "GABC", 0},  // next to itself
      {3, 1, Placement::Before, "GBAC", 0},
      {3, 1, Placement::After, "", ERR_GENERAL},
      {1, 4, Placement::Before, "", ERR_GENERAL},
      {9, 2, Placement::Before, "", ERR_NO_SUCH_ELEMENT},
      {2, 9, Placement::Before, "", ERR_NO_SUCH_ELEMENT},
  };
  for (const auto& c : cases) {
    Document doc = stack_of({"G", "A", "B", "C"});
    try {
      move_layer(doc, c.layer, c.relative, c.where);
      EXPECT_EQ(c.error, 0) << c.layer << " to " << c.relative;
      EXPECT_EQ(order(doc), c.expected) << c.layer << " to " << c.relative;
      EXPECT_EQ(doc.active_layer_id, 2) << "the active layer stays";
    } catch (const ScriptError& e) {
      EXPECT_EQ(e.number(), c.error) << c.layer << " to " << c.relative;
      EXPECT_EQ(order(doc), "GABC") << "a refused move changes nothing";
    }
  }
  Document doc = stack_of({"G", "A"});
  EXPECT_EQ(background_layer(doc).name, "G");
  doc.layers.erase(doc.layers.begin());
  EXPECT_THROW(background_layer(doc), ScriptError);
}

TEST(SimSaveTiff, SaveAsNamesTheFileByTheExtensionOption) {
  struct Case {
    const char* given;
    ExtensionCase how;
    const char* expected;
  } cases[] = {
      {"/t/lum_temp.tif", ExtensionCase::Lower, "/t/lum_temp.tif"},
      {"/t/LUM.TIF", ExtensionCase::Lower, "/t/LUM.tif"},
      {"/t/a.Tiff", ExtensionCase::Lower, "/t/a.tiff"},
      {"/t/a.tif", ExtensionCase::Upper, "/t/a.TIF"},
      {"/t/a", ExtensionCase::Lower, "/t/a.tif"},
      {"/t/a.psd", ExtensionCase::Upper, "/t/a.psd.TIF"},
      {"/t/a.TIF", ExtensionCase::Keep, "/t/a.TIF"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(tiff_file_name(c.given, c.how).string(), c.expected) << c.given;
  }
}

// A TIFF as Save As wrote it.
struct SavedTiff {
  std::uint32_t width = 0, height = 0;
  std::uint16_t bits = 0, spp = 0, compression = 0;
  float resolution = 0;
  std::uint32_t icc_size = 0;
  std::vector<std::uint16_t> samples;  // widened to 16 bits (x 257) for 8-bit files
};

SavedTiff read_saved(const std::filesystem::path& file) {
  SavedTiff out;
  std::unique_ptr<TIFF, void (*)(TIFF*)> tif(TIFFOpen(file.string().c_str(), "r"), TIFFClose);
  if (!tif) throw std::runtime_error("not a TIFF: " + file.string());
  TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, &out.width);
  TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &out.height);
  TIFFGetField(tif.get(), TIFFTAG_BITSPERSAMPLE, &out.bits);
  TIFFGetField(tif.get(), TIFFTAG_SAMPLESPERPIXEL, &out.spp);
  TIFFGetField(tif.get(), TIFFTAG_COMPRESSION, &out.compression);
  TIFFGetField(tif.get(), TIFFTAG_XRESOLUTION, &out.resolution);
  void* icc = nullptr;
  if (!TIFFGetField(tif.get(), TIFFTAG_ICCPROFILE, &out.icc_size, &icc)) out.icc_size = 0;
  std::vector<unsigned char> line(std::size_t(TIFFScanlineSize(tif.get())));
  for (std::uint32_t y = 0; y < out.height; ++y) {
    TIFFReadScanline(tif.get(), line.data(), y, 0);
    for (std::size_t i = 0; i < std::size_t(out.width) * out.spp; ++i) {
      std::uint16_t v = 0;
      if (out.bits == 16) {
        std::memcpy(&v, line.data() + i * 2, 2);
      } else {
        v = std::uint16_t(line[i] * 257);
      }
      out.samples.push_back(v);
    }
  }
  return out;
}

class SimDocumentLayout : public testing::SimTest {
 protected:
  // Opens a 6 x 4 picture of `code` and returns its id.
  int open(int bits, bool tagged = false) {
    auto file = path("in" + std::to_string(bits) + (tagged ? "t" : "") + ".tif");
    vireola::testing::TiffSpec spec{.width = 6, .height = 4, .bits = std::uint16_t(bits)};
    spec.resolution = 240.0f;
    if (tagged) spec.icc_profile = vireola::testing::icc_profile("Test RGB");
    vireola::testing::write_tiff(file, spec, code);
    app->open(file);
    return Editor::instance().documents().back().id;
  }
};

TEST_F(SimDocumentLayout, BackgroundLayerAndMoveArguments) {
  open(16);
  EXPECT_EQ(run("app.activeDocument.backgroundLayer.name"), "Background");
  EXPECT_EQ(run("var b = app.activeDocument.backgroundLayer;"
                "b.move(b, ElementPlacement.PLACEBEFORE); String(ElementPlacement.PLACEAFTER)"),
            "ElementPlacement.PLACEAFTER");
  for (const char* bad : {"b.move(1, ElementPlacement.PLACEAFTER)",
                          "b.move(b, ElementPlacement.INSIDE)", "b.move(b)"}) {
    EXPECT_EQ(failure(std::string("var b = app.activeDocument.backgroundLayer;") + bad)
                  .rfind("Error 1220: Illegal argument", 0),
              0u)
        << bad;
  }
  EXPECT_TRUE(app->do_javascript("app.refresh()").is_none());

  // Scripts move layers the way the model does: PLACEAFTER below, PLACEBEFORE above.
  const int id = Editor::instance().documents().back().id;
  run("var d = app.activeDocument; var names = ['A', 'B', 'C'];"
      "for (var i = 0; i < 3; i++) d.artLayers.add().name = names[i];"
      "d.artLayers.getByName('C').move(d.artLayers.getByName('A'), ElementPlacement.PLACEAFTER);"
      "d.artLayers.getByName('A').move(d.artLayers.getByName('B'), ElementPlacement.PLACEBEFORE);");
  EXPECT_EQ(Editor::instance().layer_names(id),
            (std::vector<std::string>{"A", "B", "C", "Background"}));
  EXPECT_EQ(run("app.activeDocument.activeLayer.name"), "C") << "the active layer stays";
  EXPECT_EQ(run("var c = app.activeDocument.activeLayer; var was = c.opacity; c.opacity = 37.5;"
                "was + ',' + c.opacity"),
            "100,37.5");
  EXPECT_DOUBLE_EQ(Editor::instance().document_model(id).layers[1].opacity, 37.5);
  EXPECT_EQ(failure("app.activeDocument.activeLayer.opacity = 101").rfind("Error 1220", 0), 0u);
  EXPECT_EQ(failure("app.activeDocument.backgroundLayer.opacity = 50").rfind("Error 8800", 0), 0u);
  EXPECT_EQ(
      failure("var d = app.activeDocument;"
              "d.artLayers.getByName('B').move(d.backgroundLayer, ElementPlacement.PLACEAFTER)")
          .rfind("Error 8800", 0),
      0u);
}

TEST_F(SimDocumentLayout, ResizeImageChangesTheResolutionAloneOrResamplesNearest) {
  struct Case {
    const char* args;
    int width, height;
    double resolution;
    std::vector<int> xs, ys;  // source column and row of each new one
  } cases[] = {
      {"undefined, undefined, 300, ResampleMethod.NONE",
       6,
       4,
       300,
       {0, 1, 2, 3, 4, 5},
       {0, 1, 2, 3}},
      {"6, 4, 72.5, ResampleMethod.NONE", 6, 4, 72.5, {0, 1, 2, 3, 4, 5}, {0, 1, 2, 3}},
      {"3, 2, null, ResampleMethod.NEARESTNEIGHBOR", 3, 2, 240, {1, 3, 5}, {1, 3}},
      {"{value: 50, type: '%'}, {value: 50, type: '%'}, null, ResampleMethod.NEARESTNEIGHBOR",
       3,
       2,
       240,
       {1, 3, 5},
       {1, 3}},
      {"12, undefined, null, ResampleMethod.NEARESTNEIGHBOR",
       12,
       8,
       240,
       {0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5},
       {0, 0, 1, 1, 2, 2, 3, 3}},
      {"undefined, undefined, 120, ResampleMethod.NEARESTNEIGHBOR", 3, 2, 120, {1, 3, 5}, {1, 3}},
  };
  for (const auto& c : cases) {
    Editor::instance().restart();
    const int id = open(16);
    run(std::string("app.activeDocument.resizeImage(") + c.args + ")");
    const Document doc = Editor::instance().document_model(id);
    EXPECT_EQ(doc.width, c.width) << c.args;
    EXPECT_EQ(doc.height, c.height) << c.args;
    EXPECT_DOUBLE_EQ(doc.resolution, c.resolution) << c.args;
    ASSERT_EQ(doc.layers.size(), 1u);
    const Raster& r = *doc.layers[0].pixels;
    ASSERT_EQ(r.width, c.width);
    for (int y = 0; y < c.height; ++y) {
      for (int x = 0; x < c.width; ++x) {
        const auto want = code(c.xs[std::size_t(x)], c.ys[std::size_t(y)]);
        for (int k = 0; k < 3; ++k) {
          ASSERT_EQ(r.at(x, y, k), want[std::size_t(k)]) << c.args << " at " << x << "," << y;
        }
      }
    }
  }
  // The selection, alpha channels and colour samplers follow the picture.
  Editor::instance().restart();
  const int id = open(16);
  run("var d = app.activeDocument; d.selection.select([[0, 0], [2, 0], [2, 4], [0, 4]]);"
      "d.selection.store(d.channels.add()); d.colorSamplers.add([4, 2]);"
      "d.resizeImage(12, 8, null, ResampleMethod.NEARESTNEIGHBOR)");
  const Document doc = Editor::instance().document_model(id);
  ASSERT_TRUE(doc.selection);
  ASSERT_EQ(doc.channels.size(), 1u);
  for (const Mask* m : {doc.selection.get(), doc.channels.front().mask.get()}) {
    ASSERT_EQ(m->width, 12);
    for (int x = 0; x < 12; ++x) EXPECT_EQ(m->at(x, 5), x < 4 ? 65535 : 0) << x;
  }
  ASSERT_EQ(doc.color_samplers.size(), 1u);
  EXPECT_DOUBLE_EQ(doc.color_samplers.front().x, 8.0);
  EXPECT_DOUBLE_EQ(doc.color_samplers.front().y, 4.0);

  open(16);
  for (const char* bad : {"7, 4, 300, ResampleMethod.NONE", "3, 2, null, ResampleMethod.BICUBIC",
                          "0, 0, null, ResampleMethod.NEARESTNEIGHBOR",
                          "undefined, undefined, 0, ResampleMethod.NONE"}) {
    EXPECT_EQ(failure(std::string("app.activeDocument.resizeImage(") + bad + ")")
                  .rfind("Error 8800: General Photoshop error occurred.", 0),
              0u)
        << bad;
  }
}

TEST_F(SimDocumentLayout, SaveAsTiffWritesTheCompositeAtTheDocumentsDepth) {
  struct Case {
    int bits;
    bool tagged, embed, as_copy;
    const char* encoding;
    std::uint16_t compression;
  } cases[] = {
      {16, false, false, true, "NONE", COMPRESSION_NONE},
      {8, false, false, true, "NONE", COMPRESSION_NONE},
      {16, true, false, true, "NONE", COMPRESSION_NONE},
      {16, true, true, false, "TIFFLZW", COMPRESSION_LZW},
      {8, true, true, true, "TIFFZIP", COMPRESSION_ADOBE_DEFLATE},
  };
  for (const auto& c : cases) {
    Editor::instance().restart();
    const int id = open(c.bits, c.tagged);
    const std::string name = Editor::instance().document_model(id).name;
    const auto out = path("OUT.TIF");
    std::filesystem::remove(path("OUT.tif"));
    run("var o = new TiffSaveOptions(); o.imageCompression = TIFFEncoding." +
        std::string(c.encoding) + "; o.embedColorProfile = " + (c.embed ? "true" : "false") +
        "; app.activeDocument.resizeImage(undefined, undefined, 300, ResampleMethod.NONE);"
        "app.activeDocument.saveAs(new File(" +
        photoshop::js_path(out) + "), o, " + (c.as_copy ? "true" : "false") +
        ", Extension.LOWERCASE)");
    const auto saved_path = path("OUT.tif");
    ASSERT_TRUE(std::filesystem::exists(saved_path)) << c.bits << c.encoding;
    const SavedTiff saved = read_saved(saved_path);
    EXPECT_EQ(saved.width, 6u);
    EXPECT_EQ(saved.height, 4u);
    EXPECT_EQ(saved.bits, c.bits);
    EXPECT_EQ(saved.spp, 3);
    EXPECT_EQ(saved.compression, c.compression);
    EXPECT_FLOAT_EQ(saved.resolution, 300.0f);
    EXPECT_EQ(saved.icc_size > 0, c.tagged && c.embed) << c.bits << c.encoding;
    for (int y = 0; y < 4; ++y) {
      for (int x = 0; x < 6; ++x) {
        const auto want = code(x, y);
        for (std::size_t k = 0; k < 3; ++k) {
          const int expected = c.bits == 8 ? ((want[k] + 128) / 257) * 257 : want[k];
          ASSERT_EQ(saved.samples[std::size_t((y * 6 + x) * 3) + k], expected)
              << c.bits << " at " << x << "," << y;
        }
      }
    }
    EXPECT_EQ(Editor::instance().document_model(id).name, c.as_copy ? name : "OUT.tif");
  }
  EXPECT_NE(
      failure("app.activeDocument.saveAs(new File(" + photoshop::js_path(path("missing/x.tif")) +
              "), new TiffSaveOptions(), true, Extension.LOWERCASE)")
          .find("the folder does not exist"),
      std::string::npos);
  EXPECT_EQ(failure("app.activeDocument.saveAs('x.tif', new TiffSaveOptions())")
                .rfind("Error 1220: Illegal argument - argument 1", 0),
            0u);
}

}  // namespace
}  // namespace vireola::sim
