#include "sim/io/memory.h"

#include <cstdint>
#include <fstream>
#include <limits>
#include <string>

#ifdef __linux__
#include <sys/resource.h>
#endif

namespace vireola::sim {
namespace {

#ifdef __linux__
// A "Name:   123 kB" line of a /proc file, in bytes; none when absent.
std::uint64_t proc_value(const char* file, const std::string& name, bool* found) {
  std::ifstream in(file);
  std::string key;
  while (in >> key) {
    std::uint64_t kb = 0;
    if (key == name && in >> kb) {
      *found = true;
      return kb * 1024;
    }
    in.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
  }
  *found = false;
  return 0;
}

// Room left under one limit, given what the process uses of it now.
bool under_limit(int resource, const char* usage_key, std::uint64_t bytes) {
  rlimit lim{};
  if (getrlimit(resource, &lim) != 0 || lim.rlim_cur == RLIM_INFINITY) return true;
  bool found = false;
  const std::uint64_t used = proc_value("/proc/self/status", usage_key, &found);
  if (!found) return true;
  return used < lim.rlim_cur && bytes <= lim.rlim_cur - used;
}
#endif

}  // namespace

bool memory_available(std::size_t bytes) {
#ifdef __linux__
  bool found = false;
  const std::uint64_t avail = proc_value("/proc/meminfo", "MemAvailable:", &found);
  bool swap_found = false;
  const std::uint64_t swap = proc_value("/proc/meminfo", "SwapFree:", &swap_found);
  if (found && bytes > avail + swap) return false;
  return under_limit(RLIMIT_DATA, "VmData:", bytes) && under_limit(RLIMIT_AS, "VmSize:", bytes);
#else
  (void)bytes;
  return true;
#endif
}

}  // namespace vireola::sim
