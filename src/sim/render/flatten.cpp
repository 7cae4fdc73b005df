#include "sim/render/flatten.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "sim/render/adjustments.h"
#include "sim/render/render.h"

namespace vireola::sim {
namespace {

// The layer whose pixels are the whole composite, or none. The compositor draws such a layer
// as is: its 16-bit levels come back unchanged through floats (an 8-bit document's rounding
// to 8-bit levels would not).
std::shared_ptr<const Raster> sole_pixels(const Document& doc) {
  if (doc.bits <= 8) return nullptr;
  for (auto it = doc.layers.rbegin(); it != doc.layers.rend(); ++it) {
    const Layer& l = *it;
    const bool drawn = l.visible && l.opacity > 0.0 && (l.adjustment || l.pixels);
    if (!drawn) continue;
    if (l.adjustment) {
      if (render::is_identity(*l.adjustment)) continue;
      return nullptr;
    }
    const bool whole = !l.mask && !l.coverage && l.opacity >= 100.0 &&
                       l.blend == BlendMode::Normal && l.pixels->width == doc.width &&
                       l.pixels->height == doc.height;
    return whole ? l.pixels : nullptr;
  }
  return nullptr;
}

}  // namespace

std::shared_ptr<const Raster> composite_shared(const Document& doc) {
  if (auto sole = sole_pixels(doc)) return sole;
  return std::make_shared<const Raster>(composite_pixels(doc));
}

Raster composite_pixels(const Document& doc) {
  if (auto sole = sole_pixels(doc)) return *sole;
  Raster r(doc.width, doc.height);
  const bool eight = doc.bits <= 8;
  const auto layers = render_layers(doc);
  // Rendered row by row straight into the pixels: no full-size float copy on the way.
  render::render(
      layers, render::Grid::full(doc.width, doc.height), [&](const render::RowView& row) {
        std::uint16_t* dst = r.samples.data() + std::size_t(row.y) * std::size_t(row.width) * 3;
        const float* planes[3] = {row.red, row.green, row.blue};
        // One loop per channel and depth, so that the 16-bit one vectorises.
        for (std::size_t c = 0; c < 3; ++c) {
          const float* __restrict from = planes[c];
          std::uint16_t* __restrict to = dst + c;
          if (eight) {
            for (int x = 0; x < row.width; ++x) {
              const float v = std::clamp(from[x], 0.0f, 1.0f);
              to[3 * x] = std::uint16_t(std::lround(v * 255.0f) * 257);
            }
          } else {
            for (int x = 0; x < row.width; ++x) {
              to[3 * x] = render::to_u16(std::clamp(from[x], 0.0f, 1.0f));
            }
          }
        }
      });
  return r;
}

void flatten(Document& doc) {
  Layer background;
  background.name = "Background";
  background.kind = LayerKind::Background;
  background.pixels = composite_shared(doc);
  background.id = doc.next_layer_id++;
  doc.layers.clear();
  doc.active_layer_id = background.id;
  doc.layers.push_back(std::move(background));
  doc.touch();
}

}  // namespace vireola::sim
