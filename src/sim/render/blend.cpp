/*
 * Blends one mask into another of the same size, value by value, on a 0..1 scale. The checks come
 * before the first write, so a refused call leaves the target unchanged. One function of a
 * backdrop and a source value does the arithmetic, run through a lookup table when the mask is its
 * own source and directly otherwise.
 */
#include "sim/render/blend.h"

#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

namespace vireola::sim::render {

void apply_image(Mask& target, const Mask& source, BlendMode mode, bool invert_source,
                 double opacity) {
  if (mode == BlendMode::Color || mode == BlendMode::Luminosity) {
    throw std::invalid_argument("apply_image: a grey channel takes separable modes only");
  }
  if (source.width != target.width || source.height != target.height) {
    throw std::invalid_argument("apply_image: source is " + std::to_string(source.width) + "x" +
                                std::to_string(source.height) + ", target " +
                                std::to_string(target.width) + "x" + std::to_string(target.height));
  }
  const double w = std::clamp(opacity, 0.0, 100.0) / 100.0;
  const double levels = target.bits == 8 ? 255.0 : 65535.0;
  const double step = 65535.0 / levels;  // 257 for 8-bit masks
  // Double precision per sample keeps the integer cases (Darken of the inverse) exact.
  auto result = [&](std::uint16_t bv, std::uint16_t sv) {
    const double b = bv / 65535.0;
    double s = sv / 65535.0;
    if (invert_source) s = 1.0 - s;
    double blended;
    switch (mode) {
      case BlendMode::Divide:
        blended = s > 0.0 ? std::min(1.0, b / s) : 1.0;
        break;
      case BlendMode::Darken:
        blended = std::min(b, s);
        break;
      case BlendMode::Screen:
        blended = b + s - b * s;
        break;
      // Normal lands here: the source replaces the backdrop, and the opacity alone decides how
      // far.
      default:
        blended = s;
        break;
    }
    const double mixed = std::clamp(b + (blended - b) * w, 0.0, 1.0);
    // Rounding happens in the mask's own depth before widening to 16 bits, so results for an 8-bit
    // mask are multiples of 257. Darken with the inverted source at full opacity takes 32896 (128
    // x 257) to 127 / 255, stored as 127 x 257 = 32639.
    return std::uint16_t(std::lround(std::round(mixed * levels) * step));
  };
  if (&source == &target) {
    // Each result depends on the sample alone: one table for the whole channel.
    std::vector<std::uint16_t> table(65536);
    for (std::size_t v = 0; v < table.size(); ++v) {
      table[v] = result(std::uint16_t(v), std::uint16_t(v));
    }
    for (auto& v : target.values) v = table[v];
    return;
  }
  for (std::size_t i = 0; i < target.values.size(); ++i) {
    target.values[i] = result(target.values[i], source.values[i]);
  }
}

}  // namespace vireola::sim::render
