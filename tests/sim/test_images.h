#pragma once
// Small image files written by the tests themselves, each filled by a per-pixel colour rule.

#include <tiffio.h>

#include <QImage>
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <vector>

namespace vireola::sim::testing {

// Colour of pixel (x, y) in 16-bit levels.
using Fill = std::function<std::array<std::uint16_t, 3>(int x, int y)>;

// How the TIFF lays its samples out.
struct TiffLayout {
  bool tiled = false;     // 16 x 16 tiles instead of one-row strips
  bool separate = false;  // one plane per channel
  bool grey = false;      // one channel: the red value of the fill
};

inline void write_tiff(const std::filesystem::path& file, int w, int h, int bits, const Fill& fill,
                       TiffLayout layout = {}) {
  TIFF* tif = TIFFOpen(file.string().c_str(), "w");
  if (!tif) throw std::runtime_error("cannot write " + file.string());
  const int channels = layout.grey ? 1 : 3;
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, std::uint32_t(w));
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, std::uint32_t(h));
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, std::uint16_t(bits));
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, std::uint16_t(channels));
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, layout.grey ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG,
               layout.separate ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_XRESOLUTION, 240.0f);
  TIFFSetField(tif, TIFFTAG_YRESOLUTION, 240.0f);
  TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
  const int per_pixel = layout.separate ? 1 : channels;
  const std::size_t bytes = std::size_t(bits / 8);
  // One sample into a buffer of `per_pixel`-sample pixels.
  auto put = [&](std::vector<unsigned char>& buf, std::size_t index, std::uint16_t v) {
    if (bits == 16) {
      std::memcpy(buf.data() + index * 2, &v, 2);
    } else {
      buf[index] = static_cast<unsigned char>((v + 128) / 257);
    }
  };
  for (int plane = 0; plane < (layout.separate ? channels : 1); ++plane) {
    if (layout.tiled) {
      constexpr int T = 16;
      TIFFSetField(tif, TIFFTAG_TILEWIDTH, std::uint32_t(T));
      TIFFSetField(tif, TIFFTAG_TILELENGTH, std::uint32_t(T));
      std::vector<unsigned char> tile(std::size_t(T * T * per_pixel) * bytes);
      for (int ty = 0; ty < h; ty += T) {
        for (int tx = 0; tx < w; tx += T) {
          std::fill(tile.begin(), tile.end(), 0);
          for (int y = ty; y < std::min(h, ty + T); ++y) {
            for (int x = tx; x < std::min(w, tx + T); ++x) {
              auto c = fill(x, y);
              std::size_t at = std::size_t(((y - ty) * T + (x - tx)) * per_pixel);
              for (int k = 0; k < per_pixel; ++k) {
                put(tile, at + std::size_t(k), c[std::size_t(layout.separate ? plane : k)]);
              }
            }
          }
          TIFFWriteTile(tif, tile.data(), std::uint32_t(tx), std::uint32_t(ty), 0,
                        std::uint16_t(plane));
        }
      }
    } else {
      TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, std::uint32_t(1));
      std::vector<unsigned char> row(std::size_t(w * per_pixel) * bytes);
      for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
          auto c = fill(x, y);
          for (int k = 0; k < per_pixel; ++k) {
            put(row, std::size_t(x * per_pixel + k), c[std::size_t(layout.separate ? plane : k)]);
          }
        }
        TIFFWriteScanline(tif, row.data(), std::uint32_t(y), std::uint16_t(plane));
      }
    }
  }
  TIFFClose(tif);
}

// A TIFF of any photometric interpretation: `samples` gives each pixel's `spp` raw sample
// values, `setup` sets further tags (a colour map, an ink set, a profile, a sample format).
struct TiffSpec {
  int width = 4;
  int height = 3;
  int bits = 8;
  std::uint16_t photometric = PHOTOMETRIC_RGB;
  int spp = 3;
  std::function<std::vector<std::uint32_t>(int x, int y)> samples;
  std::function<void(TIFF*)> setup;
};

inline void write_tiff(const std::filesystem::path& file, const TiffSpec& spec) {
  TIFF* tif = TIFFOpen(file.string().c_str(), "w");
  if (!tif) throw std::runtime_error("cannot write " + file.string());
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, std::uint32_t(spec.width));
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, std::uint32_t(spec.height));
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, std::uint16_t(spec.bits));
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, std::uint16_t(spec.spp));
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, spec.photometric);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, std::uint32_t(1));
  if (spec.setup) spec.setup(tif);
  const std::size_t bytes = std::size_t(spec.bits / 8);
  std::vector<unsigned char> row(std::size_t(spec.width * spec.spp) * bytes);
  for (int y = 0; y < spec.height; ++y) {
    for (int x = 0; x < spec.width; ++x) {
      auto v = spec.samples(x, y);
      for (int k = 0; k < spec.spp; ++k) {
        std::size_t at = std::size_t(x * spec.spp + k);
        if (bytes == 2) {
          auto s16 = std::uint16_t(v[std::size_t(k)]);
          std::memcpy(row.data() + at * 2, &s16, 2);
        } else {
          row[at] = static_cast<unsigned char>(v[std::size_t(k)]);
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
