#include "host/disk_monitor.h"

#include <fmt/format.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/log_file.h"
#include "host/temp_path.h"
#include "platform/system.h"

namespace vireola::host {
namespace {

namespace fs = std::filesystem;

constexpr double GIB = 1073741824.0;
constexpr auto POLL_PAUSE = std::chrono::milliseconds(500);

// Drive root to free bytes, in the order of the drive list.
using DriveMap = std::vector<std::pair<std::string, std::uint64_t>>;

// One record for the process. Every single access holds the lock, never a drive query, a log
// write or the pause.
struct DiskMon {
  std::mutex lock;
  bool run = false;
  DriveMap start;
  DriveMap min;
  // Counts the starts: a reading taken before a start belongs to the run before it, and the
  // thread of that run ends.
  std::uint64_t generation = 0;
  // Polling threads not yet ended. A thread that outlived its run would poll on, and hold its
  // stack and its allocator arena, for the rest of the process.
  int threads = 0;
  // A stop or start ends the pause of the thread watching; an ending thread tells the tests.
  std::condition_variable changed;
};

DiskMon& mon() {
  // Never destroyed: a polling thread may outlive main().
  static DiskMon* m = new DiskMon;
  return *m;
}

// Whether the run that started as `generation` is still being watched; the caller holds the lock.
bool watching(std::uint64_t generation) { return mon().run && mon().generation == generation; }

}  // namespace

void _disk_mon_start() {
  auto sys = platform::current_ptr();
  DriveMap start;
  for (const std::string& root : _fixed_drives()) {
    try {
      start.emplace_back(root, sys->free_space(root));
    } catch (const fs::filesystem_error&) {
      // left out for the whole run
    }
  }
  std::uint64_t generation = 0;
  {
    std::lock_guard g(mon().lock);
    mon().run = true;
    mon().start = start;
    mon().min = start;
    generation = ++mon().generation;
    ++mon().threads;
  }
  mon().changed.notify_all();
  std::string entries;
  for (const auto& [root, free] : start) {
    if (!entries.empty()) entries += ", ";
    entries +=
        fmt::format("{} {:.1f} GB", detail::drive_label(root), static_cast<double>(free) / GIB);
  }
  logfile::info("Disk free at start: " + entries);
  try {
    std::thread([generation] { detail::_disk_monitor(generation); }).detach();
  } catch (...) {
    std::lock_guard g(mon().lock);
    --mon().threads;
    throw;
  }
}

void _disk_mon_stop() {
  DriveMap start, min;
  {
    std::lock_guard g(mon().lock);
    if (!mon().run) return;
    mon().run = false;
    start = mon().start;
    min = mon().min;
  }
  mon().changed.notify_all();
  std::string entries;
  for (const auto& [root, start_free] : start) {
    std::uint64_t low = start_free;
    for (const auto& [r, v] : min) {
      if (r == root) low = v;
    }
    const std::uint64_t used = start_free > low ? start_free - low : 0;
    if (!entries.empty()) entries += ", ";
    entries += fmt::format("{} {:.2f} GB (min free {:.1f} GB)", detail::drive_label(root),
                           static_cast<double>(used) / GIB, static_cast<double>(low) / GIB);
  }
  logfile::info("Disk peak use: " + entries);
}

namespace detail {

void _disk_monitor(std::uint64_t generation) {
  struct Ended {
    ~Ended() {
      {
        std::lock_guard g(mon().lock);
        --mon().threads;
      }
      mon().changed.notify_all();
    }
  } ended;
  try {
    std::vector<std::string> roots;
    {
      std::lock_guard g(mon().lock);
      if (!watching(generation)) return;
      for (const auto& entry : mon().min) roots.push_back(entry.first);
    }
    for (;;) {
      auto sys = platform::current_ptr();
      for (const std::string& root : roots) {
        std::uint64_t free = 0;
        try {
          free = sys->free_space(root);
        } catch (const fs::filesystem_error&) {
          continue;  // skipped for this pass
        }
        std::lock_guard g(mon().lock);
        // A new start or a stop since the pass began: this reading is not the run's.
        if (!watching(generation)) return;
        for (auto& [r, low] : mon().min) {
          if (r == root && free < low) low = free;
        }
      }
      std::unique_lock g(mon().lock);
      if (mon().changed.wait_for(g, POLL_PAUSE, [generation] { return !watching(generation); })) {
        return;
      }
    }
  } catch (...) {
    // Ends the thread quietly; the run is not affected.
  }
}

void reset_disk_monitor() {
  {
    std::lock_guard g(mon().lock);
    mon().run = false;
    mon().start.clear();
    mon().min.clear();
  }
  mon().changed.notify_all();
}

bool wait_polling_threads(int at_most, std::chrono::milliseconds limit) {
  std::unique_lock g(mon().lock);
  return mon().changed.wait_for(g, limit, [at_most] { return mon().threads <= at_most; });
}

}  // namespace detail

}  // namespace vireola::host
