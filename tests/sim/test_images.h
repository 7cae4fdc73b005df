#pragma once
// Small image files written by the tests themselves, each filled by a per-pixel colour rule
// (the shared writers of tests/support in the form these tests use).

#include <tiffio.h>

#include <filesystem>

#include "support/image_files.h"

namespace vireola::sim::testing {

using vireola::testing::Fill;

// How the TIFF lays its samples out.
struct TiffLayout {
  bool tiled = false;     // 16 x 16 tiles instead of one-row strips
  bool separate = false;  // one plane per channel
  bool grey = false;      // one channel: the red value of the fill
  // Compressed data goes in one strip, as scanners write it.
  std::uint16_t compression = COMPRESSION_NONE;
};

inline void write_tiff(const std::filesystem::path& file, int w, int h, int bits, const Fill& fill,
                       TiffLayout layout = {}) {
  vireola::testing::TiffSpec spec;
  spec.width = static_cast<std::uint32_t>(w);
  spec.height = static_cast<std::uint32_t>(h);
  spec.channels = layout.grey ? 1 : 3;
  spec.bits = static_cast<std::uint16_t>(bits);
  spec.compression = layout.compression;
  spec.rows_per_strip = layout.compression == COMPRESSION_NONE ? 1 : 0;
  spec.tile = layout.tiled ? 16 : 0;
  spec.separate_planes = layout.separate;
  spec.resolution = 240.0f;
  vireola::testing::write_tiff(file, spec, fill);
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
        if (bytes == 4) {
          std::memcpy(row.data() + at * 4, &v[std::size_t(k)], 4);
        } else if (bytes == 2) {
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
  vireola::testing::write_qt_image(file, w, h, bits, fill);
}

}  // namespace vireola::sim::testing
