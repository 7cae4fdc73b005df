/*
 * Turns picture paths into sizes, decoded images or a window icon, and computes how a picture fits
 * a box. Both reading functions go through open_reader, so a bad path fails the same way in each.
 * The icon is the exception: without a file it is skipped silently.
 */
#include "dialogs/picture.h"

#include <QIcon>
#include <QImageReader>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <system_error>

#include "core/app_state.h"
#include "core/path_text.h"
#include "core/window_registry.h"

namespace vireola::dialogs {
namespace {

QImageReader open_reader(const std::filesystem::path& path) {
  std::error_code ec;
  // With the error code this call does not throw: a missing path, a folder or a failed lookup all
  // give false and end in the same PictureError.
  if (!std::filesystem::is_regular_file(path, ec)) {
    throw PictureError("No such picture file: " + path_text(path));
  }
  // QImageReader can be neither copied nor moved, so it has to be returned as a temporary.
  return QImageReader(qt_path(path));
}

}  // namespace

QString qt_path(const std::filesystem::path& path) {
  return QString::fromStdU16String(path.u16string());
}

void set_icon_later(QWidget* window) {
  const auto& icon = app_paths().ico_path;
  std::error_code ec;
  if (icon.empty() || !std::filesystem::exists(icon, ec)) return;
  QPointer<QWidget> guard = window;
  // The path is turned into text now and stored in the timer's callback, which runs after this
  // function has returned.
  QTimer::singleShot(200, window, [guard, file = qt_path(icon)] {
    if (window_exists(guard)) guard->setWindowIcon(QIcon(file));
  });
}

QSize picture_size(const std::filesystem::path& path) {
  QImageReader reader = open_reader(path);
  QSize size = reader.size();
  if (!size.isValid() || size.isEmpty()) {
    throw PictureError("Cannot identify picture file " + path_text(path) + ": " +
                       reader.errorString().toStdString());
  }
  return size;
}

QImage load_picture(const std::filesystem::path& path) {
  QImageReader reader = open_reader(path);
  QImage image = reader.read();
  if (image.isNull()) {
    throw PictureError("Cannot identify picture file " + path_text(path) + ": " +
                       reader.errorString().toStdString());
  }
  return image;
}

QSize fit_size(QSize size, double box_w, double box_h, bool never_enlarge) {
  // Both sides must be above zero, as they are divisors. A 3000 x 5 strip in a 330 x 330 box gets
  // the factor 0.11: the height 0.55 truncates to 0 and is raised to 1.
  double scale = std::min(box_w / size.width(), box_h / size.height());
  if (never_enlarge) scale = std::min(scale, 1.0);
  return {std::max(1, static_cast<int>(size.width() * scale)),
          std::max(1, static_cast<int>(size.height() * scale))};
}

}  // namespace vireola::dialogs
