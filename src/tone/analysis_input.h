#pragma once
// Checks and dispatch shared by the pixel analyses (internal).

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

#include "tone/image.h"
#include "tone/mapped_file.h"
#include "tone/tiff_reader.h"

namespace vireola::tone::detail {

// The part of `view` that `region` covers, after checking that it holds colour.
template <class T>
ImageSpan<T> checked_colour_input(const ImageSpan<T>& view, const std::optional<Region>& region,
                                  const char* analysis) {
  if (view.channels < 3) {
    throw std::invalid_argument(std::string(analysis) + " needs red, green and blue channels; " +
                                "the array has " + std::to_string(view.channels));
  }
  if (view.data == nullptr && !view.empty()) {
    throw std::invalid_argument(std::string(analysis) + ": the view has no samples");
  }
  return crop(view, region);
}

// Throws TiffError when the samples of `v` lie in the map of a file that shrank while they were
// read: the lost pages read as zeros, so a result from them would be made up.
template <class T>
void check_intact(const ImageSpan<T>& v) {
  if (v.empty() || v.data == nullptr) return;
  const std::size_t samples = (v.height - 1) * v.stride() + v.width * v.channels;
  std::filesystem::path file;
  if (view_damaged(v.data, samples * sizeof(T), &file)) {
    throw TiffError("cannot read TIFF file '" + file.string() +
                    "': the file shrank while it was read");
  }
}

// Rows r0 .. r1 - 1 of `v`, all columns and channels.
template <class T>
ImageSpan<T> band_of(const ImageSpan<T>& v, std::size_t r0, std::size_t r1) {
  ImageSpan<T> band = v;
  band.row_stride = v.stride();
  band.data = v.row(r0);
  band.height = r1 - r0;
  return band;
}

// Calls fn with the typed view of `img`; a two-dimensional array is refused up front.
template <class Fn>
auto visit_image(const Image& img, const char* analysis, Fn&& fn) {
  if (img.ndim() < 3) {
    throw std::invalid_argument(std::string(analysis) + " needs an H x W x C array; the array " +
                                "has the shape " + img.shape_text());
  }
  return visit_samples(img, std::forward<Fn>(fn));
}

}  // namespace vireola::tone::detail
