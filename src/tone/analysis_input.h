#pragma once
// Checks and dispatch shared by the pixel analyses (internal).

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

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
  switch (img.sample_type()) {
    case SampleType::uint8:
      return fn(img.view<std::uint8_t>());
    case SampleType::int8:
      return fn(img.view<std::int8_t>());
    case SampleType::uint16:
      return fn(img.view<std::uint16_t>());
    case SampleType::int16:
      return fn(img.view<std::int16_t>());
    case SampleType::uint32:
      return fn(img.view<std::uint32_t>());
    case SampleType::int32:
      return fn(img.view<std::int32_t>());
    case SampleType::uint64:
      return fn(img.view<std::uint64_t>());
    case SampleType::int64:
      return fn(img.view<std::int64_t>());
    case SampleType::float32:
      return fn(img.view<float>());
    case SampleType::float64:
      return fn(img.view<double>());
  }
  throw std::invalid_argument(std::string(analysis) + ": unknown sample type");
}

}  // namespace vireola::tone::detail
