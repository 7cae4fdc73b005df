#pragma once
// Small image files the header tests write themselves (the shared writers of tests/support in
// the form these tests use): TIFF, PNG and JPEG through their libraries, Photoshop documents
// byte by byte, ICC profiles through LittleCMS.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/image_files.h"
#include "support/scratch_dir.h"

namespace vireola::conversion::testing {

using Bytes = std::vector<std::uint8_t>;

using vireola::testing::icc_profile;
using vireola::testing::psd_bytes;
using vireola::testing::read_bytes;
using vireola::testing::write_jpeg;
using vireola::testing::write_png;
using PngFixture = vireola::testing::PngSpec;
using PsdFixture = vireola::testing::PsdSpec;
// A per-test scratch folder, removed at the end.
using TempDir = vireola::testing::ScratchDir;

// A 4 x 2 TIFF of zeros with these header fields.
struct TiffFixture {
  int photometric = 2;
  int bits = 8;
  int samples = 3;
  int format = 1;  // SAMPLEFORMAT: 1 unsigned, 2 signed, 3 float
  std::vector<std::uint16_t> extra;
  bool big_endian = false;
  int compression = 1;
  std::optional<Bytes> icc;
};

inline void write_tiff(const std::filesystem::path& path, const TiffFixture& f) {
  vireola::testing::TiffSpec spec;
  spec.width = 4;
  spec.height = 2;
  spec.channels = static_cast<std::uint16_t>(f.samples);
  spec.bits = static_cast<std::uint16_t>(f.bits);
  spec.format = static_cast<std::uint16_t>(f.format);
  spec.compression = static_cast<std::uint16_t>(f.compression);
  spec.photometric = static_cast<std::uint16_t>(f.photometric);
  spec.big_endian = f.big_endian;
  spec.extra_samples = f.extra;
  if (f.icc) spec.icc_profile = *f.icc;
  vireola::testing::write_tiff(path, spec, nullptr);
}

inline void write_bytes(const std::filesystem::path& path, const Bytes& bytes) {
  vireola::testing::write_file(path, bytes);
}

}  // namespace vireola::conversion::testing
