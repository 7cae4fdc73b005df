// Open: TIFF (8 and 16 bits), JPEG and PNG files become documents holding their pixels under a
// Background layer.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <fstream>

#include "sim/editor.h"
#include "sim/sim_application.h"
#include "sim/test_images.h"

namespace vireola::sim {
namespace {

using photoshop::ComError;
using photoshop::ScriptValue;

// A gradient that uses the low byte too, so an 8-bit reading of a 16-bit file shows.
std::array<std::uint16_t, 3> ramp(int x, int y) {
  // On the larger images the first two channels pass 16 bits and wrap modulo 65536: x = 36 gives
  // 253039, stored as 56431. That does no harm, as file and expectation come from this same
  // function.
  return {std::uint16_t(1000 + 7001 * x + 3), std::uint16_t(60000 - 5003 * y),
          std::uint16_t(257 * (x + y))};
}

// Multiples of 257 survive a trip through 8 bits exactly: 51400 is byte 200, and 200 * 257 is
// 51400 again.
std::array<std::uint16_t, 3> flat(int, int) { return {200 * 257, 100 * 257, 50 * 257}; }

class SimOpen : public ::testing::Test {
 protected:
  void SetUp() override {
    // The tests count documents and expect none after failures, so nothing may be left from an
    // earlier test.
    Editor::instance().restart();
    app = make_application();
  }
  std::filesystem::path path(const std::string& name) {
    return std::filesystem::path(dir.path().toStdString()) / name;
  }
  QTemporaryDir dir;
  photoshop::ApplicationPtr app;
};

TEST_F(SimOpen, FilesOpenWithTheirPixelsDepthAndBackgroundLayer) {
  // The fill both writes the file and gives the expected pixels, so a case needs no table of
  // values.
  struct Case {
    const char* name;
    int bits;
    bool tiff;
    testing::Fill fill;
    int tolerance;  // in 16-bit levels: 8-bit files keep their 8-bit value, JPEG is lossy
  } cases[] = {
      {"neg16.tif", 16, true, ramp, 0},
      {"neg8.tif", 8, true, ramp, 0},
      {"scan.png", 8, false, ramp, 0},
      {"scan16.png", 16, false, ramp, 0},
      // JPEG smears sharp ramps across its blocks; a flat colour survives it closely.
      {"scan.jpg", 8, false, flat, 257 * 3},
  };
  for (const auto& c : cases) {
    auto file = path(c.name);
    if (c.tiff) {
      testing::write_tiff(file, 5, 4, c.bits, c.fill);
    } else {
      testing::write_qt(file, 5, 4, c.bits, c.fill);
    }
    app->open(file);
    EXPECT_EQ(app->do_javascript("app.activeDocument.name"), ScriptValue(c.name));
    // Holds the list while doc refers into it. The document just opened is expected at the back.
    auto docs = Editor::instance().documents();
    const DocumentInfo& doc = docs.back();
    EXPECT_TRUE(doc.active);
    EXPECT_EQ(doc.width, 5) << c.name;
    EXPECT_EQ(doc.height, 4) << c.name;
    EXPECT_EQ(doc.bits, c.bits) << c.name;
    EXPECT_EQ(doc.layer_names, std::vector<std::string>{"Background"}) << c.name;
    // The first pixel, the last one and one inside: swapped axes or a wrong row length would show
    // at the last two.
    for (auto [x, y] : {std::pair{0, 0}, std::pair{4, 3}, std::pair{2, 1}}) {
      auto want = c.fill(x, y);
      auto got = Editor::instance().composite_pixel(doc.id, x, y);
      for (std::size_t k = 0; k < 3; ++k) {
        // Rounds to the nearest 8-bit level and widens it again. For 1003, (1003 + 128) / 257 is
        // 4, and 4 * 257 is 1028. A 16-bit file must return 1003 itself.
        int expected = c.bits == 8 ? ((want[k] + 128) / 257) * 257 : want[k];
        EXPECT_NEAR(got[k], expected, c.tolerance) << c.name << " at " << x << "," << y;
      }
    }
  }
  // Each file got a document of its own; none replaced an earlier one.
  EXPECT_EQ(Editor::instance().documents().size(), std::size(cases));
}

TEST_F(SimOpen, TiffLayoutsGiveTheSamePixels) {
  struct Case {
    const char* name;
    int bits;
    // Fields not named in an initialiser keep their defaults, so each case states just what sets
    // it apart.
    testing::TiffLayout layout;
    const char* mode;
  } cases[] = {
      {"tiled16.tif", 16, {.tiled = true}, "RGB"},
      {"planes8.tif", 8, {.separate = true}, "RGB"},
      {"tiledplanes16.tif", 16, {.tiled = true, .separate = true}, "RGB"},
      {"grey16.tif", 16, {.grey = true}, "GRAYSCALE"},
  };
  // Sizes that leave partial tiles at the right and bottom edges.
  constexpr int w = 37, h = 21;
  for (const auto& c : cases) {
    auto file = path(c.name);
    testing::write_tiff(file, w, h, c.bits, ramp, c.layout);
    // Opens through the editor directly, which returns the id that the pixel checks below need.
    int id = Editor::instance().open_document(file);
    auto doc = Editor::instance().documents().back();
    EXPECT_EQ(doc.mode, c.mode) << c.name;
    EXPECT_EQ(doc.width, w) << c.name;
    // Includes the last pixel, (36, 20), which lies in the partial tiles at the edges.
    for (auto [x, y] : {std::pair{0, 0}, std::pair{36, 20}, std::pair{17, 16}, std::pair{31, 3}}) {
      auto want = ramp(x, y);
      auto got = Editor::instance().composite_pixel(id, x, y);
      for (std::size_t k = 0; k < 3; ++k) {
        // A greyscale file holds one channel, taken from the first of ramp, and the composite must
        // repeat it in all three.
        int v = c.layout.grey ? want[0] : want[k];
        int expected = c.bits == 8 ? ((v + 128) / 257) * 257 : v;
        EXPECT_EQ(got[k], expected) << c.name << " at " << x << "," << y;
      }
    }
  }
}

TEST_F(SimOpen, CompressedTiffsOfOneColourOpenDespiteTheirTinySize) {
  // A flat colour is what compresses best: the check of declared size against the data must
  // let it through.
  struct Case {
    const char* name;
    int bits;
    std::uint16_t compression;
    int tolerance;
    double most;  // of the raw size the file takes at most
  } cases[] = {
      {"lzw.tif", 16, COMPRESSION_LZW, 0, 0.01},
      {"deflate.tif", 16, COMPRESSION_ADOBE_DEFLATE, 0, 0.01},
      // PackBits finds no runs in interleaved colour: it only has to open.
      {"packbits.tif", 8, COMPRESSION_PACKBITS, 0, 1.1},
      {"jpeg.tif", 8, COMPRESSION_JPEG, 257 * 2, 0.05},
  };
  // Raw, the 16-bit images take 700 * 700 * 3 * 2 = 2940000 bytes, so the 1% limit for LZW and
  // Deflate is 29400 bytes.
  constexpr int side = 700;
  for (const auto& c : cases) {
    auto file = path(c.name);
    testing::write_tiff(file, side, side, c.bits, flat, {.compression = c.compression});
    // Proves that the file really is small. Without this, a file written uncompressed would pass
    // and the size check would go untested.
    EXPECT_LT(double(std::filesystem::file_size(file)), c.most * side * side * 3 * (c.bits / 8))
        << c.name;
    int id = Editor::instance().open_document(file);
    auto want = flat(0, 0);
    for (auto [x, y] : {std::pair{0, 0}, std::pair{side - 1, side - 1}}) {
      auto got = Editor::instance().composite_pixel(id, x, y);
      // The flat levels are exact in 8 bits, so only JPEG needs a tolerance: two 8-bit levels.
      for (std::size_t k = 0; k < 3; ++k) EXPECT_NEAR(got[k], want[k], c.tolerance) << c.name;
    }
  }
}

TEST_F(SimOpen, OpeningAnOpenFileBringsItsDocumentForward) {
  auto a = path("a.tif");
  auto b = path("b.tif");
  testing::write_tiff(a, 2, 2, 8, ramp);
  testing::write_tiff(b, 2, 2, 8, ramp);
  app->open(a);
  app->open(b);
  // Opening the first file again must neither add a third document nor leave the second one
  // active.
  app->open(a);
  EXPECT_EQ(app->do_javascript("app.documents.length + '|' + app.activeDocument.name"),
            ScriptValue("2|a.tif"));
}

TEST_F(SimOpen, UnreadableFilesFailTheCallAndOpenNothing) {
  auto text = path("notes.tif");
  // The temporary stream closes at the end of the statement, so the text is on disk before the
  // file is opened.
  std::ofstream(text) << "not an image";
  auto truncated = path("cut.tif");
  testing::write_tiff(truncated, 64, 64, 16, ramp);
  // The pixels alone would take 64 * 64 * 3 * 2 = 24576 bytes, so a file of 200 bytes cannot hold
  // them.
  std::filesystem::resize_file(truncated, 200);
  // A header that promises 60000 x 60000 pixels over a few bytes of data.
  auto boastful = path("huge.tif");
  {
    TIFF* tif = TIFFOpen(boastful.string().c_str(), "w");
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, std::uint32_t(60000));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, std::uint32_t(60000));
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, std::uint16_t(16));
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, std::uint16_t(3));
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    // One row per strip lets a single scanline fill a whole strip, leaving the other 59999 without
    // data.
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, std::uint32_t(1));
    // One scanline is 360000 bytes, while the header declares 60000 times that, 21.6 GB. The
    // reader has to refuse by comparing the two, not by trying to allocate the image.
    std::vector<std::uint16_t> row(60000 * 3);
    TIFFWriteScanline(tif, row.data(), 0, 0);
    // Closing writes the directory with the declared size, without which this would be just
    // another broken file.
    TIFFClose(tif);
  }
  for (const auto& file : {path("missing.tif"), text, truncated, boastful}) {
    try {
      app->open(file);
      // Records the failure and goes on, so one file that opens does not hide the results of the
      // others.
      ADD_FAILURE() << file << " opened";
    } catch (const ComError& e) {
      EXPECT_EQ(e.hresult(), photoshop::HRESULT_DISP_E_EXCEPTION);
      // Finding the text from position 0 with rfind means the description starts with it.
      EXPECT_EQ(e.description().rfind("Error 8800: ", 0), 0u) << e.description();
      EXPECT_NE(e.description().find(file.filename().string()), std::string::npos);
    }
  }
  // A failed open must not leave a half-made document behind.
  EXPECT_TRUE(Editor::instance().documents().empty());
}

