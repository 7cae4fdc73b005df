#pragma once
// Pixel arrays of the tone module: the read-only views every analysis takes, and Image, the
// array _read_tiff_16bit returns (memory-mapped or owned).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace vireola::tone {

// Samples that cannot be held in memory: the system refused the pages. A std::bad_alloc, so that
// callers that tell memory failures apart see one; its text names the image.
class ImageTooLarge : public std::bad_alloc {
 public:
  explicit ImageTooLarge(std::string what) : what_(std::move(what)) {}
  const char* what() const noexcept override { return what_.c_str(); }

 private:
  std::string what_;
};

enum class SampleType : std::uint8_t {
  uint8,
  int8,
  uint16,
  int16,
  uint32,
  int32,
  uint64,
  int64,
  float32,
  float64
};

// "uint16", "float32", ...: the names NumPy gives these types.
std::string_view sample_type_name(SampleType type);
std::size_t sample_size(SampleType type);

template <class T>
constexpr SampleType sample_type_of();
template <>
constexpr SampleType sample_type_of<std::uint8_t>() {
  return SampleType::uint8;
}
template <>
constexpr SampleType sample_type_of<std::int8_t>() {
  return SampleType::int8;
}
template <>
constexpr SampleType sample_type_of<std::uint16_t>() {
  return SampleType::uint16;
}
template <>
constexpr SampleType sample_type_of<std::int16_t>() {
  return SampleType::int16;
}
template <>
constexpr SampleType sample_type_of<std::uint32_t>() {
  return SampleType::uint32;
}
template <>
constexpr SampleType sample_type_of<std::int32_t>() {
  return SampleType::int32;
}
template <>
constexpr SampleType sample_type_of<std::uint64_t>() {
  return SampleType::uint64;
}
template <>
constexpr SampleType sample_type_of<std::int64_t>() {
  return SampleType::int64;
}
template <>
constexpr SampleType sample_type_of<float>() {
  return SampleType::float32;
}
template <>
constexpr SampleType sample_type_of<double>() {
  return SampleType::float64;
}

// A non-owning, read-only view of a dense H x W x C array, channel last. Rows may be further
// apart than W x C samples (row_stride), so a view can show part of a larger array.
template <class T>
struct ImageSpan {
  const T* data = nullptr;
  std::size_t height = 0;
  std::size_t width = 0;
  std::size_t channels = 1;
  std::size_t row_stride = 0;  // samples from one row to the next; 0 means width x channels

  std::size_t stride() const { return row_stride != 0 ? row_stride : width * channels; }
  const T* row(std::size_t y) const { return data + y * stride(); }
  bool empty() const { return height == 0 || width == 0; }
};

// The analyses' input: 16-bit levels 0..65535.
using ImageView16 = ImageSpan<std::uint16_t>;

// A rectangle of a view in pixels: columns x .. x + width - 1, rows y .. y + height - 1.
struct Region {
  std::size_t x = 0;
  std::size_t y = 0;
  std::size_t width = 0;
  std::size_t height = 0;
};

// The part of `view` that `region` covers (all of it without a region). Throws
// std::invalid_argument when the region reaches outside the view.
template <class T>
ImageSpan<T> crop(const ImageSpan<T>& view, const std::optional<Region>& region);

// The 16-bit image array: H x W x C samples (a single-channel file gives a two-dimensional
// H x W array, reported with channels() == 1 and ndim() == 2). Copies share one storage, which
// is either a read-only memory map of the file (released with the last copy) or an owned
// buffer. Nobody writes into either: views are const.
class Image {
 public:
  Image() = default;

  // An owned array of the given shape; the samples are left uninitialised for the reader. Throws
  // ImageTooLarge when the memory cannot be had.
  static Image allocate(SampleType type, std::size_t height, std::size_t width,
                        std::size_t channels, int ndim);
  // A view of memory kept alive by `owner` (a memory map).
  static Image wrap(std::shared_ptr<const void> owner, const void* data, SampleType type,
                    std::size_t height, std::size_t width, std::size_t channels, int ndim,
                    bool memory_mapped);

  SampleType sample_type() const { return type_; }
  std::size_t height() const { return height_; }
  std::size_t width() const { return width_; }
  std::size_t channels() const { return channels_; }
  int ndim() const { return ndim_; }
  std::vector<std::size_t> shape() const;
  std::string shape_text() const;  // "(1200, 5000, 3)", as NumPy prints a shape
  std::size_t sample_count() const { return height_ * width_ * channels_; }
  std::size_t size_bytes() const { return sample_count() * sample_size(type_); }
  bool is_memory_mapped() const { return mapped_; }
  bool has_storage() const { return owner_ != nullptr; }

  const void* data() const { return data_; }

  // The typed view; throws std::invalid_argument when T is not the sample type.
  template <class T>
  ImageSpan<T> view() const;
  ImageView16 view16() const { return view<std::uint16_t>(); }

  // Writable samples of an owned array, for the reader that fills it; throws std::logic_error
  // for a memory map.
  void* mutable_data();

  // Drops this reference to the storage (with the last one, a memory map is released).
  void reset() { *this = Image(); }

 private:
  std::shared_ptr<const void> owner_;
  const void* data_ = nullptr;
  SampleType type_ = SampleType::uint16;
  std::size_t height_ = 0, width_ = 0, channels_ = 0;
  int ndim_ = 3;
  bool mapped_ = false;
};

namespace detail {
// `bytes` of memory in whole pages, zero until written, so that untouched pages of a large array
// cost nothing; nullptr when the system refuses them.
std::shared_ptr<std::byte> allocate_pages(std::size_t bytes);

// a x b into *out; false (and *out untouched) when the product does not fit.
inline bool checked_mul(std::size_t a, std::size_t b, std::size_t* out) {
  if (a != 0 && b > static_cast<std::size_t>(-1) / a) return false;
  *out = a * b;
  return true;
}
}  // namespace detail

// ---- implementation of the templates ----

template <class T>
ImageSpan<T> crop(const ImageSpan<T>& view, const std::optional<Region>& region) {
  if (!region) return view;
  const Region& r = *region;
  if (r.x > view.width || r.width > view.width - r.x || r.y > view.height ||
      r.height > view.height - r.y) {
    throw std::invalid_argument(
        "region " + std::to_string(r.width) + " x " + std::to_string(r.height) + " at (" +
        std::to_string(r.x) + ", " + std::to_string(r.y) + ") lies outside the image of " +
        std::to_string(view.width) + " x " + std::to_string(view.height) + " pixels");
  }
  ImageSpan<T> out = view;
  out.row_stride = view.stride();
  out.data = view.data + r.y * out.row_stride + r.x * view.channels;
  out.width = r.width;
  out.height = r.height;
  return out;
}

template <class T>
ImageSpan<T> Image::view() const {
  if (sample_type_of<T>() != type_) {
    throw std::invalid_argument("the image holds " + std::string(sample_type_name(type_)) +
                                " samples, not " +
                                std::string(sample_type_name(sample_type_of<T>())));
  }
  return {static_cast<const T*>(data_), height_, width_, channels_, width_ * channels_};
}

// Calls fn with the typed view of `img`, whatever its sample type; returns what fn returns.
template <class Fn>
auto visit_samples(const Image& img, Fn&& fn) {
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
  throw std::invalid_argument("unknown sample type");
}

}  // namespace vireola::tone
