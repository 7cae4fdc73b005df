#include "sim/model/image_size.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>

#include "sim/model/script_error.h"

namespace vireola::sim {

void set_resolution(Document& doc, double pixels_per_inch) {
  if (!std::isfinite(pixels_per_inch) || pixels_per_inch <= 0) {
    throw_general("The resolution must be a positive number.");
  }
  doc.resolution = pixels_per_inch;
  doc.touch();
}

std::vector<int> nearest_indices(int from, int to) {
  std::vector<int> out(std::size_t(std::max(to, 0)));
  for (int i = 0; i < to; ++i) {
    const auto centre = (std::int64_t(i) * 2 + 1) * from / (std::int64_t(to) * 2);
    out[std::size_t(i)] = int(std::min<std::int64_t>(from - 1, centre));
  }
  return out;
}

namespace {

MaskPtr resampled(const MaskPtr& src, int width, int height) {
  if (!src) return src;
  auto out = std::make_shared<Mask>(width, height, 0, src->bits);
  const std::vector<int> xs = nearest_indices(src->width, width);
  const std::vector<int> ys = nearest_indices(src->height, height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      out->at(x, y) = src->at(xs[std::size_t(x)], ys[std::size_t(y)]);
    }
  }
  return out;
}

}  // namespace

void resample_nearest(Document& doc, int width, int height) {
  if (width < 1 || height < 1 || width > MAX_DOCUMENT_SIDE || height > MAX_DOCUMENT_SIDE) {
    throw_general("The image size " + std::to_string(width) + " x " + std::to_string(height) +
                  " pixels is not valid.");
  }
  if (width == doc.width && height == doc.height) return;
  for (Layer& layer : doc.layers) {
    layer.mask = resampled(layer.mask, width, height);
    layer.coverage = resampled(layer.coverage, width, height);
    if (!layer.pixels) continue;
    const Raster& src = *layer.pixels;
    const std::vector<int> xs = nearest_indices(src.width, width);
    const std::vector<int> ys = nearest_indices(src.height, height);
    auto out = std::make_shared<Raster>(width, height);
    for (int y = 0; y < height; ++y) {
      const std::uint16_t* from =
          src.samples.data() + std::size_t(ys[std::size_t(y)]) * std::size_t(src.width) * 3;
      std::uint16_t* to = out->samples.data() + std::size_t(y) * std::size_t(width) * 3;
      for (int x = 0; x < width; ++x) {
        std::copy_n(from + std::size_t(xs[std::size_t(x)]) * 3, 3, to + std::size_t(x) * 3);
      }
    }
    layer.pixels = std::move(out);
  }
  for (AlphaChannel& channel : doc.channels) channel.mask = resampled(channel.mask, width, height);
  doc.selection = resampled(doc.selection, width, height);
  // Samplers stay on the same spot of the picture.
  for (ColorSampler& s : doc.color_samplers) {
    s.x = s.x * width / doc.width;
    s.y = s.y * height / doc.height;
  }
  doc.width = width;
  doc.height = height;
  doc.touch();
}

}  // namespace vireola::sim