TEST_F(SimOpen, SampleKindsItCannotReadAreRefusedWithTheReason) {
  auto rgb = [](int, int) { return std::vector<std::uint32_t>{1, 2, 3}; };
  // Makes a setup step that stamps a sample format on the file. The format is captured by value
  // because the step runs after this call has returned.
  auto format = [](std::uint16_t f) {
    return [f](TIFF* t) { TIFFSetField(t, TIFFTAG_SAMPLEFORMAT, f); };
  };
  struct Case {
    const char* name;
    testing::TiffSpec spec;
    // The middle of the expected message; the text around it is the same for all cases and is
    // added in the loop.
    const char* reason;
  } cases[] = {
      {"half.tif",
       {.bits = 16, .samples = rgb, .setup = format(SAMPLEFORMAT_IEEEFP)},
       "16-bit floating-point TIFF files are not supported"},
      {"float.tif",
       {.bits = 32, .samples = rgb, .setup = format(SAMPLEFORMAT_IEEEFP)},
       "32-bit floating-point TIFF files are not supported"},
      {"signed.tif",
       {.bits = 16, .samples = rgb, .setup = format(SAMPLEFORMAT_INT)},
       "TIFF files with signed samples are not supported"},
      {"int32.tif", {.bits = 32, .samples = rgb}, "only 8 and 16 bits per channel are supported"},
      {"ycbcr.tif",
       {.photometric = PHOTOMETRIC_YCBCR,
        .samples = rgb,
        .setup = [](TIFF* t) { TIFFSetField(t, TIFFTAG_YCBCRSUBSAMPLING, 1, 1); }},
       "YCbCr TIFF files are supported only with JPEG compression"},
      {"twochannels.tif",
       {.photometric = PHOTOMETRIC_RGB,
        .spp = 2,
        .samples =
            [](int, int) {
              // Two samples to match spp, although the file declares itself RGB.
              return std::vector<std::uint32_t>{1, 2};
            }},
       "the TIFF file has too few channels for RGB"},
      {"inks.tif",
       {.photometric = PHOTOMETRIC_SEPARATED, .spp = 3, .samples = rgb},
       "only CMYK separations are supported"},
      {"premultiplied.tif",
       {.spp = 4,
        .samples =
            [](int, int) {
              return std::vector<std::uint32_t>{1, 2, 3, 4};
            },
        .setup =
            [](TIFF* t) {
              // The tag takes a count and a pointer. A local is enough, as libtiff copies the
              // values when the field is set.
              std::uint16_t kind = EXTRASAMPLE_ASSOCALPHA;
              TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, &kind);
            }},
       "TIFF files with premultiplied transparency are not supported"},
  };
  for (const auto& c : cases) {
    auto file = path(c.name);
    testing::write_tiff(file, c.spec);
    try {
      app->open(file);
      ADD_FAILURE() << c.name << " opened";
    } catch (const ComError& e) {
      // Compares the whole message, so a file refused for some other reason fails the test.
      EXPECT_EQ(e.description(), std::string("Error 8800: General Photoshop error occurred.\n- "
                                             "Could not open \"") +
                                     c.name + "\" because " + c.reason + ".");
    }
  }
  EXPECT_TRUE(Editor::instance().documents().empty());
}

}  // namespace
}  // namespace vireola::sim
