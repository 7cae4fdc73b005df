#pragma once

// Windows icon container (.ico) with several sizes in one file.

#include <QByteArray>
#include <QImage>

#include <vector>

namespace vireola::resgen {

// Builds an .ico file holding `images` in the given order. Each image must be square, 1 to
// 256 pixels wide. Images below 256 pixels are stored as 32-bit DIB entries with an AND mask
// (readable by every Windows version); the 256-pixel image is stored PNG-compressed, as
// Windows expects for that size. Throws std::invalid_argument for an unusable image.
QByteArray ico_container(const std::vector<QImage>& images);

}  // namespace vireola::resgen
