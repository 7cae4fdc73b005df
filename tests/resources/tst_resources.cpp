// The resource files beside the program: they exist, decode, have the sizes the windows that
// show them rely on, and the generator makes them byte for byte the same on every run.

#include "ico_file.h"
#include "painting.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include <cstdint>
#include <stdexcept>
#include <vector>

namespace {

using namespace vireola::resgen;

// Checks the pictures and the workspace that stand beside the built program, then the code that
// draws them. The first tests read the files from VIREOLA_BIN_DIR; the generator tests run the
// real executable into temporary folders and compare its output with those files. The remaining
// tests call the drawing and icon functions directly. The list below drives both the decoding and
// the comparison, so a new drawn file is covered by them once its name is added here.
const QStringList kDrawnFiles = {"vireola.ico", "vireola_logo.png", "vireola_diagram.png",
                                 "select_mask.png", "select_zone.png"};

QString bin_file(const QString& name) { return QDir(VIREOLA_BIN_DIR).filePath(name); }

// A file that cannot be opened is recorded as a non-fatal failure and yields an empty array, so a
// caller that indexes into the bytes must check the size first.
QByteArray read_all(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    ADD_FAILURE() << "cannot read " << path.toStdString();
    return {};
  }
  return file.readAll();
}

// A failed load is recorded but the test goes on, with a null image whose width and height are 0.
QImage load_png(const QString& name) {
  QImage image;
  EXPECT_TRUE(image.load(bin_file(name), "png")) << name.toStdString();
  return image;
}

struct GeneratorRun {
  int exit_code;
  QString error_output;
};

// Waits without a time limit. A failed start or a crash becomes exit code -1 with Qt's own error
// text, so callers need to compare only one number.
GeneratorRun run_generator(const QString& out_dir, const QString& font_dir) {
  QProcess process;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("QT_QPA_PLATFORM", "offscreen");
  // In a sanitizer build a leak report would change the exit status, which the callers check.
  env.insert("ASAN_OPTIONS", "detect_leaks=0");
  process.setProcessEnvironment(env);
  process.start(VIREOLA_RESGEN_EXE, {"--font-dir", font_dir, out_dir});
  if (!process.waitForFinished(-1) || process.exitStatus() != QProcess::NormalExit) {
    return {-1, process.errorString()};
  }
  return {process.exitCode(), QString::fromLocal8Bit(process.readAllStandardError())};
}

class Resources : public ::testing::Test {};

// --- The files the build put beside the program -----------------------------------------

TEST_F(Resources, EveryDrawnFileDecodes) {
  for (const QString& name : kDrawnFiles) {
    SCOPED_TRACE(name.toStdString());
    QImageReader reader(bin_file(name));
    const QImage image = reader.read();
    EXPECT_FALSE(image.isNull()) << reader.errorString().toStdString();
  }
}

TEST_F(Resources, DiagramIsWideEnoughToBeFittedIntoTheWindow) {
  const QImage diagram = load_png("vireola_diagram.png");
  // At a width of 1600 the height check below allows 4 * height up to 4804, so 1201 rows: one more
  // than exact 4:3, as room for rounding.
  EXPECT_GE(diagram.width(), 1600);
  // Fitted into 1200 x 900 it keeps a readable size: not much taller than 4:3.
  EXPECT_LE(diagram.height() * 4, diagram.width() * 3 + 4);
  EXPECT_FALSE(diagram.hasAlphaChannel());
}

TEST_F(Resources, HelpPicturesAreShownUnscaled) {
  for (const QString& name : {QStringLiteral("select_mask.png"), QStringLiteral("select_zone.png")}) {
    SCOPED_TRACE(name.toStdString());
    const QImage picture = load_png(name);
    // The help window never enlarges and shrinks anything above 330 px.
    EXPECT_LE(picture.width(), 330);
    EXPECT_LE(picture.height(), 330);
    EXPECT_GE(picture.width(), 300);
  }
}

TEST_F(Resources, LogoIsSquareAndDownscaledInTheAboutBox) {
  const QImage logo = load_png("vireola_logo.png");
  EXPECT_EQ(logo.width(), logo.height());
  EXPECT_GE(logo.width(), 120);
  // Without an alpha channel each pixel reads as opaque, so the corner check would say nothing
  // about transparency.
  ASSERT_TRUE(logo.hasAlphaChannel());
  EXPECT_EQ(qAlpha(logo.pixel(0, 0)), 0);  // sits on the white box without a frame
  EXPECT_EQ(qAlpha(logo.pixel(logo.width() / 2, logo.height() / 2)), 255);
}

