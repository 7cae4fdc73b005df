#include "dialogs/picture.h"

#include <QImageReader>
#include <algorithm>
#include <system_error>

namespace vireola::dialogs {
namespace {

QString qpath(const std::filesystem::path& p) { return QString::fromStdU16String(p.u16string()); }

std::string show(const std::filesystem::path& p) { return p.string(); }

QImageReader open_reader(const std::filesystem::path& path) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) {
    throw PictureError("No such picture file: " + show(path));
  }
  return QImageReader(qpath(path));
}

}  // namespace

QSize picture_size(const std::filesystem::path& path) {
  QImageReader reader = open_reader(path);
  QSize size = reader.size();
  if (!size.isValid() || size.isEmpty()) {
    throw PictureError("Cannot identify picture file " + show(path) + ": " +
                       reader.errorString().toStdString());
  }
  return size;
}

QImage load_picture(const std::filesystem::path& path) {
  QImageReader reader = open_reader(path);
  QImage image = reader.read();
  if (image.isNull()) {
    throw PictureError("Cannot identify picture file " + show(path) + ": " +
                       reader.errorString().toStdString());
  }
  return image;
}

QSize fit_size(QSize size, double box_w, double box_h, bool never_enlarge) {
  double scale = std::min(box_w / size.width(), box_h / size.height());
  if (never_enlarge) scale = std::min(scale, 1.0);
  return {std::max(1, static_cast<int>(size.width() * scale)),
          std::max(1, static_cast<int>(size.height() * scale))};
}

}  // namespace vireola::dialogs
