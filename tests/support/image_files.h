#pragma once
// Small image files written by the tests themselves: TIFF in any layout the readers must
// handle (libtiff), JPEG and PNG (Qt), and ICC profiles with a chosen description (LittleCMS).

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vireola::testing {

// The photometric interpretation the writer picks: RGB for three channels and more, grey
// (min-is-black) for fewer.
inline constexpr std::uint16_t PHOTOMETRIC_AUTO = 0xFFFF;
// No photometric tag at all, and no extra samples either.
inline constexpr std::uint16_t PHOTOMETRIC_OMITTED = 0xFFFE;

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
  std::uint16_t photometric = PHOTOMETRIC_AUTO;  // 5 separated (CMYK), 8 CIE L*a*b*, ...
  // The kinds of the channels after the colour ones (EXTRASAMPLE_*); empty: unspecified.
  std::vector<std::uint16_t> extra_samples;
  std::vector<std::uint8_t> icc_profile;  // tag 34675 when not empty
  float resolution = 0;                   // pixels per inch; 0 writes no resolution
};

// Writes `samples` (H x W x C interleaved, native byte order, sample size bits / 8) as the
// file's first image; with no samples (nullptr) the image is all zeros in one strip, in any
// sample size (1, 12, 64 bits...), for tests that read only the header. A palette image gets a
// black colour map. Throws std::runtime_error when the file cannot be written.
void write_tiff(const std::filesystem::path& path, const TiffSpec& spec, const void* samples);

template <class T>
void write_tiff(const std::filesystem::path& path, const TiffSpec& spec,
                const std::vector<T>& samples) {
  write_tiff(path, spec, samples.data());
}

// The first image of a TIFF file as a test reads it back: its size, sample size and channel
// count (libtiff's defaults for missing tags) and, for 16 bits, the samples (H x W x C
// interleaved). A file that does not open gives zeros and no samples.
struct Tiff16 {
  std::uint32_t width = 0, height = 0;
  std::uint16_t bits = 0, channels = 0;
  std::vector<std::uint16_t> samples;
};
Tiff16 read_tiff16(const std::filesystem::path& path);

// Colour of pixel (x, y) in 16-bit levels.
using Fill = std::function<std::array<std::uint16_t, 3>(int x, int y)>;

// One colour everywhere.
Fill flat(std::uint16_t r, std::uint16_t g, std::uint16_t b);

// `spec`'s size and layout filled by `fill`: 8-bit samples are the 16-bit levels rounded to
// 8 bits, a grey image takes the red level, a fourth channel and more are opaque.
void write_tiff(const std::filesystem::path& path, const TiffSpec& spec, const Fill& fill);

// JPEG or PNG by the file's extension, through Qt; 16 bits only for PNG; `grey` writes one
// channel (the red level).
void write_qt_image(const std::filesystem::path& path, int width, int height, int bits,
                    const Fill& fill, bool grey = false);

// An RGB display profile (sRGB primaries and curve) whose English description is
// `description` (UTF-8, or wide text so that any character can be stated); `padding` bytes of
// copyright text make it as large as needed.
std::vector<std::uint8_t> icc_profile(const std::string& description, std::size_t padding = 0);
std::vector<std::uint8_t> icc_profile(const std::wstring& description, std::size_t padding = 0);

// A 4 x 2 PNG of zeros through libpng.
struct PngSpec {
  int color_type = 2;  // PNG_COLOR_TYPE_*
  int bits = 8;
  bool transparency = false;  // a tRNS chunk
  std::optional<std::vector<std::uint8_t>> icc;
};
void write_png(const std::filesystem::path& path, const PngSpec& spec);

// A 16 x 16 mid-grey JPEG of 1, 3 or 4 components through libjpeg, with an optional profile
// (split into APP2 chunks).
void write_jpeg(const std::filesystem::path& path, int components,
                const std::optional<std::vector<std::uint8_t>>& icc = std::nullopt);

// A Photoshop document of 4 x 2 pixels (image data of zeros), byte by byte.
struct PsdSpec {
  int version = 1;  // 2: a large document (PSB)
  int mode = 3;     // Photoshop colour mode
  int bits = 8;
  int channels = 3;
  std::optional<std::vector<std::uint8_t>> icc;  // image resource 1039
  // Declared length of the profile resource instead of its true length.
  std::optional<std::uint32_t> icc_declared_length;
  int compression = 0;  // 1: PackBits, with a table of row lengths
  bool truncate_row_table = false;
};
std::vector<std::uint8_t> psd_bytes(const PsdSpec& spec);

// Small files whose headers name a colour mode the program refuses, written into `dir`;
// each returns the file it wrote.
std::filesystem::path write_grey_jpeg(const std::filesystem::path& dir);
std::filesystem::path write_cmyk_tiff(const std::filesystem::path& dir);
std::filesystem::path write_lab_tiff(const std::filesystem::path& dir);

}  // namespace vireola::testing
