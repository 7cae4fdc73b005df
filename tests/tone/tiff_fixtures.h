#pragma once
// Small TIFF files written by the tests themselves, in the layouts the reader must handle: the
// shared writer of tests/support, and TIFF files made by hand byte for byte.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "support/image_files.h"
#include "support/scratch_dir.h"

namespace vireola::tone::testing {

using vireola::testing::TiffSpec;
using vireola::testing::write_tiff;
// A per-test scratch folder, removed at the end.
using TempDir = vireola::testing::ScratchDir;

// A little-endian classic TIFF made by hand, so that tests can state any tag value, absurd
// ones included. Entries are (tag, type, count, value); type 3 SHORT, 4 LONG.
struct RawEntry {
  std::uint16_t tag;
  std::uint16_t type;
  std::uint32_t count;
  std::uint32_t value;
};
std::vector<std::uint8_t> raw_tiff(std::vector<RawEntry> entries, std::size_t pixel_bytes);

inline void write_bytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  vireola::testing::write_file(path, bytes);
}
using vireola::testing::read_bytes;

}  // namespace vireola::tone::testing
