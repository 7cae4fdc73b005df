#pragma once
// Writing the simulated editor's Photoshop documents: the merged composite only, as Adobe's
// "Photoshop File Formats Specification" lays a file out that every reader of the format
// accepts: the file header, an empty colour mode data section, the image resources (the
// resolution and, when the document embeds one, its ICC profile), an empty layer and mask
// section, and the image data, uncompressed, one channel after the other. A document with
// layers is saved with its merged image alone; Photoshop itself opens such a file as one
// background layer.

#include <cstdint>
#include <filesystem>
#include <vector>

namespace vireola::sim {

// The limits of the two formats: PSD at most 30,000 pixels a side and 2 GB, PSB (the large
// document format) at most 300,000 pixels a side.
inline constexpr int PSD_MAX_SIDE = 30000;
inline constexpr std::uint64_t PSD_MAX_BYTES = 2147483648ull;  // 2 GB
inline constexpr int PSB_MAX_SIDE = 300000;

struct PsdImage {
  int width = 0;
  int height = 0;
  int bits = 8;              // 8 or 16 bits per channel
  int channels = 3;          // 3: RGB, 1: greyscale
  double resolution = 72.0;  // pixels per inch
  // Interleaved samples in 16-bit levels (0..65535) whatever `bits`, row by row, top first.
  std::vector<std::uint16_t> samples;
  std::vector<std::uint8_t> icc_profile;  // empty: none embedded
};

// The size the file will have, in bytes.
std::uint64_t psd_file_size(const PsdImage& image, bool large_document);

// Writes `image` to `file` as PSD (or, `large_document`, PSB). The file appears only once it is
// complete: it is written beside the target and moved into place, so a failed save leaves an
// existing file untouched. Throws std::invalid_argument for an image the format cannot hold
// (a side over the limit, a PSD over 2 GB, a depth or channel count it does not take, samples
// that do not match the size) and std::runtime_error when the file cannot be written.
void write_psd(const std::filesystem::path& file, const PsdImage& image,
               bool large_document = false);

}  // namespace vireola::sim
