#pragma once
// Opening the program's pictures (diagram, logo, help pictures, icon). A file that is missing,
// unreadable or not a picture is a PictureError whose text says which and why.

#include <QImage>
#include <QSize>
#include <QString>
#include <filesystem>

#include "core/errors.h"

class QWidget;

namespace vireola::dialogs {

class PictureError : public Error {
 public:
  using Error::Error;
  const char* kind() const noexcept override { return "PictureError"; }
};

// The path as Qt text, without loss on Windows.
QString qt_path(const std::filesystem::path& path);

// When the program's icon file exists at this moment, gives `window` that icon 200 ms later,
// once the toolkit's own default icon is in place; nothing if the window is gone by then.
void set_icon_later(QWidget* window);

// Reads only the picture's header. Throws PictureError.
QSize picture_size(const std::filesystem::path& path);

// Decodes the whole picture. Throws PictureError.
QImage load_picture(const std::filesystem::path& path);

// `size` fitted by the factor `min(box_w / w, box_h / h)`, capped at 1.0 when `never_enlarge`,
// each side truncated toward zero but kept at one pixel at least, so that a very long and thin
// picture still has something to show.
QSize fit_size(QSize size, double box_w, double box_h, bool never_enlarge);

// Floor division (rounds toward minus infinity), as window placement needs for negative
// offsets.
constexpr int floor_div(int a, int b) {
  int q = a / b;
  return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

}  // namespace vireola::dialogs
