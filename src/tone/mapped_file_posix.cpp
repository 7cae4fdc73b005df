#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <mutex>
#include <system_error>

#include "tone/mapped_file.h"

namespace vireola::tone::detail {
namespace {

// ---- the guard: a SIGBUS on a page of one of our maps gives zeros, not the end ----
//
// The signal handler may only read this table, so it is a fixed array of atomics: a map claims
// a free record, fills it in and publishes its start last; it clears the start before it is
// unmapped.

struct Guarded {
  std::atomic<bool> used{false};
  std::atomic<std::uintptr_t> begin{0};  // 0: no map here (yet)
  std::atomic<std::uintptr_t> end{0};
  std::atomic<bool> damaged{false};
  std::atomic<const MappedFile*> map{nullptr};
};

constexpr int GUARDED_MAPS = 256;
Guarded g_maps[GUARDED_MAPS];
std::uintptr_t g_page = 4096;
struct sigaction g_previous {};
std::once_flag g_installed;

// Whoever handled SIGBUS before us gets the faults that are not ours; without anyone, the
// default action ends the process as it would have without the guard.
void pass_on(int sig, siginfo_t* info, void* context) {
  if (g_previous.sa_handler != SIG_DFL && g_previous.sa_handler != SIG_IGN) {
    if (g_previous.sa_flags & SA_SIGINFO) {
      g_previous.sa_sigaction(sig, info, context);
    } else {
      g_previous.sa_handler(sig);
    }
    return;
  }
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  sigaction(sig, &dfl, nullptr);
  // A fault happens again when the instruction is retried; a signal sent by someone is raised.
  if (info->si_code <= 0) raise(sig);
}

void on_bus_error(int sig, siginfo_t* info, void* context) {
  const auto address = reinterpret_cast<std::uintptr_t>(info->si_addr);
  for (Guarded& g : g_maps) {
    const std::uintptr_t begin = g.begin.load(std::memory_order_acquire);
    if (begin == 0 || address < begin) continue;
    const std::uintptr_t end = g.end.load(std::memory_order_acquire);
    if (address >= end) continue;
    // The file is shorter than the map from this page on: the rest of the map reads as zeros.
    const std::uintptr_t page = address & ~(g_page - 1);
    void* zeros = ::mmap(reinterpret_cast<void*>(page), end - page, PROT_READ,
                         MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
    if (zeros == MAP_FAILED) break;
    g.damaged.store(true, std::memory_order_release);
    return;
  }
  pass_on(sig, info, context);
}

void install_guard() {
  g_page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  struct sigaction mine {};
  mine.sa_sigaction = on_bus_error;
  mine.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESTART;
  sigemptyset(&mine.sa_mask);
  sigaction(SIGBUS, &mine, &g_previous);
}

int claim(const MappedFile* map, const void* data, std::size_t size) {
  std::call_once(g_installed, install_guard);
  for (int i = 0; i < GUARDED_MAPS; ++i) {
    Guarded& g = g_maps[i];
    if (g.used.exchange(true, std::memory_order_acq_rel)) continue;
    const auto begin = reinterpret_cast<std::uintptr_t>(data);
    g.end.store(begin + ((size + g_page - 1) & ~(g_page - 1)), std::memory_order_relaxed);
    g.damaged.store(false, std::memory_order_relaxed);
    g.map.store(map, std::memory_order_relaxed);
    g.begin.store(begin, std::memory_order_release);
    return i;
  }
  return -1;
}

void release(int slot) {
  Guarded& g = g_maps[slot];
  g.begin.store(0, std::memory_order_release);
  g.map.store(nullptr, std::memory_order_relaxed);
  g.used.store(false, std::memory_order_release);
}

}  // namespace

std::shared_ptr<const MappedFile> MappedFile::open(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    throw std::system_error(errno, std::generic_category(), "cannot open " + path.string());
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    const int err = errno;
    ::close(fd);
    throw std::system_error(err, std::generic_category(), "cannot read " + path.string());
  }
  if (S_ISDIR(st.st_mode)) {
    ::close(fd);
    throw std::system_error(std::make_error_code(std::errc::is_a_directory), path.string());
  }
  if (!S_ISREG(st.st_mode) || st.st_size <= 0) {
    ::close(fd);
    throw std::system_error(std::make_error_code(std::errc::invalid_argument),
                            path.string() + " is not a non-empty regular file");
  }
  const auto size = static_cast<std::size_t>(st.st_size);
  void* addr = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
  const int err = errno;
  ::close(fd);  // the mapping keeps the file
  if (addr == MAP_FAILED) {
    throw std::system_error(err, std::generic_category(), "cannot map " + path.string());
  }
  std::shared_ptr<MappedFile> map(new MappedFile(static_cast<const std::byte*>(addr), size, path));
  map->slot_ = claim(map.get(), addr, size);
  if (map->slot_ < 0) {
    // Too many maps at once to guard them all; the caller reads the file instead.
    throw std::system_error(std::make_error_code(std::errc::too_many_files_open),
                            "cannot guard another map of " + path.string());
  }
  return map;
}

MappedFile::~MappedFile() {
  if (slot_ >= 0) release(slot_);
  ::munmap(const_cast<std::byte*>(data_), size_);
}

bool MappedFile::damaged() const {
  return slot_ >= 0 && g_maps[slot_].damaged.load(std::memory_order_acquire);
}

bool view_damaged(const void* data, std::size_t bytes, std::filesystem::path* path) {
  const auto first = reinterpret_cast<std::uintptr_t>(data);
  for (Guarded& g : g_maps) {
    const std::uintptr_t begin = g.begin.load(std::memory_order_acquire);
    if (begin == 0 || !g.damaged.load(std::memory_order_acquire)) continue;
    const std::uintptr_t end = g.end.load(std::memory_order_acquire);
    if (first >= end || first + bytes <= begin) continue;
    // The caller's view keeps this map alive.
    if (const MappedFile* map = g.map.load(std::memory_order_acquire); map && path) {
      *path = map->path();
    }
    return true;
  }
  return false;
}

}  // namespace vireola::tone::detail
