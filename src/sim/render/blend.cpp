#include "sim/render/blend.h"

#include <cmath>
#include <stdexcept>
#include <string>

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
  for (std::size_t i = 0; i < target.values.size(); ++i) {
    const double b = target.values[i] / 65535.0;
    double s = source.values[i] / 65535.0;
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
      default:
        blended = s;
        break;
    }
    const double mixed = std::clamp(b + (blended - b) * w, 0.0, 1.0);
    target.values[i] = std::uint16_t(std::lround(std::round(mixed * levels) * step));
  }
}

}  // namespace vireola::sim::render
