#pragma once
// Storage for full-size pixel and mask buffers. A 6000 x 4000 document's pixels are 144 MB, and
// most editor steps make a new buffer and overwrite all of it, so the usual vector costs twice:
// a single-threaded zero fill, then the writes. Here memory comes zeroed (a new vector's
// elements are left as that zero memory, no fill pass), and large blocks come from a pool of
// blocks given back earlier, or else fresh, already faulted in on several threads.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <vector>

namespace vireola::sim {

// Blocks of at least MAPPED_BLOCK bytes: mapped on their own, and kept for reuse when given
// back (pixel_buffer.cpp), as fresh memory costs page faults and the kernel's own zeroing at
// every step. Both hand out zeroed memory; take_block is safe on any thread.
inline constexpr std::size_t MAPPED_BLOCK = std::size_t(4) << 20;
void* take_block(std::size_t bytes);
void give_block(void* block, std::size_t bytes) noexcept;

template <class T>
struct PixelAllocator {
  using value_type = T;

  PixelAllocator() = default;
  template <class U>
  PixelAllocator(const PixelAllocator<U>&) noexcept {}

  T* allocate(std::size_t n) {
    if (n > std::size_t(-1) / sizeof(T)) throw std::bad_array_new_length();
    const std::size_t bytes = n * sizeof(T);
    if (bytes >= MAPPED_BLOCK) return static_cast<T*>(take_block(bytes));
    void* p = std::calloc(n ? n : 1, sizeof(T));
    if (!p) throw std::bad_alloc();
    return static_cast<T*>(p);
  }

  void deallocate(T* p, std::size_t n) noexcept {
    if (!p) return;
    if (n * sizeof(T) >= MAPPED_BLOCK) {
      give_block(p, n * sizeof(T));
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
