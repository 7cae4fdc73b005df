#pragma once
// Storage for full-size pixel and mask buffers. A 6000 x 4000 document's pixels are 144 MB, and
// most editor steps make a new buffer and overwrite all of it, so the usual vector costs twice:
// a single-threaded zero fill, then the writes. Here memory comes zeroed from the system, a new
// vector's elements are left as that zero memory (no fill pass), and large blocks ask for huge
// pages, so that the first touch (from many threads in the parallel loops) faults 2 MB at a time.

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <vector>

namespace vireola::sim {

template <class T>
struct PixelAllocator {
  using value_type = T;
  // Blocks from this size on are mapped directly, in whole huge pages.
  static constexpr std::size_t MAPPED = std::size_t(4) << 20;
  static constexpr std::size_t HUGE_PAGE = std::size_t(2) << 20;

  PixelAllocator() = default;
  template <class U>
  PixelAllocator(const PixelAllocator<U>&) noexcept {}

  static std::size_t mapped_size(std::size_t bytes) {
    return (bytes + HUGE_PAGE - 1) / HUGE_PAGE * HUGE_PAGE;
  }

  T* allocate(std::size_t n) {
    if (n > std::size_t(-1) / sizeof(T)) throw std::bad_array_new_length();
    const std::size_t bytes = n * sizeof(T);
    if (bytes >= MAPPED) {
      void* p = ::mmap(nullptr, mapped_size(bytes), PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
      if (p == MAP_FAILED) throw std::bad_alloc();
#ifdef MADV_HUGEPAGE
      ::madvise(p, mapped_size(bytes), MADV_HUGEPAGE);
#endif
      return static_cast<T*>(p);
    }
    void* p = std::calloc(n ? n : 1, sizeof(T));
    if (!p) throw std::bad_alloc();
    return static_cast<T*>(p);
  }

  void deallocate(T* p, std::size_t n) noexcept {
    if (!p) return;
    if (n * sizeof(T) >= MAPPED) {
      ::munmap(p, mapped_size(n * sizeof(T)));
    } else {
      std::free(p);
    }
  }

  // A value-initialised element is left as the zero memory it was given; every other
  // construction is the usual one. Vectors of this allocator are never shrunk and grown again
  // in place by value-initialisation (resize after a shrink would keep old values).
  template <class U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(static_cast<Args&&>(args)...);
  }

  template <class U>
  friend bool operator==(const PixelAllocator&, const PixelAllocator<U>&) noexcept {
    return true;
  }
};

// Interleaved samples or mask values of a full-size buffer.
using PixelVector = std::vector<std::uint16_t, PixelAllocator<std::uint16_t>>;

}  // namespace vireola::sim
