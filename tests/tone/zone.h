/*
 * Keeps interleaved samples in one vector, zeroed at first, that tests paint pixel by pixel or in
 * one flat colour and then pass on as a view.
 */
#pragma once
// Synthetic analysis zones: H x W x C arrays of 16-bit levels with known answers.

#include <array>
#include <cstdint>
#include <vector>

#include "tone/image.h"

namespace vireola::tone::testing {

struct Zone {
  std::size_t height = 0, width = 0, channels = 3;
  std::vector<std::uint16_t> samples;

  Zone(std::size_t h, std::size_t w, std::size_t c = 3)
      : height(h), width(w), channels(c), samples(h * w * c, 0) {}

  // The view borrows the vector's memory, so the zone must outlive it.
  ImageView16 view() const { return {samples.data(), height, width, channels, 0}; }
  std::uint16_t* px(std::size_t i) { return samples.data() + i * channels; }
  // Pixels are counted row by row from 0. Three values are written, so the zone needs at least
  // three channels.
  void set(std::size_t i, std::array<std::uint16_t, 3> rgb) {
    for (std::size_t k = 0; k < 3; ++k) px(i)[k] = rgb[k];
  }
  void fill(std::array<std::uint16_t, 3> rgb) {
    for (std::size_t i = 0; i < height * width; ++i) set(i, rgb);
  }
};

inline Zone uniform(std::size_t h, std::size_t w, std::array<std::uint16_t, 3> rgb) {
  Zone z(h, w);
  z.fill(rgb);
  return z;
}

inline Zone grey(std::size_t h, std::size_t w, std::uint16_t level) {
  return uniform(h, w, {level, level, level});
}

}  // namespace vireola::tone::testing
