#include "sim/render/render.h"

#include <algorithm>
#include <cmath>
#include <variant>

namespace vireola::sim {
namespace {

// One adjustment applied to one pixel, values 0..1. Exposure: x * 2^exposure + offset, clipped,
// then raised to 1 / gammaCorrection.
struct ApplyAdjustment {
  float* rgb;
  void operator()(const ExposureParams& p) const {
    const float gain = float(std::exp2(p.exposure));
    const float inv_gamma = p.gamma_correction > 0 ? float(1.0 / p.gamma_correction) : 1.0f;
    for (int c = 0; c < 3; ++c) {
      float v = std::clamp(rgb[c] * gain + float(p.offset), 0.0f, 1.0f);
      rgb[c] = inv_gamma == 1.0f ? v : std::pow(v, inv_gamma);
    }
  }
  // The other kinds render in the compositing engine that replaces this function.
  template <class Other>
  void operator()(const Other&) const {}
};

}  // namespace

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
    if (!layer.visible || (!layer.pixels && !layer.adjustment)) continue;
    const float alpha = float(std::clamp(layer.opacity, 0.0, 100.0) / 100.0);
    const Mask* mask = layer.mask.get();
    for (int y = 0; y < out.height; ++y) {
      int sy = std::min(doc.height - 1, int((std::int64_t(y) * 2 + 1) * doc.height /
                                            (2 * std::int64_t(out.height))));
      float* row = out.samples.data() + std::size_t(y) * std::size_t(out.width) * 3;
      for (int x = 0; x < out.width; ++x) {
        int sx = src_x[std::size_t(x)];
        float a = alpha;
        if (mask && sx < mask->width && sy < mask->height) a *= float(mask->at(sx, sy)) * scale;
        float* dst = row + std::size_t(x) * 3;
        float v[3];
        if (layer.pixels) {
          const Raster& r = *layer.pixels;
          if (sx >= r.width || sy >= r.height) continue;
          for (int c = 0; c < 3; ++c) v[c] = float(r.at(sx, sy, c)) * scale;
        } else {
          std::copy(dst, dst + 3, v);
          std::visit(ApplyAdjustment{v}, *layer.adjustment);
        }
        for (int c = 0; c < 3; ++c) dst[c] += (v[c] - dst[c]) * a;  // Normal blend
      }
    }
  }
  return out;
}

}  // namespace vireola::sim
