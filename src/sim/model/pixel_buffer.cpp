#include "sim/model/pixel_buffer.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <vector>

namespace vireola::sim {
namespace {

constexpr std::size_t HUGE_PAGE = std::size_t(2) << 20;
// Idle blocks kept for reuse, at most: two 6000 x 4000 images, or an image and three masks,
// which keeps a conversion of that size under 1 GB. A larger document's blocks are given back
// to the system as before.
constexpr std::size_t KEPT_BYTES = std::size_t(300) << 20;

std::size_t mapped_size(std::size_t bytes) { return (bytes + HUGE_PAGE - 1) / HUGE_PAGE * HUGE_PAGE; }

// Zeroes a reused block on several threads: a full image is over a hundred megabytes.
void zero(void* block, std::size_t bytes) {
  const std::size_t workers =
      std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 8);
  const std::size_t piece = (bytes / workers + 4095) / 4096 * 4096;
  auto clear = [&](std::size_t i) {
    const std::size_t begin = std::min(bytes, i * piece);
    const std::size_t end = std::min(bytes, begin + piece);
    std::memset(static_cast<char*>(block) + begin, 0, end - begin);
  };
  std::vector<bool> done(workers, false);
  {
    std::vector<std::jthread> threads;
    try {
      for (std::size_t i = 1; i < workers; ++i) {
        threads.emplace_back(clear, i);
        done[i] = true;
      }
    } catch (const std::system_error&) {
      // No more threads to be had: this one clears the rest.
    }
    clear(0);
  }
  for (std::size_t i = 1; i < workers; ++i) {
    if (!done[i]) clear(i);
  }
}

struct Idle {
  std::size_t size;  // mapped
  void* block;
};

struct Pool {
  std::mutex mutex;
  std::vector<Idle> idle;
  std::size_t idle_bytes = 0;
  std::unordered_map<void*, std::size_t> sizes;     // every block handed out: its mapped size
};

// Never destroyed: buffers in static objects may be given back after the end of main.
Pool& pool() {
  static Pool* p = new Pool;
  return *p;
}

void* map_block(std::size_t size) {
  void* block = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (block == MAP_FAILED) return nullptr;
#ifdef MADV_HUGEPAGE
  ::madvise(block, size, MADV_HUGEPAGE);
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
    // The smallest idle block that holds the buffer, if it is not much larger.
    auto best = p.idle.end();
    for (auto it = p.idle.begin(); it != p.idle.end(); ++it) {
      if (it->size >= size && it->size <= size + size / 4 &&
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
      while (!p.idle.empty() && p.idle_bytes + size > KEPT_BYTES) {
        stale.push_back(p.idle.front());
        p.idle_bytes -= p.idle.front().size;
        p.idle.erase(p.idle.begin());
      }
    }
  }
  for (const Idle& i : stale) ::munmap(i.block, i.size);
  if (block) {
    zero(block, bytes);
    return block;
  }
  block = map_block(size);
  if (!block) throw std::bad_alloc();
  try {
    const std::lock_guard lock(p.mutex);
    p.sizes[block] = size;
  } catch (...) {
    ::munmap(block, size);
    throw;
  }
  return block;
}

void give_block(void* block, std::size_t bytes) noexcept {
  Pool& p = pool();
  std::size_t size = mapped_size(bytes);
  {
    const std::lock_guard lock(p.mutex);
    if (auto it = p.sizes.find(block); it != p.sizes.end()) {
      size = it->second;
      p.sizes.erase(it);
    }
    if (p.idle_bytes + size <= KEPT_BYTES) {
      try {
        p.idle.push_back({size, block});
        p.idle_bytes += size;
        return;
      } catch (...) {
        // No room to note it: the block goes back to the system.
      }
    }
  }
  ::munmap(block, size);
}

}  // namespace vireola::sim
