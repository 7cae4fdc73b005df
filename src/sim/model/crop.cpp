#include "sim/model/crop.h"

#include <algorithm>

#include "sim/model/script_error.h"

namespace vireola::sim {
namespace {

std::shared_ptr<const Raster> cut(const Raster& r, const PixelRect& rect) {
  auto out = std::make_shared<Raster>(rect.width(), rect.height());
  for (int y = 0; y < rect.height(); ++y) {
    const auto* src =
        r.samples.data() +
        (std::size_t(y + rect.top) * std::size_t(r.width) + std::size_t(rect.left)) * 3;
    std::copy(src, src + std::size_t(rect.width()) * 3,
              out->samples.data() + std::size_t(y) * std::size_t(rect.width()) * 3);
  }
  return out;
}

std::shared_ptr<const Mask> cut(const Mask& m, const PixelRect& rect) {
  auto out = std::make_shared<Mask>(rect.width(), rect.height(), 0, m.bits);
  for (int y = 0; y < rect.height(); ++y) {
    for (int x = 0; x < rect.width(); ++x) out->at(x, y) = m.at(x + rect.left, y + rect.top);
  }
  return out;
}

}  // namespace

void crop(Document& doc, const PixelRect& rect) {
  if (rect.left < 0 || rect.top < 0 || rect.right > doc.width || rect.bottom > doc.height ||
      rect.width() <= 0 || rect.height() <= 0) {
    throw_general(
        "The command \"Crop\" is not currently available: the rectangle must lie "
        "inside the document.");
  }
  for (auto& layer : doc.layers) {
    if (layer.pixels) layer.pixels = cut(*layer.pixels, rect);
    if (layer.coverage) layer.coverage = cut(*layer.coverage, rect);
    if (layer.mask) layer.mask = cut(*layer.mask, rect);
  }
  for (auto& channel : doc.channels) channel.mask = cut(*channel.mask, rect);
  doc.selection.reset();
  std::vector<ColorSampler> kept;
  for (ColorSampler s : doc.color_samplers) {
    s.x -= rect.left;
    s.y -= rect.top;
    if (s.x >= 0 && s.y >= 0 && s.x < rect.width() && s.y < rect.height()) kept.push_back(s);
  }
  doc.color_samplers = std::move(kept);
  doc.width = rect.width();
  doc.height = rect.height();
  ++doc.revision;
}

}  // namespace vireola::sim