TEST_F(Resources, IconHoldsTheFourWindowsSizes) {
  const QByteArray ico = read_all(bin_file("vireola.ico"));
  // A 6-byte header and four 16-byte directory entries make 70 bytes. This has to be an ASSERT,
  // since the readers below index without a check of their own.
  ASSERT_GE(ico.size(), 6 + 4 * 16);
  // char may be signed; without the cast a byte above 127 would be sign-extended and spoil the
  // values put together from it.
  const auto u8 = [&](qsizetype at) { return static_cast<std::uint8_t>(ico[at]); };
  const auto u16 = [&](qsizetype at) { return u8(at) | (u8(at + 1) << 8); };
  // Little-endian, low half first. The high half is widened to unsigned before the shift so that
  // its top bit does not land in the sign of an int.
  const auto u32 = [&](qsizetype at) {
    return static_cast<std::uint32_t>(u16(at)) | (static_cast<std::uint32_t>(u16(at + 2)) << 16);
  };
  // The header is three 16-bit words: a reserved 0, the type, which is 1 for icons, and the number
  // of images.
  EXPECT_EQ(u16(0), 0);
  EXPECT_EQ(u16(2), 1);
  ASSERT_EQ(u16(4), 4);

  const std::vector<int> sizes = {16, 32, 48, 256};
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(sizes[static_cast<std::size_t>(i)]);
    const qsizetype entry = 6 + 16 * i;
    const int size = sizes[static_cast<std::size_t>(i)];
    EXPECT_EQ(u8(entry), size & 0xff);  // 256 is written as 0
    EXPECT_EQ(u16(entry + 6), 32);
    const std::uint32_t length = u32(entry + 8);
    const std::uint32_t offset = u32(entry + 12);
    // Keeps the payload inside the file before it is cut out and its header fields are read.
    ASSERT_LE(static_cast<qsizetype>(offset + length), ico.size());
    const QByteArray payload = ico.mid(offset, length);
    if (size == 256) {
      EXPECT_TRUE(payload.startsWith("\x89PNG\r\n\x1a\n"));
      EXPECT_EQ(QImage::fromData(payload, "png").size(), QSize(256, 256));
    } else {
      EXPECT_EQ(u32(offset), 40u);                       // BITMAPINFOHEADER
      // The header's height field counts the colour rows and the mask rows together, so the
      // 16-pixel image says 32 and the 48-pixel one 96.
      EXPECT_EQ(u32(offset + 8), static_cast<std::uint32_t>(2 * size));  // colour + mask rows
    }
  }

  // An independent decoder reads every entry.
  QImageReader reader(bin_file("vireola.ico"), "ico");
  ASSERT_EQ(reader.imageCount(), 4);
  for (int i = 0; i < 4; ++i) {
    ASSERT_TRUE(reader.jumpToImage(i));
    const QImage image = reader.read();
    EXPECT_EQ(image.size(), QSize(sizes[static_cast<std::size_t>(i)], sizes[static_cast<std::size_t>(i)]));
    EXPECT_EQ(qAlpha(image.pixel(image.width() / 2, image.height() / 2)), 255);
  }
}

TEST_F(Resources, WorkspaceIsTheShippedTextAndWellFormed) {
  const QByteArray installed = read_all(bin_file("Vireola.psw"));
  EXPECT_EQ(installed, read_all(QDir(VIREOLA_RESOURCE_SOURCE_DIR).filePath("Vireola.psw")));

  QXmlStreamReader xml(installed);
  ASSERT_TRUE(xml.readNextStartElement());
  EXPECT_EQ(xml.name(), QLatin1String("photoshop-workspace"));
  // atEnd() turns true after an error as well as at the end of the text, so the loop stops either
  // way and hasError() tells the two apart.
  while (!xml.atEnd()) {
    xml.readNext();
  }
  EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
}

// --- The generator ----------------------------------------------------------------------

TEST_F(Resources, GeneratorIsDeterministicAndTheBuildIsCurrent) {
  QTemporaryDir first;
  QTemporaryDir second;
  ASSERT_TRUE(first.isValid() && second.isValid());
  // Two separate processes, so anything that varies from one run to the next, such as a hash seed
  // or a time stamp, shows up as a difference.
  for (QTemporaryDir* dir : {&first, &second}) {
    const GeneratorRun run = run_generator(dir->path(), VIREOLA_FONT_DIR);
    ASSERT_EQ(run.exit_code, 0) << run.error_output.toStdString();
  }
  for (const QString& name : kDrawnFiles) {
    SCOPED_TRACE(name.toStdString());
    const QByteArray a = read_all(QDir(first.path()).filePath(name));
    // Two empty results would compare equal and hide a file that was never written.
    ASSERT_FALSE(a.isEmpty());
    EXPECT_EQ(a, read_all(QDir(second.path()).filePath(name)));
    // What the build left beside the program is what the current generator draws.
    EXPECT_EQ(a, read_all(bin_file(name)));
  }
}

TEST_F(Resources, GeneratorFailsWithoutItsFontsAndWritesNothing) {
  QTemporaryDir out;
  QTemporaryDir no_fonts;
  ASSERT_TRUE(out.isValid() && no_fonts.isValid());
  const GeneratorRun run = run_generator(out.path(), no_fonts.path());
  // 1 is the generator's own refusal; -1 would mean that it did not start or crashed.
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_TRUE(run.error_output.contains("DejaVuSans")) << run.error_output.toStdString();
  // Fails if the fonts were checked only after a first file had been written.
  EXPECT_TRUE(QDir(out.path()).entryList(QDir::Files).isEmpty());
}

