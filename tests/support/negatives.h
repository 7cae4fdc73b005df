#pragma once
// Synthetic colour negatives for whole-run tests: a scene of grey and colour patches, inverted
// and seen through an orange film mask, inside a border of bare film base.

#include <array>

#include "support/image_files.h"

namespace vireola::testing {

struct NegativeSpec {
  int width = 120;
  int height = 80;
  int border = 8;  // film base around the picture, in pixels
  // The film base's transmission per channel (0..1): the colour of unexposed film.
  std::array<double, 3> mask{0.92, 0.62, 0.42};
};

// The scene: two rows of four patches, the upper one greys from dark to light, the lower one
// red, green, blue and a skin tone; levels 0..1.
std::array<double, 3> scene_patch(int column, int row);

// The negative of the scene: each channel mask * (1 - 0.85 * scene level), the bare mask in
// the border.
Fill synthetic_negative(const NegativeSpec& spec = {});

}  // namespace vireola::testing
