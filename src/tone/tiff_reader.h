#pragma once
// Band-wise reading of the TIFF files the analyses work on.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <utility>
#include <vector>

#include "tone/image.h"

namespace vireola::tone {

// A TIFF file that cannot be read: missing, not a TIFF, truncated, corrupt, an unsupported
// layout or sample type, or dimensions that cannot be right. The text names the file and why.
class TiffError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The largest image the reader takes: 2^30 pixels (32,768 x 32,768, or a scan of 30,000 by
// 35,791 pixels) whose samples need at most 16 GiB once read (8-bit samples count widened).
// Declared sizes are checked against these before anything is allocated, so a small file that
// claims a huge image is refused at once instead of claiming the memory.
inline constexpr std::uint64_t MAX_IMAGE_PIXELS = std::uint64_t{1} << 30;
inline constexpr std::uint64_t MAX_IMAGE_BYTES = std::uint64_t{1} << 34;

// Rows per band for a picture `width` pixels wide when one pixel takes `bytes_per_px` bytes
// in its processed form (12: three 32-bit floats): about 20 MiB per band, 20 to 500 rows.
std::size_t _band_rows(std::size_t width, std::size_t bytes_per_px = 12);

// The first image of a TIFF file as a 16-bit image array:
// - a read-only memory map of the file when its samples lie in one plain, uncompressed,
//   native-order block and are not 8-bit (the map lives as long as any copy of the Image;
//   drop every copy before deleting the file);
// - otherwise a full decode into an owned array;
// - 8-bit unsigned samples are widened to 16 bits (times 257) band by band;
// - any other sample type (float32, int32, ...) is returned unchanged.
// Only RGB images (at least 3 samples per pixel) and grey ones are read: CMYK, Lab, YCbCr
// (except JPEG-compressed YCbCr, which the codec gives back as RGB), palette and other colour
// models are refused with the reason, since the analyses would take their samples for RGB.
// Throws TiffError when the file can neither be mapped nor decoded, is larger than the limits
// above, or shrank while it was read; ImageTooLarge (a std::bad_alloc) when the memory for its
// samples cannot be had.
Image _read_tiff_16bit(const std::filesystem::path& path);

namespace detail {

inline constexpr std::size_t BAND_TARGET_BYTES = 20971520;
inline constexpr std::size_t BAND_MIN_ROWS = 20;
inline constexpr std::size_t BAND_MAX_ROWS = 500;

// The bands [r0, r1) of `height` rows, `rows` at a time, from the top.
std::vector<std::pair<std::size_t, std::size_t>> bands(std::size_t height, std::size_t rows);

// 8-bit samples to the 16-bit scale (times 257), band by band of _band_rows(width) rows.
// `src` is H x W x C with C = src.channels; `out` holds H x W x C samples.
void widen_8_to_16(const ImageSpan<std::uint8_t>& src, std::uint16_t* out);

}  // namespace detail
}  // namespace vireola::tone
