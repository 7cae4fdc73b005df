#include "support/negatives.h"

#include <algorithm>
#include <cmath>

namespace vireola::testing {

std::array<double, 3> scene_patch(int column, int row) {
  static constexpr std::array<std::array<double, 3>, 8> patches{{
      {0.1, 0.1, 0.1},
      {0.3, 0.3, 0.3},
      {0.55, 0.55, 0.55},
      {0.85, 0.85, 0.85},
      {0.7, 0.15, 0.1},
      {0.15, 0.6, 0.2},
      {0.1, 0.2, 0.7},
      {0.8, 0.6, 0.5},
  }};
  return patches[static_cast<std::size_t>(std::clamp(row, 0, 1) * 4 + std::clamp(column, 0, 3))];
}

Fill synthetic_negative(const NegativeSpec& spec) {
  return [spec](int x, int y) {
    std::array<double, 3> scene{0, 0, 0};
    const int inner_w = spec.width - 2 * spec.border;
    const int inner_h = spec.height - 2 * spec.border;
    const bool inside = x >= spec.border && y >= spec.border && x < spec.width - spec.border &&
                        y < spec.height - spec.border && inner_w > 0 && inner_h > 0;
    if (inside) {
      scene = scene_patch((x - spec.border) * 4 / inner_w, (y - spec.border) * 2 / inner_h);
    }
    std::array<std::uint16_t, 3> out{};
    for (std::size_t c = 0; c < 3; ++c) {
      const double t = spec.mask[c] * (1.0 - 0.85 * scene[c]);
      out[c] = static_cast<std::uint16_t>(std::lround(std::clamp(t, 0.0, 1.0) * 65535.0));
    }
    return out;
  };
}

}  // namespace vireola::testing
