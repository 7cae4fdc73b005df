#pragma once
// Small image files written by the tests themselves, each filled by a per-pixel colour rule.

#include <tiffio.h>

#include <QImage>
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <vector>

namespace vireola::sim::testing {

// Colour of pixel (x, y) in 16-bit levels.
using Fill = std::function<std::array<std::uint16_t, 3>(int x, int y)>;

inline void write_tiff(const std::filesystem::path& file, int w, int h, int bits,
                       const Fill& fill) {
  TIFF* tif = TIFFOpen(file.string().c_str(), "w");
  if (!tif) throw std::runtime_error("cannot write " + file.string());
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, std::uint32_t(w));
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, std::uint32_t(h));
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, std::uint16_t(bits));
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, std::uint16_t(3));
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, std::uint32_t(1));
  TIFFSetField(tif, TIFFTAG_XRESOLUTION, 240.0f);
  TIFFSetField(tif, TIFFTAG_YRESOLUTION, 240.0f);
  TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
  std::vector<unsigned char> row(std::size_t(w) * 3 * std::size_t(bits / 8));
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      auto c = fill(x, y);
      for (std::size_t k = 0; k < 3; ++k) {
        std::size_t i = std::size_t(x) * 3 + k;
        if (bits == 16) {
          reinterpret_cast<std::uint16_t*>(row.data())[i] = c[k];
        } else {
          row[i] = static_cast<unsigned char>((c[k] + 128) / 257);
        }
      }
    }
    TIFFWriteScanline(tif, row.data(), std::uint32_t(y), 0);
  }
  TIFFClose(tif);
}

// JPEG or PNG by the file's extension; 16-bit only for PNG.
inline void write_qt(const std::filesystem::path& file, int w, int h, int bits, const Fill& fill) {
  QImage img(w, h, bits == 16 ? QImage::Format_RGBX64 : QImage::Format_RGB888);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      auto c = fill(x, y);
      img.setPixelColor(x, y, QColor::fromRgba64(c[0], c[1], c[2]));
    }
  }
  if (!img.save(QString::fromStdString(file.string()), nullptr, 100)) {
    throw std::runtime_error("cannot write " + file.string());
  }
}

}  // namespace vireola::sim::testing
