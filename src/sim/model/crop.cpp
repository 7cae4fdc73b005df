#include "sim/model/crop.h"

#include <algorithm>

#include "sim/model/parallel.h"
#include "sim/model/script_error.h"

namespace vireola::sim {
namespace {

// The rows of `rect` out of a buffer of `width` x `height` elements of `per_pixel` samples.
template <class Buffer>
void cut_rows(const Buffer& from, int width, const PixelRect& rect, std::size_t per_pixel,
              Buffer& to) {
  const std::size_t row = std::size_t(rect.width()) * per_pixel;
  parallel_for(
      std::size_t(rect.height()),
      [&](std::size_t begin, std::size_t end) {
        for (std::size_t y = begin; y < end; ++y) {
          const auto* src = from.data() + ((y + std::size_t(rect.top)) * std::size_t(width) +
                                           std::size_t(rect.left)) *
                                              per_pixel;
          std::copy(src, src + row, to.data() + y * row);
        }
      },
      16);
}

std::shared_ptr<const Raster> cut(const Raster& r, const PixelRect& rect) {
  auto out = std::make_shared<Raster>(rect.width(), rect.height());
  cut_rows(r.samples, r.width, rect, 3, out->samples);
  return out;
}

std::shared_ptr<const Mask> cut(const Mask& m, const PixelRect& rect) {
  auto out = std::make_shared<Mask>(rect.width(), rect.height(), 0, m.bits);
  cut_rows(m.values, m.width, rect, 1, out->values);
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
