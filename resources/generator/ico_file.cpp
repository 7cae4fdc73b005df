/*
 * Packs square images into the bytes of a Windows icon: a file header, one directory entry per
 * image, then the image data in the same order. Every image is checked and encoded before any
 * output is written, because the directory must state each payload's length and position. Unusable
 * input and failed encoding surface as std::invalid_argument, so a caller never receives a partial
 * icon.
 */
#include "ico_file.h"

#include <QBuffer>
#include <QImageWriter>

#include <cstdint>
#include <stdexcept>
#include <string>

namespace vireola::resgen {

namespace {

constexpr int kDirHeaderBytes = 6;
constexpr int kDirEntryBytes = 16;
constexpr int kBitmapInfoBytes = 40;
// Both the largest side accepted and the point where PNG replaces the bitmap form, so in practice
// only 256 itself becomes PNG.
constexpr int kPngFromSize = 256;

void put_u8(QByteArray& out, int value) { out.append(static_cast<char>(value & 0xff)); }

// Low byte first, as the format requires: 0x1234 is written as 34 12. put_u32 builds on this and
// sends its low half first.
void put_u16(QByteArray& out, std::uint32_t value) {
  put_u8(out, static_cast<int>(value & 0xffu));
  put_u8(out, static_cast<int>((value >> 8) & 0xffu));
}

void put_u32(QByteArray& out, std::uint32_t value) {
  put_u16(out, value & 0xffffu);
  put_u16(out, value >> 16);
}

QByteArray png_bytes(const QImage& image) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, "png");
  if (!writer.write(image)) {
    throw std::invalid_argument("PNG encoding failed: " + writer.errorString().toStdString());
  }
  return bytes;
}

// BITMAPINFOHEADER, bottom-up BGRA rows, then the 1-bit AND mask (set = transparent), each
// mask row padded to 32 bits. The header height counts both halves, as the format requires.
QByteArray dib_bytes(const QImage& source) {
  // Undoes premultiplied alpha, which the canvases use, and guarantees 32-bit pixels for the QRgb
  // casts below.
  const QImage image = source.convertToFormat(QImage::Format_ARGB32);
  // Width alone is enough because ico_container has already rejected images that are not square.
  const int size = image.width();
  // Rounds up to whole 32-bit words: 48 pixels give (48 + 31) / 32 = 2 words, so 8 bytes per row
  // although 6 would hold the bits.
  const int mask_stride = ((size + 31) / 32) * 4;
  const auto pixel_bytes = static_cast<std::uint32_t>(size * size * 4);
  const auto mask_bytes = static_cast<std::uint32_t>(mask_stride * size);

  QByteArray out;
  put_u32(out, kBitmapInfoBytes);
  put_u32(out, static_cast<std::uint32_t>(size));
  put_u32(out, static_cast<std::uint32_t>(size * 2));
  put_u16(out, 1);   // planes
  put_u16(out, 32);  // bits per pixel
  put_u32(out, 0);   // BI_RGB
  put_u32(out, pixel_bytes + mask_bytes);
  // Resolution, then palette counts, all left at zero; these four fields complete the 40 header
  // bytes.
  put_u32(out, 0);
  put_u32(out, 0);
  put_u32(out, 0);
  put_u32(out, 0);

  for (int y = size - 1; y >= 0; --y) {
    const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    for (int x = 0; x < size; ++x) {
      put_u8(out, qBlue(row[x]));
      put_u8(out, qGreen(row[x]));
      put_u8(out, qRed(row[x]));
      put_u8(out, qAlpha(row[x]));
    }
  }
  for (int y = size - 1; y >= 0; --y) {
    const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    QByteArray mask_row(mask_stride, '\0');
    for (int x = 0; x < size; ++x) {
      if (qAlpha(row[x]) == 0) {
        // The leftmost pixel is the highest bit: x = 10 sets 0x20 in byte 1. Partly transparent
        // pixels stay clear here and rely on their alpha byte.
        mask_row[x / 8] = static_cast<char>(mask_row[x / 8] | (0x80 >> (x % 8)));
      }
    }
    out.append(mask_row);
  }
  return out;
}

}  // namespace

QByteArray ico_container(const std::vector<QImage>& images) {
  if (images.empty() || images.size() > 0xffff) {
    throw std::invalid_argument("an icon needs 1 to 65535 images");
  }
  std::vector<QByteArray> payloads;
  payloads.reserve(images.size());
  for (const QImage& image : images) {
    if (image.isNull() || image.width() != image.height() || image.width() < 1 ||
        image.width() > kPngFromSize) {
      throw std::invalid_argument("icon images must be square, 1 to 256 px, got " +
                                  std::to_string(image.width()) + "x" +
                                  std::to_string(image.height()));
    }
    payloads.push_back(image.width() >= kPngFromSize ? png_bytes(image) : dib_bytes(image));
  }

  QByteArray out;
  put_u16(out, 0);  // reserved
  put_u16(out, 1);  // type: icon
  put_u16(out, static_cast<std::uint32_t>(images.size()));
  // Payloads begin right after the directory: with four images at 6 + 4 x 16 = 70. If the first is
  // 16 pixels wide it takes 40 + 1024 + 64 = 1128 bytes, so the second starts at 1198.
  auto offset = static_cast<std::uint32_t>(kDirHeaderBytes + kDirEntryBytes * images.size());
  for (std::size_t i = 0; i < images.size(); ++i) {
    const int size = images[i].width();
    put_u8(out, size >= kPngFromSize ? 0 : size);  // 0 stands for 256
    put_u8(out, size >= kPngFromSize ? 0 : size);
    put_u8(out, 0);  // no palette
    put_u8(out, 0);
    put_u16(out, 1);   // colour planes
    put_u16(out, 32);  // bits per pixel
    const auto length = static_cast<std::uint32_t>(payloads[i].size());
    put_u32(out, length);
    put_u32(out, offset);
    offset += length;
  }
  // Must keep the order of the directory loop, since the offsets were summed in that order.
  for (const QByteArray& payload : payloads) {
    out.append(payload);
  }
  return out;
}

}  // namespace vireola::resgen
