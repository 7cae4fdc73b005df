#pragma once
// Per-pixel loops of the editor spread over threads: the documents are tens of megapixels, and
// every step that rewrites a buffer would otherwise run on the editor's thread alone.

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace vireola::sim {

// Calls fn(begin, end) on consecutive pieces of [0, count), from several threads at once, and
// returns when every piece is done; pieces are at least `grain` long. The first exception a
// piece throws is rethrown here, after the other pieces have stopped.
template <class Fn>
void parallel_for(std::size_t count, Fn&& fn, std::size_t grain = std::size_t(1) << 16) {
  if (count == 0) return;
  grain = std::max<std::size_t>(grain, 1);
  const std::size_t pieces = (count + grain - 1) / grain;
  const std::size_t workers = std::min<std::size_t>(
      pieces, std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 8));
  if (workers <= 1) {
    fn(std::size_t(0), count);
    return;
  }
  // Several pieces per worker, so that a slow thread does not hold the others up.
  const std::size_t step = std::max(grain, (count + workers * 4 - 1) / (workers * 4));
  std::atomic<std::size_t> next{0};
  std::atomic<bool> failed{false};
  std::exception_ptr error;
  std::mutex error_mutex;
  auto work = [&] {
    try {
      for (;;) {
        const std::size_t begin = next.fetch_add(step);
        if (begin >= count || failed.load()) return;
        fn(begin, std::min(count, begin + step));
      }
    } catch (...) {
      failed = true;
      const std::lock_guard lock(error_mutex);
      if (!error) error = std::current_exception();
    }
  };
  {
    std::vector<std::jthread> threads;
    threads.reserve(workers - 1);
    try {
      for (std::size_t i = 1; i < workers; ++i) threads.emplace_back(work);
    } catch (const std::system_error&) {
      // No more threads to be had: the pieces are shared, so those running do the rest.
    }
    work();
  }
  if (error) std::rethrow_exception(error);
}

}  // namespace vireola::sim
