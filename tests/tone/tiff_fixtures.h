#pragma once
// Small TIFF files written by the tests themselves, in the layouts the reader must handle.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace vireola::tone::testing {

struct TiffSpec {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint16_t channels = 3;
  std::uint16_t bits = 16;
  std::uint16_t format = 1;          // SAMPLEFORMAT_UINT; 2 int, 3 float
  std::uint16_t compression = 1;     // COMPRESSION_NONE; 5 LZW, 8 deflate, 32773 PackBits
  std::uint32_t rows_per_strip = 0;  // 0: all rows in one strip
  std::uint32_t tile = 0;            // tile edge in pixels (multiple of 16), 0: strips
  bool separate_planes = false;
  bool big_endian = false;
  std::uint16_t photometric = 0xFFFF;  // as given; by default RGB for 3 channels or more, else grey
};

// Writes `samples` (H x W x C interleaved, native byte order, sample size bits / 8) as the
// file's first image.
void write_tiff(const std::filesystem::path& path, const TiffSpec& spec, const void* samples);

template <class T>
void write_tiff(const std::filesystem::path& path, const TiffSpec& spec,
                const std::vector<T>& samples) {
  write_tiff(path, spec, samples.data());
}

// A per-test scratch folder, removed at the end.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  std::filesystem::path file(const std::string& name) const { return dir_ / name; }

 private:
  std::filesystem::path dir_;
};

// A little-endian classic TIFF made by hand, so that tests can state any tag value, absurd
// ones included. Entries are (tag, type, count, value); type 3 SHORT, 4 LONG.
struct RawEntry {
  std::uint16_t tag;
  std::uint16_t type;
  std::uint32_t count;
  std::uint32_t value;
};
std::vector<std::uint8_t> raw_tiff(std::vector<RawEntry> entries, std::size_t pixel_bytes);

void write_bytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes);
std::vector<std::uint8_t> read_bytes(const std::filesystem::path& path);

}  // namespace vireola::tone::testing
