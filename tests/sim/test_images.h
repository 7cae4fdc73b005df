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
};

inline void write_tiff(const std::filesystem::path& file, int w, int h, int bits, const Fill& fill,
                       TiffLayout layout = {}) {
  vireola::testing::TiffSpec spec;
  spec.width = static_cast<std::uint32_t>(w);
  spec.height = static_cast<std::uint32_t>(h);
  spec.channels = layout.grey ? 1 : 3;
  spec.bits = static_cast<std::uint16_t>(bits);
  spec.rows_per_strip = 1;
  spec.tile = layout.tiled ? 16 : 0;
  spec.separate_planes = layout.separate;
  spec.resolution = 240.0f;
  vireola::testing::write_tiff(file, spec, fill);
}

// JPEG or PNG by the file's extension; 16-bit only for PNG.
inline void write_qt(const std::filesystem::path& file, int w, int h, int bits, const Fill& fill) {
  vireola::testing::write_qt_image(file, w, h, bits, fill);
}

}  // namespace vireola::sim::testing
