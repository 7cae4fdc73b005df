#pragma once
// Minimal DNG reading and writing for the stand-in of Adobe DNG Converter: uncompressed
// full-resolution raw images (a colour filter array or linear RGB) with the tags dcraw needs.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace vireola::sim::dng {

struct RawImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  // 1 for a colour filter array (mosaic), 3 for linear RGB.
  std::uint16_t samples = 1;
  // The 2x2 CFA pattern, row by row, colours 0 red, 1 green, 2 blue (mosaic only).
  std::uint8_t cfa[4] = {0, 1, 1, 2};
  std::uint32_t black = 0;
  std::uint32_t white = 65535;
  std::string make = "Vireola";
  std::string model = "Stand-in";
  // Row-major samples, `samples` per pixel.
  std::vector<std::uint16_t> data;
};

// Reads the full-resolution raw image of a DNG file (IFD 0 or one of its sub-IFDs), 8 or 16 bits
// per sample. Throws std::runtime_error naming the problem.
RawImage read(const std::filesystem::path& file);

// Writes `image` as an uncompressed DNG. Throws std::runtime_error on failure.
void write(const std::filesystem::path& file, const RawImage& image);

}  // namespace vireola::sim::dng
