/*
 * Reserves or adopts the memory behind an Image and describes its sample types and shape. Storage
 * comes in by two routes: allocate checks the size arithmetic, takes fresh pages from the system
 * and ties their release to a shared pointer, while wrap stores a caller's pointer next to the
 * owner that keeps it alive. Both fill the same fields, which shape, shape_text and mutable_data
 * read later. The mapped flag set there decides whether writable access is granted.
 */
#include "tone/image.h"

#include <stdexcept>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <sys/mman.h>
#endif

namespace vireola::tone {

std::string_view sample_type_name(SampleType type) {
  switch (type) {
    case SampleType::uint8:
      return "uint8";
    case SampleType::int8:
      return "int8";
    case SampleType::uint16:
      return "uint16";
    case SampleType::int16:
      return "int16";
    case SampleType::uint32:
      return "uint32";
    case SampleType::int32:
      return "int32";
    case SampleType::uint64:
      return "uint64";
    case SampleType::int64:
      return "int64";
    case SampleType::float32:
      return "float32";
    case SampleType::float64:
      return "float64";
  }
  return "unknown";
}

std::size_t sample_size(SampleType type) {
  switch (type) {
    case SampleType::uint8:
    case SampleType::int8:
      return 1;
    case SampleType::uint16:
    case SampleType::int16:
      return 2;
    case SampleType::uint32:
    case SampleType::int32:
    case SampleType::float32:
      return 4;
    case SampleType::uint64:
    case SampleType::int64:
    case SampleType::float64:
      return 8;
  }
  // Reached only for a value outside the enumerators.
  return 1;
}

namespace detail {

// Straight from the system: through operator new a sanitizer's allocator would end the process
// on a refusal instead of answering it, nothrow or not.
std::shared_ptr<std::byte> allocate_pages(std::size_t bytes) {
#ifdef _WIN32
  void* p = ::VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
  if (p == nullptr) return nullptr;
  // MEM_RELEASE requires a size of 0 and gives back the whole reservation, so this deleter need
  // not remember the length.
  return std::shared_ptr<std::byte>(static_cast<std::byte*>(p),
                                    [](std::byte* q) { ::VirtualFree(q, 0, MEM_RELEASE); });
#else
  void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  // mmap reports failure as MAP_FAILED, which is not null; it is turned into an empty pointer, the
  // one sign of refusal allocate tests for.
  if (p == MAP_FAILED) return nullptr;
  // munmap needs the length again, hence the capture.
  return std::shared_ptr<std::byte>(static_cast<std::byte*>(p),
                                    [bytes](std::byte* q) { ::munmap(q, bytes); });
#endif
}

}  // namespace detail

Image Image::allocate(SampleType type, std::size_t height, std::size_t width, std::size_t channels,
                      int ndim) {
  const std::string shape = std::to_string(width) + " x " + std::to_string(height) + " x " +
                            std::to_string(channels) + " " + std::string(sample_type_name(type));
  std::size_t count = 0;
  std::size_t bytes = 0;
  // Each product is checked before the next uses it: 1200 x 5000 x 3 uint16 samples give 6000000,
  // 18000000, then 36000000 bytes. A wrapped product would reserve too little memory for the
  // stated shape.
  if (!detail::checked_mul(height, width, &count) ||
      !detail::checked_mul(count, channels, &count) ||
      !detail::checked_mul(count, sample_size(type), &bytes)) {
    throw ImageTooLarge("image too large: " + shape + " samples cannot be counted");
  }
  // A zero-length request fails on both systems and would look like exhausted memory, so an empty
  // image still gets one byte's worth of pages.
  std::shared_ptr<std::byte> buffer = detail::allocate_pages(bytes == 0 ? 1 : bytes);
  if (!buffer) {
    throw ImageTooLarge("image too large: " + shape + " samples need " + std::to_string(bytes) +
                        " bytes, more memory than there is");
  }
  Image img;
  img.data_ = buffer.get();
  // Shares the buffer's reference count, so the page-releasing deleter runs when the last Image
  // copy goes.
  img.owner_ = std::shared_ptr<const void>(buffer, buffer.get());
  img.type_ = type;
  img.height_ = height;
  img.width_ = width;
  img.channels_ = channels;
  img.ndim_ = ndim;
  img.mapped_ = false;
  return img;
}

Image Image::wrap(std::shared_ptr<const void> owner, const void* data, SampleType type,
                  std::size_t height, std::size_t width, std::size_t channels, int ndim,
                  bool memory_mapped) {
  Image img;
  img.owner_ = std::move(owner);
  img.data_ = data;
  img.type_ = type;
  img.height_ = height;
  img.width_ = width;
  img.channels_ = channels;
  img.ndim_ = ndim;
  img.mapped_ = memory_mapped;
  return img;
}

std::vector<std::size_t> Image::shape() const {
  // Only ndim 2 drops the channel count; any other value lists three dimensions.
  if (ndim_ == 2) return {height_, width_};
  return {height_, width_, channels_};
}

std::string Image::shape_text() const {
  std::string out = "(";
  const auto dims = shape();
  for (std::size_t i = 0; i < dims.size(); ++i) {
    if (i) out += ", ";
    out += std::to_string(dims[i]);
  }
  return out + ")";
}

void* Image::mutable_data() {
  // Only the flag is tested, so a default-constructed image passes and yields null.
  if (mapped_) throw std::logic_error("a memory-mapped image is read-only");
  return const_cast<void*>(data_);
}

}  // namespace vireola::tone
