#include "sim/render/render.h"

#include <algorithm>

namespace vireola::sim {

FloatImage render_composite(const Document& doc, int out_width, int out_height) {
  FloatImage out;
  out.width = std::max(out_width, 0);
  out.height = std::max(out_height, 0);
  out.samples.assign(std::size_t(out.width) * std::size_t(out.height) * 3, 1.0f);  // white
  if (doc.width <= 0 || doc.height <= 0 || out.samples.empty()) return out;

  std::vector<int> src_x(std::size_t(out.width));
  for (int x = 0; x < out.width; ++x) {
    src_x[std::size_t(x)] =
        std::min(doc.width - 1, int((std::int64_t(x) * 2 + 1) * doc.width / (2 * out.width)));
  }
  constexpr float scale = 1.0f / 65535.0f;
  for (const auto& layer : doc.layers) {
    if (!layer.visible || !layer.pixels) continue;
    const Raster& r = *layer.pixels;
    const float alpha = float(std::clamp(layer.opacity, 0.0, 100.0) / 100.0);
    for (int y = 0; y < out.height; ++y) {
      int sy = std::min(doc.height - 1, int((std::int64_t(y) * 2 + 1) * doc.height /
                                            (2 * std::int64_t(out.height))));
      if (sy >= r.height) continue;
      float* row = out.samples.data() + std::size_t(y) * std::size_t(out.width) * 3;
      for (int x = 0; x < out.width; ++x) {
        int sx = src_x[std::size_t(x)];
        if (sx >= r.width) continue;
        for (int c = 0; c < 3; ++c) {
          float v = float(r.at(sx, sy, c)) * scale;
          float& dst = row[std::size_t(x) * 3 + std::size_t(c)];
          dst += (v - dst) * alpha;  // Normal blend
        }
      }
    }
  }
  return out;
}

}  // namespace vireola::sim
