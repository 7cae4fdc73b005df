#include "sim/render/flatten.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "sim/render/render.h"

namespace vireola::sim {

Raster composite_pixels(const Document& doc) {
  FloatImage f = render_composite(doc);
  Raster r(doc.width, doc.height);
  const bool eight = doc.bits <= 8;
  for (std::size_t i = 0; i < r.samples.size(); ++i) {
    const float v = std::clamp(f.samples[i], 0.0f, 1.0f);
    r.samples[i] = eight ? std::uint16_t(std::lround(v * 255.0f) * 257)
                         : std::uint16_t(std::lround(v * 65535.0f));
  }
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
