// vireola_resgen: draws the program's pictures into a folder.
//
//   vireola_resgen [--font-dir DIR] OUTPUT_DIR
//
// Writes vireola.ico, vireola_logo.png, vireola_diagram.png, select_mask.png and
// select_zone.png. Needs a Qt platform plugin for its fonts; the build runs it with the
// offscreen platform. The output depends only on this code and the DejaVu fonts.

#include "drawings.h"
#include "ico_file.h"
#include "painting.h"

#include <QByteArray>
#include <QDir>
#include <QGuiApplication>
#include <QImageWriter>
#include <QSaveFile>
#include <QStringList>

#include <cstdio>
#include <exception>
#include <vector>

namespace {

using namespace vireola::resgen;

constexpr const char* kDefaultFontDir = "/usr/share/fonts/truetype/dejavu";

// QSaveFile writes to a temporary file and replaces the target only here. An exception before this
// point therefore leaves an existing picture untouched.
void commit(QSaveFile& file, const QString& path) {
  if (!file.commit()) {
    throw DrawingError("cannot write " + path.toStdString() + ": " +
                       file.errorString().toStdString());
  }
}

// With `opaque` set the alpha channel is dropped; otherwise it is kept as straight alpha.
void write_png(const QDir& dir, const QString& name, const QImage& image, bool opaque) {
  const QString path = dir.filePath(name);
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) {
    throw DrawingError("cannot open " + path.toStdString());
  }
  QImageWriter writer(&file, "png");
  const QImage out =
      image.convertToFormat(opaque ? QImage::Format_RGB32 : QImage::Format_ARGB32);
  if (!writer.write(out)) {
    throw DrawingError("cannot encode " + path.toStdString() + ": " +
                       writer.errorString().toStdString());
  }
  commit(file, path);
}

void write_bytes(const QDir& dir, const QString& name, const QByteArray& bytes) {
  const QString path = dir.filePath(name);
  QSaveFile file(path);
  // A short write counts as a failure too, so a truncated file is never committed.
  if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
    throw DrawingError("cannot write " + path.toStdString());
  }
  commit(file, path);
}

// Exit code 2 marks a bad command line, while 1 is kept for failures during the work.
int usage() {
  std::fputs("usage: vireola_resgen [--font-dir DIR] OUTPUT_DIR\n", stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  // Must exist before any font is loaded or text drawn. It also removes the options Qt handles
  // itself, such as -platform, from the arguments read next.
  QGuiApplication app(argc, argv);
  QStringList args = QGuiApplication::arguments();
  args.removeFirst();

  QString font_dir = QString::fromLatin1(kDefaultFontDir);
  QString out_dir;
  for (qsizetype i = 0; i < args.size(); ++i) {
    // A trailing --font-dir without a value fails this test, then the next one because of its
    // dash, and ends in usage(). A second output folder ends there as well.
    if (args[i] == QLatin1String("--font-dir") && i + 1 < args.size()) {
      font_dir = args[++i];
    } else if (out_dir.isEmpty() && !args[i].startsWith(QLatin1Char('-'))) {
      out_dir = args[i];
    } else {
      return usage();
    }
  }
  if (out_dir.isEmpty()) {
    return usage();
  }

  try {
    // Comes first because ui_font throws until a font family is known.
    load_fonts(font_dir);
    QDir dir(out_dir);
    // Creates the folder with its missing parents and also succeeds when it already exists.
    if (!dir.mkpath(QStringLiteral("."))) {
      throw DrawingError("cannot create " + out_dir.toStdString());
    }
    std::vector<QImage> icon_sizes;
    // 16 and 32 get the simplified mark, 48 and 256 the detailed one. The order here is the order
    // inside the icon.
    for (const int size : {16, 32, 48, 256}) {
      icon_sizes.push_back(draw_mark(size));
    }
    write_bytes(dir, QStringLiteral("vireola.ico"), ico_container(icon_sizes));
    write_png(dir, QStringLiteral("vireola_logo.png"), draw_mark(256), false);
    write_png(dir, QStringLiteral("vireola_diagram.png"), draw_layer_diagram(), true);
    write_png(dir, QStringLiteral("select_mask.png"), draw_select_mask(), true);
    write_png(dir, QStringLiteral("select_zone.png"), draw_select_zone(), true);
  } catch (const std::exception& e) {
    // Files committed before the error stay in the folder; the remaining ones are not written.
    std::fprintf(stderr, "vireola_resgen: %s\n", e.what());
    return 1;
  }
  return 0;
}
