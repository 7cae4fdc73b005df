#pragma once
// Small image files the header tests write themselves: TIFF, PNG and JPEG through their
// libraries, Photoshop documents byte by byte, ICC profiles through LittleCMS.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vireola::conversion::testing {

using Bytes = std::vector<std::uint8_t>;

// An ICC profile (sRGB primaries) whose English description is `description`, wide text so
// that any character can be stated; `padding` bytes of copyright text make it as large as needed.
Bytes icc_profile(const std::wstring& description, std::size_t padding = 0);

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
void write_tiff(const std::filesystem::path& path, const TiffFixture& spec);

struct PngFixture {
  int color_type = 2;  // PNG_COLOR_TYPE_*
  int bits = 8;
  bool transparency = false;  // a tRNS chunk
  std::optional<Bytes> icc;
};
void write_png(const std::filesystem::path& path, const PngFixture& spec);

// A 16 x 16 JPEG of 1, 3 or 4 components with an optional profile (split into APP2 chunks).
void write_jpeg(const std::filesystem::path& path, int components,
                const std::optional<Bytes>& icc = std::nullopt);

struct PsdFixture {
  int version = 1;  // 2: a large document (PSB)
  int mode = 3;     // Photoshop colour mode
  int bits = 8;
  int channels = 3;
  std::optional<Bytes> icc;  // image resource 1039
  // Declared length of the profile resource instead of its true length.
  std::optional<std::uint32_t> icc_declared_length;
  int compression = 0;  // 1: PackBits, with a table of row lengths
  bool truncate_row_table = false;
};
// A complete document of 4 x 2 pixels (image data of zeros).
Bytes psd_bytes(const PsdFixture& spec);

void write_bytes(const std::filesystem::path& path, const Bytes& bytes);
Bytes read_bytes(const std::filesystem::path& path);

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

}  // namespace vireola::conversion::testing
