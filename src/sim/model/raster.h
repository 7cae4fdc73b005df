#pragma once
// Pixels of the simulated editor's documents: 16-bit RGB whatever the file held (8-bit values are
// scaled by 257), so rendering has one path.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "sim/model/pixel_buffer.h"

namespace vireola::sim {

// Interleaved RGB samples, row by row, top row first.
struct Raster {
  int width = 0;
  int height = 0;
  PixelVector samples;  // width * height * 3

  Raster() = default;
  Raster(int w, int h) : width(w), height(h), samples(std::size_t(w) * std::size_t(h) * 3) {}
  std::uint16_t at(int x, int y, int c) const {
    return samples[(std::size_t(y) * std::size_t(width) + std::size_t(x)) * 3 + std::size_t(c)];
  }
};

}  // namespace vireola::sim
