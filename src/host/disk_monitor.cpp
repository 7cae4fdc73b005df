#include "host/disk_monitor.h"

#include <fmt/format.h>

#include <chrono>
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
  // Counts the starts: a reading taken before a start belongs to the run before it.
  std::uint64_t generation = 0;
};

DiskMon& mon() {
  // Never destroyed: a polling thread may outlive main().
  static DiskMon* m = new DiskMon;
  return *m;
}

bool running() {
  std::lock_guard g(mon().lock);
  return mon().run;
}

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
  {
    std::lock_guard g(mon().lock);
    mon().run = true;
    mon().start = start;
    mon().min = start;
    ++mon().generation;
  }
  std::string entries;
  for (const auto& [root, free] : start) {
    if (!entries.empty()) entries += ", ";
    entries += fmt::format("{} {:.1f} GB", detail::drive_label(root),
                           static_cast<double>(free) / GIB);
  }
  logfile::info("Disk free at start: " + entries);
  std::thread(detail::_disk_monitor).detach();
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

void _disk_monitor() {
  try {
    while (running()) {
      std::vector<std::string> roots;
      std::uint64_t generation = 0;
      {
        std::lock_guard g(mon().lock);
        for (const auto& entry : mon().min) roots.push_back(entry.first);
        generation = mon().generation;
      }
      auto sys = platform::current_ptr();
      for (const std::string& root : roots) {
        std::uint64_t free = 0;
        try {
          free = sys->free_space(root);
        } catch (const fs::filesystem_error&) {
          continue;  // skipped for this pass
        }
        std::lock_guard g(mon().lock);
        // A new start since the snapshot: this reading predates its maps.
        if (mon().generation != generation) break;
        for (auto& [r, low] : mon().min) {
          if (r == root && free < low) low = free;
        }
      }
      std::this_thread::sleep_for(POLL_PAUSE);
    }
  } catch (...) {
    // Ends the thread quietly; the run is not affected.
  }
}

void reset_disk_monitor() {
  std::lock_guard g(mon().lock);
  mon().run = false;
  mon().start.clear();
  mon().min.clear();
}

}  // namespace detail

}  // namespace vireola::host
