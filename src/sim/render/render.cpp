#include "sim/render/render.h"

#include <algorithm>

namespace vireola::sim {
namespace {

FloatImage render_grid(const Document& doc, const render::Grid& grid) {
  FloatImage out;
  out.width = grid.width();
  out.height = grid.height();
  out.samples = render::render_float(render_layers(doc), grid);
  return out;
}

}  // namespace

std::vector<render::RenderLayer> render_layers(const Document& doc, std::size_t count) {
  std::vector<render::RenderLayer> out;
  const std::size_t n = std::min(count, doc.layers.size());
  out.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    const Layer& layer = doc.layers[i];
    render::RenderLayer r;
    if (layer.adjustment) {
      r.adjustment = &*layer.adjustment;
    } else if (layer.pixels) {
      r.pixels = {layer.pixels->samples.data(), layer.pixels->width, layer.pixels->height};
      r.coverage = layer.coverage.get();
    } else {
      r.visible = false;  // nothing to show
    }
    r.mask = layer.mask.get();
    r.opacity = layer.opacity;
    r.blend = layer.blend;
    r.visible = r.visible && layer.visible;
    out.push_back(r);
  }
  return out;
}

FloatImage render_composite(const Document& doc, int out_width, int out_height) {
  // An empty document shows white.
  if (doc.width <= 0 || doc.height <= 0) {
    FloatImage out;
    out.width = std::max(out_width, 0);
    out.height = std::max(out_height, 0);
    out.samples.assign(std::size_t(out.width) * std::size_t(out.height) * 3, 1.0f);
    return out;
  }
  return render_grid(doc, render::Grid::scaled(doc.width, doc.height, std::max(out_width, 0),
                                               std::max(out_height, 0)));
}

FloatImage render_region(const Document& doc, int x, int y, int w, int h) {
  return render_grid(doc, render::Grid::region(doc.width, doc.height, x, y, w, h));
}

}  // namespace vireola::sim
