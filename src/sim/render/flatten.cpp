#include "sim/render/flatten.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "sim/render/render.h"

namespace vireola::sim {

Raster composite_pixels(const Document& doc) {
  Raster r(doc.width, doc.height);
  const bool eight = doc.bits <= 8;
  const auto layers = render_layers(doc);
  // Rendered row by row straight into the pixels: no full-size float copy on the way.
  render::render(
      layers, render::Grid::full(doc.width, doc.height), [&](const render::RowView& row) {
        std::uint16_t* dst = r.samples.data() + std::size_t(row.y) * std::size_t(row.width) * 3;
        const float* planes[3] = {row.red, row.green, row.blue};
        for (int x = 0; x < row.width; ++x) {
          for (int c = 0; c < 3; ++c) {
            const float v = std::clamp(planes[c][x], 0.0f, 1.0f);
            dst[3 * x + c] =
                eight ? std::uint16_t(std::lround(v * 255.0f) * 257) : render::to_u16(v);
          }
        }
      });
  return r;
}

void flatten(Document& doc) {
  Layer background;
  background.name = "Background";
  background.kind = LayerKind::Background;
  background.pixels = std::make_shared<const Raster>(composite_pixels(doc));
  background.id = doc.next_layer_id++;
  doc.layers.clear();
  doc.active_layer_id = background.id;
  doc.layers.push_back(std::move(background));
  doc.touch();
}

}  // namespace vireola::sim
