// Document properties and changes on real pixels: modes of the files opened, colour profiles,
// bit depth, the Exposure adjustment layer and flattening.
#include <gtest/gtest.h>
#include <lcms2.h>

#include <QImage>
#include <cmath>
#include <cstdio>
#include <utility>

// clang-format off
#include <jpeglib.h>
// clang-format on

#include "sim/editor.h"
#include "sim/sim_application.h"
#include "sim/sim_fixture.h"
#include "sim/test_images.h"

namespace vireola::sim {
namespace {

using photoshop::ComError;
using Px = std::array<std::uint16_t, 3>;

// The "Linear scan" gamma as the connection stage sends it.
constexpr const char* LINEAR_GAMMA = R"js(
var doc = app.activeDocument;
if (doc.bitsPerChannel == BitsPerChannelType.EIGHT) {
  doc.bitsPerChannel = BitsPerChannelType.SIXTEEN;
}
var make = new ActionDescriptor();
var ref = new ActionReference();
ref.putClass(charIDToTypeID("AdjL"));
make.putReference(charIDToTypeID("null"), ref);
var layer = new ActionDescriptor();
var exposure = new ActionDescriptor();
exposure.putEnumerated(stringIDToTypeID("presetKind"), stringIDToTypeID("presetKindType"),
                       stringIDToTypeID("presetKindDefault"));
exposure.putDouble(charIDToTypeID("Exps"), 0.0);
exposure.putDouble(charIDToTypeID("Ofst"), 0.0);
exposure.putDouble(stringIDToTypeID("gammaCorrection"), 1.0);
layer.putObject(charIDToTypeID("Type"), charIDToTypeID("Exps"), exposure);
make.putObject(charIDToTypeID("Usng"), charIDToTypeID("AdjL"), layer);
executeAction(charIDToTypeID("Mk  "), make, DialogModes.NO);
var set = new ActionDescriptor();
var target = new ActionReference();
target.putEnumerated(charIDToTypeID("AdjL"), charIDToTypeID("Ordn"), charIDToTypeID("Trgt"));
set.putReference(charIDToTypeID("null"), target);
var gamma = new ActionDescriptor();
gamma.putEnumerated(stringIDToTypeID("presetKind"), stringIDToTypeID("presetKindType"),
                    stringIDToTypeID("presetKindCustom"));
gamma.putDouble(stringIDToTypeID("gammaCorrection"), 2.2);
set.putObject(charIDToTypeID("T   "), charIDToTypeID("Exps"), gamma);
executeAction(charIDToTypeID("setd"), set, DialogModes.NO);
)js";

// A wide-gamut RGB profile under the name Photoshop shows for Adobe RGB.
std::vector<std::uint8_t> adobe_rgb_profile() {
  // The white point and the primaries are xyY chromaticities, the third number being the
  // luminance. The white is D65.
  cmsCIExyY white{0.3127, 0.3290, 1.0};
  cmsCIExyYTRIPLE primaries{{0.64, 0.33, 1.0}, {0.21, 0.71, 1.0}, {0.15, 0.06, 1.0}};
  cmsToneCurve* gamma = cmsBuildGamma(nullptr, 2.2);
  // The three channels share one curve handle, so it is freed once, and only after the profile has
  // been built from it.
  cmsToneCurve* curves[3] = {gamma, gamma, gamma};
  cmsHPROFILE p = cmsCreateRGBProfile(&white, &primaries, curves);
  // The profile name the tests read back comes from this description tag. Little CMS stores its
  // own copy of the text on writing, which is why the MLU can be freed before the profile is
  // saved.
  cmsMLU* mlu = cmsMLUalloc(nullptr, 1);
  cmsMLUsetASCII(mlu, "en", "US", "Adobe RGB (1998)");
  cmsWriteTag(p, cmsSigProfileDescriptionTag, mlu);
  cmsMLUfree(mlu);
  cmsFreeToneCurve(gamma);
  // Saving takes two calls: with a null buffer the first only reports the size in n, and the
  // second fills a buffer of that size.
  cmsUInt32Number n = 0;
  cmsSaveProfileToMem(p, nullptr, &n);
  std::vector<std::uint8_t> bytes(n);
  cmsSaveProfileToMem(p, bytes.data(), &n);
  cmsCloseProfile(p);
  return bytes;
}

// Writes a 4 by 2 CMYK JPEG with libjpeg, as the tests need a file with four ink channels.
void write_cmyk_jpeg(const std::filesystem::path& file) {
  std::FILE* out = std::fopen(file.string().c_str(), "wb");
  jpeg_compress_struct c{};
  jpeg_error_mgr err{};
  // The error handler has to be in place before the compressor is created, because creation itself
  // can report errors through it.
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  jpeg_stdio_dest(&c, out);
  c.image_width = 4;
  c.image_height = 2;
  c.input_components = 4;
  c.in_color_space = JCS_CMYK;
  // The defaults are derived from in_color_space, so that field must be set before this call. For
  // CMYK input they keep the four channels as they are and add the Adobe marker.
  jpeg_set_defaults(&c);
  jpeg_start_compress(&c, TRUE);
  // Adobe's CMYK JPEGs store inverted inks: 255 is no ink.
  std::vector<unsigned char> row(16, 255);
  // The row holds 4 pixels of 4 inks, 16 bytes, and is written once for each of the two lines.
  // libjpeg expects exactly image_height lines before the finish call.
  for (int y = 0; y < 2; ++y) {
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&c, rows, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  // libjpeg does not close the stream it was given. Finishing flushes the last data to it, so the
  // file is closed after that.
  std::fclose(out);
}

// Adds to the shared fixture a way to read pixels of the newest document, and a pair of files that
// differ in their profile alone.
class SimDocument : public testing::SimTest {
 protected:
  // Reads the last document in the editor's list, so after a second open() it looks at the second
  // file. Values are on the 16-bit scale whatever the document's depth.
  Px pixel(int x, int y) {
    auto docs = Editor::instance().documents();
    auto p = Editor::instance().composite_pixel(docs.back().id, x, y);
    return {std::uint16_t(p[0]), std::uint16_t(p[1]), std::uint16_t(p[2])};
  }
  // The same saturated 8-bit green twice: with an Adobe RGB profile and with none.
  std::pair<std::filesystem::path, std::filesystem::path> write_green_pair() {
    // The setup callback below captures the profile by reference, so these bytes must live until
    // write_tiff() has returned.
    const auto icc = adobe_rgb_profile();
    const auto green = [](int, int) { return std::vector<std::uint32_t>{20, 200, 20}; };
    auto tagged = path("tagged.tif");
    testing::write_tiff(tagged, {.samples = green, .setup = [&icc](TIFF* t) {
                                   // libtiff takes the profile as a 32-bit byte count followed by
                                   // a pointer. The arguments are variadic, so the cast is needed:
                                   // a size_t would be passed with the wrong width.
                                   TIFFSetField(t, TIFFTAG_ICCPROFILE, std::uint32_t(icc.size()),
                                                icc.data());
                                 }});
    auto untagged = path("untagged.tif");
    testing::write_tiff(untagged, {.samples = green});
    return {tagged, untagged};
  }
};

TEST_F(SimDocument, FilesOpenInTheirOwnColourMode) {
  // One row per file: how to write it, the mode the script must report and the colour the
  // composite must show on the 16-bit scale.
  struct Case {
    const char* name;
    std::function<void(const std::filesystem::path&)> write;
    const char* mode;
    Px shown;  // the colour the composite shows at (1, 1)
  } cases[] = {
      {"rgb.tif",
       [](const auto& f) {
         testing::write_tiff(f, {.samples = [](int, int) {
                               return std::vector<std::uint32_t>{200, 100, 50};
                             }});
       },
       "DocumentMode.RGB", Px{200 * 257, 100 * 257, 50 * 257}},
      {"grey.tif",
       [](const auto& f) {
         // Samples of 16 bits need no scaling: 40000 goes in and comes out, repeated for red,
         // green and blue.
         testing::write_tiff(
             f,
             {.bits = 16, .photometric = PHOTOMETRIC_MINISBLACK, .spp = 1, .samples = [](int, int) {
                return std::vector<std::uint32_t>{40000};
              }});
       },
       "DocumentMode.GRAYSCALE", Px{40000, 40000, 40000}},
      {"cmyk.tif",
       [](const auto& f) {
         // In a separated TIFF 255 is full ink, the reverse of the JPEG below. Full cyan alone
         // takes away all red and leaves green and blue at 65535.
         testing::write_tiff(
             f, {.photometric = PHOTOMETRIC_SEPARATED, .spp = 4, .samples = [](int, int) {
                   return std::vector<std::uint32_t>{255, 0, 0, 0};
                 }});
       },
       "DocumentMode.CMYK", Px{0, 65535, 65535}},
      {"lab.tif",
       [](const auto& f) {
         // Lightness 255 stands for L 100, and a and b at 0 are neutral, so the result is white.
         testing::write_tiff(f,
                             {.photometric = PHOTOMETRIC_CIELAB, .spp = 3, .samples = [](int, int) {
                                return std::vector<std::uint32_t>{255, 0, 0};  // L 100
                              }});
       },
       "DocumentMode.LAB", Px{65535, 65535, 65535}},
      {"palette.tif",
       [](const auto& f) {
         // Each pixel stores index 7 and the colour comes from the table. TIFF colour tables hold
         // 16-bit values, so 1000, 2000 and 3000 appear unscaled.
         testing::write_tiff(f, {.photometric = PHOTOMETRIC_PALETTE,
                                 .spp = 1,
                                 .samples = [](int, int) { return std::vector<std::uint32_t>{7}; },
                                 .setup =
                                     [](TIFF* t) {
                                       // An 8-bit palette needs 256 entries in each table. The
                                       // others stay 0, so a wrong index would show as black.
                                       std::vector<std::uint16_t> r(256), g(256), b(256);
                                       r[7] = 1000;
                                       g[7] = 2000;
                                       b[7] = 3000;
                                       TIFFSetField(t, TIFFTAG_COLORMAP, r.data(), g.data(),
                                                    b.data());
                                     }});
       },
       "DocumentMode.INDEXEDCOLOR", Px{1000, 2000, 3000}},
      {"grey.jpg",
       [](const auto& f) {
         // A null format lets Qt choose it from the file's extension. Quality 100 keeps the JPEG
         // loss within the tolerance used below.
         QImage img(4, 3, QImage::Format_Grayscale8);
         img.fill(128);
         img.save(QString::fromStdString(f.string()), nullptr, 100);
       },
       "DocumentMode.GRAYSCALE", Px{128 * 257, 128 * 257, 128 * 257}},
      {"cmyk.jpg", [](const auto& f) { write_cmyk_jpeg(f); }, "DocumentMode.CMYK",
       Px{65535, 65535, 65535}},
      {"palette.png",
       [](const auto& f) {
         // The table has a single colour, so index 0 is the one valid value to fill with.
         QImage img(4, 3, QImage::Format_Indexed8);
         img.setColorTable({qRgb(10, 20, 30)});
         img.fill(0);
         img.save(QString::fromStdString(f.string()));
       },
       "DocumentMode.INDEXEDCOLOR", Px{10 * 257, 20 * 257, 30 * 257}},
  };
  // The documents are left open, and both the script and pixel() have to follow the one opened
  // last.
  for (const auto& c : cases) {
    c.write(path(c.name));
    app->open(path(c.name));
    EXPECT_EQ(run("app.activeDocument.name + ' ' + app.activeDocument.mode"),
              std::string(c.name) + " " + c.mode);
    // The mode is checked twice: above as text, here by comparing it with the enumeration
    // constant, as real scripts do.
    EXPECT_EQ(run("app.activeDocument.mode == " + std::string(c.mode)), "true") << c.name;
    Px got = pixel(1, 1);
    // The tolerance of 300 is a little more than one 8-bit step, 257, which leaves room for
    // rounding in JPEG and colour conversion.
    for (std::size_t k = 0; k < 3; ++k) EXPECT_NEAR(got[k], c.shown[k], 300) << c.name << k;
  }
}

TEST_F(SimDocument, ProfileNameComesFromTheEmbeddedProfile) {
  const auto [tagged, untagged] = write_green_pair();
  // Reading the name raises an error when the document has no profile. The catch turns that into
  // an empty string, so one script serves both files.
  const std::string read_profile = "try { app.activeDocument.colorProfileName } catch (e) { '' }";

  app->open(tagged);
  EXPECT_EQ(run(read_profile), "Adobe RGB (1998)");
  EXPECT_EQ(run("app.activeDocument.colorProfileType"), "ColorProfile.CUSTOM");
  EXPECT_EQ(Editor::instance().documents().back().profile, "Adobe RGB (1998)");
  // Kept to show that assigning or removing a profile changes the meaning of the values, not the
  // values themselves.
  const Px before = pixel(2, 1);
  run("app.activeDocument.colorProfileType = ColorProfile.NONE;");
  EXPECT_EQ(run("app.activeDocument.colorProfileType"), "ColorProfile.NONE");
  // Without the try block the error itself is seen: a document with no profile has no name to
  // give.
  EXPECT_EQ(failure("app.activeDocument.colorProfileName").rfind("Error 8800: ", 0), 0u);
  EXPECT_EQ(pixel(2, 1), before);  // the pixels keep their values
  run("app.activeDocument.colorProfileType = ColorProfile.WORKING;");
  EXPECT_EQ(run(read_profile), "sRGB IEC61966-2.1");
  // The string 'NONE' is not the constant ColorProfile.NONE. A value of the wrong type gives error
  // 1220, where a failed operation gives 8800.
  EXPECT_EQ(failure("app.activeDocument.colorProfileType = 'NONE'").rfind("Error 1220: ", 0), 0u);

  app->open(untagged);
  EXPECT_EQ(run(read_profile), "");
  EXPECT_EQ(run("app.activeDocument.colorProfileType"), "ColorProfile.NONE");
}

TEST_F(SimDocument, ConvertingOnOpenRenamesTheProfileAndChangesThePixels) {
  const auto [tagged, untagged] = write_green_pair();
  // The switch must be set before open(), as the conversion is part of opening a file.
  Editor::instance().set_convert_on_open(true);
  app->open(tagged);
  EXPECT_EQ(run("app.activeDocument.colorProfileName"), "sRGB IEC61966-2.1");
  const Px converted = pixel(0, 0);
  // Without a conversion the pixel would still have the values stored in the file, as it does for
  // the untagged one below.
  EXPECT_NE(converted, (Px{20 * 257, 200 * 257, 20 * 257}));
  // A saturated Adobe RGB green lies outside sRGB: red and blue clip, green stays high.
  EXPECT_EQ(converted[0] % 257, 0);  // an 8-bit document keeps 8-bit levels
  EXPECT_GT(converted[1], 200 * 257);

  app->open(untagged);
  EXPECT_EQ(run("try { app.activeDocument.colorProfileName } catch (e) { 'untagged' }"),
            "untagged");
  // With no embedded profile there is nothing to convert from, so the switch leaves these pixels
  // alone.
  EXPECT_EQ(pixel(0, 0), (Px{20 * 257, 200 * 257, 20 * 257}));

  // The switch stays over a relaunch, not over a fresh editor.
  Editor::instance().relaunch();
  app->open(tagged);
  EXPECT_EQ(run("app.activeDocument.colorProfileName"), "sRGB IEC61966-2.1");
  Editor::instance().restart();
  app->open(tagged);
  EXPECT_EQ(run("app.activeDocument.colorProfileName"), "Adobe RGB (1998)");
}

TEST_F(SimDocument, LinearGammaRaisesThePixelsOnSixteenBits) {
  // An 8-bit scan: the gamma must work on 16-bit levels, so its result is not 8-bit stepped.
  auto file = path("scan.tif");
  // Red varies with x (10, 50, 90) and green with y (100, 150), so mixed-up axes would show. Blue
  // is 255, which any gamma leaves at full.
  testing::write_tiff(file, 3, 2, 8, [](int x, int y) {
    return Px{std::uint16_t(257 * (10 + 40 * x)), std::uint16_t(257 * (100 + 50 * y)),
              std::uint16_t(257 * 255)};
  });
  app->open(file);
  EXPECT_EQ(run("app.activeDocument.bitsPerChannel"), "BitsPerChannelType.EIGHT");
  // The script raises the depth to 16 bits before it makes the layer. It then changes the gamma
  // from 1.0 to 2.2 in a second step, on the layer just made.
  run(LINEAR_GAMMA);
  EXPECT_EQ(run("app.activeDocument.bitsPerChannel"), "BitsPerChannelType.SIXTEEN");
  // Names are listed from the top layer down, so the new layer comes before the background.
  EXPECT_EQ(Editor::instance().documents().back().layer_names,
            (std::vector<std::string>{"Exposure 1", "Background"}));
  run("app.activeDocument.flatten();");
  auto doc = Editor::instance().documents().back();
  EXPECT_EQ(doc.layer_names, std::vector<std::string>{"Background"});
  EXPECT_EQ(doc.bits, 16);
  // The three points cover both rows and each of the three columns.
  for (auto [x, y] : {std::pair{0, 0}, std::pair{2, 1}, std::pair{1, 0}}) {
    const int levels[3] = {10 + 40 * x, 100 + 50 * y, 255};
    Px got = pixel(x, y);
    for (std::size_t c = 0; c < 3; ++c) {
      // Level 10 gives (10 / 255) ^ (1 / 2.2), about 0.2294, or about 15036 on the 16-bit scale.
      // The tolerance of 1 allows for rounding only.
      const double expected = std::pow(levels[c] / 255.0, 1 / 2.2) * 65535.0;
      EXPECT_NEAR(got[c], expected, 1.0) << x << "," << y << " channel " << c;
    }
  }
  // 15036 lies between 58 * 257 = 14906 and 59 * 257 = 15163, so a multiple of 257 here would mean
  // the gamma had worked on 8-bit levels.
  EXPECT_NE(pixel(0, 0)[0] % 257, 0);
}

TEST_F(SimDocument, FlatteningAnEightBitDocumentKeepsEightBitLevels) {
  auto file = path("scan.tif");
  testing::write_tiff(file, 2, 2, 8, [](int, int) { return Px{257 * 10, 257 * 100, 257 * 200}; });
  app->open(file);
  // The Exposure layer without the 16-bit conversion: its result is rounded to 8-bit levels.
  std::string script = LINEAR_GAMMA;
  // Only the condition is disabled, so the rest of the script stays the same and still defines
  // doc, which the appended flatten() call uses.
  script.replace(script.find("if (doc.bitsPerChannel"),
                 std::string("if (doc.bitsPerChannel").size(), "if (false && doc.bitsPerChannel");
  run(script + "doc.flatten();");
  Px got = pixel(1, 1);
  for (std::size_t c = 0; c < 3; ++c) {
    const int levels[3] = {10, 100, 200};
    // Here the result is rounded to a whole level before scaling. Level 10 becomes about 58.5,
    // rounds to 59 and is stored as 59 * 257 = 15163.
    EXPECT_EQ(got[c], std::lround(std::pow(levels[c] / 255.0, 1 / 2.2) * 255.0) * 257) << c;
  }
  EXPECT_EQ(Editor::instance().documents().back().bits, 8);
}

TEST_F(SimDocument, BitDepthConvertsBothWaysAndRefusesOtherDepths) {
  auto file = path("deep.tif");
  testing::write_tiff(file, 2, 1, 16, [](int, int) { return Px{1000, 30000, 65535}; });
  app->open(file);
  run("app.activeDocument.bitsPerChannel = BitsPerChannelType.EIGHT;");
  // Each value goes to the nearest 8-bit level: 1000 / 257 is about 3.9 and gives 4, 30000 / 257
  // is about 116.7 and gives 117, and 65535 gives 255.
  EXPECT_EQ(pixel(0, 0), (Px{4 * 257, 117 * 257, 65535}));
  EXPECT_EQ(Editor::instance().documents().back().bits, 8);
  // These are proper members of the enumeration, so they pass the type check and are refused as an
  // operation, with 8800. The plain number 16 fails the type check, with 1220.
  for (const char* bad : {"BitsPerChannelType.THIRTYTWO", "BitsPerChannelType.ONE"}) {
    EXPECT_EQ(
        failure(std::string("app.activeDocument.bitsPerChannel = ") + bad).rfind("Error 8800: ", 0),
        0u);
  }
  EXPECT_EQ(failure("app.activeDocument.bitsPerChannel = 16").rfind("Error 1220: ", 0), 0u);
}

TEST_F(SimDocument, ExposureLayerFailsLoudlyOnWhatItDoesNotExpect) {
  auto file = path("a.tif");
  testing::write_tiff(file, 2, 2, 8, [](int, int) { return Px{}; });
  // This must come before open(): with no document, the script's first line already fails on
  // app.activeDocument.
  EXPECT_EQ(failure(LINEAR_GAMMA).rfind("Error 1302: No such element", 0), 0u);
  app->open(file);
  // The setting sent to the Background (not an Exposure layer).
  std::string set_only = LINEAR_GAMMA;
  // Takes out just the call that makes the layer. The descriptors are still built, so the later
  // setd call runs with the background as the active layer.
  set_only.replace(
      set_only.find("executeAction(charIDToTypeID(\"Mk  \")"),
      std::string("executeAction(charIDToTypeID(\"Mk  \"), make, DialogModes.NO);").size(), "");
  EXPECT_EQ(failure(set_only).rfind("Error 8800: ", 0), 0u);
  // A gamma out of Photoshop's range, and a Type of the wrong kind.
  std::string wild = LINEAR_GAMMA;
  // The search includes the closing bracket to find the argument, but only the three characters of
  // the number are replaced, so the call stays well formed.
  wild.replace(wild.find("2.2)"), 3, "0.0");
  EXPECT_NE(failure(wild).find("gamma"), std::string::npos);
  // Type must hold an object that describes the adjustment. Here it holds a double, so the layer
  // cannot be made from it.
  EXPECT_EQ(failure("var d = new ActionDescriptor(); var r = new ActionReference();"
                    "r.putClass(charIDToTypeID('AdjL')); d.putReference(charIDToTypeID('null'), r);"
                    "var u = new ActionDescriptor(); u.putDouble(charIDToTypeID('Type'), 1);"
                    "d.putObject(charIDToTypeID('Usng'), charIDToTypeID('AdjL'), u);"
                    "executeAction(charIDToTypeID('Mk  '), d, DialogModes.NO)")
                .rfind("Error 8800: ", 0),
            0u);
}

}  // namespace
}  // namespace vireola::sim
