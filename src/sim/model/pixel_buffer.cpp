#include "sim/model/pixel_buffer.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "sim/model/parallel.h"

namespace vireola::sim {
namespace {

// Block sizes are whole multiples of this, so that nearly equal buffers share blocks.
constexpr std::size_t SIZE_STEP = std::size_t(2) << 20;
// Blocks mapped at once, idle and handed out, beyond which given-back blocks are unmapped: the
// buffers of a whole 6000 x 4000 conversion nearly fit (so that from its first run on, its
// steps reuse memory the process already has), and the process stays under 1 GB at that size
// (800 MB went over it after smaller documents). A larger document's blocks are given back to
// the system as they come.
constexpr std::size_t MAPPED_BUDGET = std::size_t(640) << 20;
// An idle block serves a buffer of down to a quarter of its size (a mask from an image's
// block) rather than a fresh block being mapped beside it.
constexpr std::size_t FIT_FACTOR = 4;

std::size_t mapped_size(std::size_t bytes) {
  return (bytes + SIZE_STEP - 1) / SIZE_STEP * SIZE_STEP;
}

// Calls work(begin, end) on pieces of [0, bytes) from several threads: a full image is over a
// hundred megabytes. Pieces start at multiples of `align`; a block of a few megabytes stays on
// this thread.
template <class Work>
void on_threads(std::size_t bytes, std::size_t align, Work work) {
  const std::size_t units = (bytes + align - 1) / align;
  const std::size_t grain = std::max<std::size_t>(1, (std::size_t(4) << 20) / align);
  parallel_for(
      units,
      [&](std::size_t begin, std::size_t end) {
        work(begin * align, std::min(bytes, end * align));
      },
      grain);
}

void zero(void* block, std::size_t bytes) {
  on_threads(bytes, 4096, [block](std::size_t begin, std::size_t end) {
    std::memset(static_cast<char*>(block) + begin, 0, end - begin);
  });
}

// Faults a fresh block in on several threads: the first touch of fresh pages, where the kernel
// finds memory and zeroes it, costs about 60 ms per full 6000 x 4000 image on one thread (the
// one that would otherwise write it first, as the TIFF reader does), 10 ms on eight. A write
// per page, of the zero it holds: MADV_POPULATE_WRITE took 35-45 ms on eight threads.
void populate(void* block, std::size_t bytes) {
  on_threads(bytes, SIZE_STEP, [block](std::size_t begin, std::size_t end) {
    volatile char* const start = static_cast<char*>(block) + begin;
    for (std::size_t at = 0; at < end - begin; at += 4096) start[at] = 0;
  });
}

struct Idle {
  std::size_t size;  // mapped
  void* block;
};

struct Pool {
  std::mutex mutex;
  std::vector<Idle> idle;
  std::size_t idle_bytes = 0;
  std::size_t mapped_bytes = 0;                  // idle and handed out
  std::unordered_map<void*, std::size_t> sizes;  // every block handed out: its mapped size
};

// Never destroyed: buffers in static objects may be given back after the end of main.
Pool& pool() {
  static Pool* p = new Pool;
  return *p;
}

// Blocks of a document whose buffers fit in the budget, which the pool keeps and so are faulted
// in once, get plain pages: where the memory is mostly page cache, as on a machine that builds
// or reads many files, the kernel compacts memory for each fresh huge page, and a process's
// first full image took 190-380 ms to fault in instead of 20-60 ms; once reused, huge pages made
// no measurable difference to the steps. The blocks of a larger document (over a quarter of the
// budget each) are mostly unmapped when given back and mapped again at the next step: huge
// pages, which the kernel then has at hand, fault in several times faster than plain ones.
void* map_block(std::size_t size) {
  void* block = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (block == MAP_FAILED) return nullptr;
#ifdef MADV_HUGEPAGE
  if (size > MAPPED_BUDGET / 4) ::madvise(block, size, MADV_HUGEPAGE);
#endif
  return block;
}

}  // namespace

void* take_block(std::size_t bytes) {
  const std::size_t size = mapped_size(bytes);
  Pool& p = pool();
  void* block = nullptr;
  std::vector<Idle> stale;
  {
    const std::lock_guard lock(p.mutex);
    // The smallest idle block that holds the buffer, if it is at most FIT_FACTOR times larger.
    auto best = p.idle.end();
    for (auto it = p.idle.begin(); it != p.idle.end(); ++it) {
      if (it->size >= size && it->size / FIT_FACTOR <= size &&
          (best == p.idle.end() || it->size < best->size)) {
        best = it;
      }
    }
    if (best != p.idle.end()) {
      block = best->block;
      p.idle_bytes -= best->size;
      p.sizes[block] = best->size;
      p.idle.erase(best);
    } else {
      // A size the pool does not hold: the blocks given back longest ago make room for it, so
      // that the pool follows the sizes in use (another document's leave first).
      while (!p.idle.empty() && p.mapped_bytes + size > MAPPED_BUDGET) {
        stale.push_back(p.idle.front());
        p.idle_bytes -= p.idle.front().size;
        p.mapped_bytes -= p.idle.front().size;
        p.idle.erase(p.idle.begin());
      }
      p.mapped_bytes += size;
    }
  }
  for (const Idle& i : stale) ::munmap(i.block, i.size);
  if (block) {
    zero(block, bytes);
    return block;
  }
  auto forget = [&] {
    const std::lock_guard lock(p.mutex);
    p.mapped_bytes -= size;
  };
  block = map_block(size);
  if (!block) {
    forget();
    throw std::bad_alloc();
  }
  populate(block, size);
  try {
    const std::lock_guard lock(p.mutex);
    p.sizes[block] = size;
  } catch (...) {
    ::munmap(block, size);
    forget();
    throw;
  }
  return block;
}

void give_block(void* block, std::size_t bytes) noexcept {
  Pool& p = pool();
  std::size_t size = mapped_size(bytes);
  {
    const std::lock_guard lock(p.mutex);
    auto it = p.sizes.find(block);
    if (it == p.sizes.end()) {
      p.mapped_bytes += size;  // not one of ours, but unmapped below all the same
    } else {
      size = it->second;
      p.sizes.erase(it);
    }
    if (p.mapped_bytes <= MAPPED_BUDGET) {
      try {
        p.idle.push_back({size, block});
        p.idle_bytes += size;
        return;
      } catch (...) {
        // No room to note it: the block goes back to the system.
      }
    }
    p.mapped_bytes -= size;
  }
  ::munmap(block, size);
}

}  // namespace vireola::sim