TEST_F(Resources, TextThatWouldBeClippedStopsTheDrawing) {
  load_fonts(VIREOLA_FONT_DIR);
  QImage canvas = new_canvas(200, 100);
  // The painter must be destroyed before the image it paints on, which this order of declaration
  // ensures.
  QPainter painter(&canvas);
  const QFont font = ui_font(16);
  EXPECT_NO_THROW(draw_text(painter, QRectF(0, 0, 200, 40), "fits", font, Qt::white));
  EXPECT_THROW(draw_text(painter, QRectF(0, 0, 60, 20), "far too long for this box", font,
                         Qt::white),
               DrawingError);
  EXPECT_THROW(draw_rich_text(painter, QRectF(0, 0, 60, 20), "<b>far too long</b> for it",
                              font, Qt::white),
               DrawingError);
}

TEST_F(Resources, BalancedWrappingKeepsTheLineCount) {
  load_fonts(VIREOLA_FONT_DIR);
  const QFont font = ui_font(19);
  const QString text = "opacity up for a denser, darker, richer picture, down for a lighter one";
  const double full = 500;
  const double width = balanced_width(text, font, full);
  EXPECT_LT(width, full);
  EXPECT_DOUBLE_EQ(rich_text_height(text, font, width), rich_text_height(text, font, full));
  // Two units less must cost another line. With the equal height above, this shows that the result
  // is the narrowest width for that line count, to within two units.
  EXPECT_GT(rich_text_height(text, font, width - 2), rich_text_height(text, font, full));
}

// --- The icon container -----------------------------------------------------------------

TEST_F(Resources, IconContainerRoundTripsPixelsAndTransparency) {
  QImage small(16, 16, QImage::Format_ARGB32);
  // A new QImage has undefined pixels, so the left half has to be filled before single pixels are
  // set.
  small.fill(Qt::transparent);
  for (int y = 0; y < 16; ++y) {
    for (int x = 8; x < 16; ++x) {
      small.setPixel(x, y, qRgba(200, 30, 40, 255));
    }
  }
  // Placed off the diagonal and inside the transparent half, so swapped axes or a reversed row
  // order would move it away from where it is looked up.
  small.setPixel(3, 5, qRgba(10, 200, 90, 128));
  QImage large(256, 256, QImage::Format_ARGB32);
  large.fill(qRgba(20, 40, 250, 255));

  const QByteArray ico = ico_container({small, large});
  QBuffer buffer;
  buffer.setData(ico);
  // The reader does not own the buffer, which must therefore outlive it.
  QImageReader reader(&buffer, "ico");
  ASSERT_EQ(reader.imageCount(), 2);
  ASSERT_TRUE(reader.jumpToImage(0));
  const QImage back = reader.read().convertToFormat(QImage::Format_ARGB32);
  ASSERT_EQ(back.size(), QSize(16, 16));
  EXPECT_EQ(qAlpha(back.pixel(0, 0)), 0);
  EXPECT_EQ(back.pixel(12, 2), qRgba(200, 30, 40, 255));
  EXPECT_EQ(back.pixel(12, 15), qRgba(200, 30, 40, 255));  // rows are stored bottom-up
  // A half-transparent pixel keeps its alpha exactly; the decoder may round colour by one.
  const QRgb half = back.pixel(3, 5);
  EXPECT_EQ(qAlpha(half), 128);
  EXPECT_NEAR(qRed(half), 10, 1);
  EXPECT_NEAR(qGreen(half), 200, 1);
  EXPECT_NEAR(qBlue(half), 90, 1);
  ASSERT_TRUE(reader.jumpToImage(1));
  const QImage back_large = reader.read().convertToFormat(QImage::Format_ARGB32);
  EXPECT_EQ(back_large.size(), QSize(256, 256));
  EXPECT_EQ(back_large.pixel(100, 100), qRgba(20, 40, 250, 255));
}

TEST_F(Resources, IconContainerRefusesUnusableImages) {
  const QImage square(32, 32, QImage::Format_ARGB32);
  EXPECT_THROW(ico_container({}), std::invalid_argument);
  EXPECT_THROW(ico_container({QImage(32, 16, QImage::Format_ARGB32)}), std::invalid_argument);
  // A usable first image does not excuse the second: the directory stores a side in one byte, with
  // 0 for 256, so 512 cannot be written.
  EXPECT_THROW(ico_container({square, QImage(512, 512, QImage::Format_ARGB32)}),
               std::invalid_argument);
  // A null image is 0 x 0 and would pass a check for squareness alone.
  EXPECT_THROW(ico_container({QImage()}), std::invalid_argument);
}

}  // namespace
