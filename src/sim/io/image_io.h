#pragma once
// Reading the image files the simulated editor opens: TIFF through libtiff (8 or 16 bits per
// sample, unsigned; RGB, grey, CMYK, CIE Lab or 8-bit palette; strips or tiles; uncompressed,
// LZW, Deflate, PackBits or JPEG), JPEG through libjpeg (grey, RGB or CMYK; Huffman-coded only:
// arithmetic coding is rare and cannot be told from made-up data where its data ends) and PNG
// through Qt. The format is told by the file's first bytes, as Photoshop does, not by its
// extension.
//
// Sizes are checked before anything is allocated: each side at most MAX_IMAGE_SIDE pixels (the
// large document format's limit) and at most MAX_IMAGE_PIXELS pixels in all (a 16-bit RGB
// document of that size needs 6 GB; 30,000 x 30,000 scans still open). A header promising more
// pixels than its file can hold is refused as damaged before the pixels are allocated, and the
// pixels are allocated only when the memory is there.

#include <cstdint>
#include <filesystem>

#include "sim/model/document.h"

namespace vireola::sim {

inline constexpr std::int64_t MAX_IMAGE_SIDE = 300000;
inline constexpr std::int64_t MAX_IMAGE_PIXELS = 1'000'000'000;

// Throws ScriptError (8800, with a detail line naming the file and the reason) when the file
// cannot be read or is of a kind the simulated editor does not open.
ImageData read_image(const std::filesystem::path& file);

}  // namespace vireola::sim
