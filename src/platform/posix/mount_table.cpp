/*
 * Turns mount and file-system table text into the mount points that count as local disks. The
 * caller parses both texts first, then local_disk_mounts filters the mount entries by the accepted
 * types; mount_source searches the same entries for one point. Nothing here opens a file or keeps
 * state between calls.
 */
#include "platform/posix/mount_table.h"

#include <algorithm>
#include <sstream>

namespace vireola::platform::posix {
namespace {

std::string unescape(const std::string& field) {
  std::string out;
  for (std::size_t i = 0; i < field.size(); ++i) {
    // Three digits must follow the backslash: in "\040" i is 0 and 3 < 4 holds, giving character
    // 32, a space. A shorter tail is copied unchanged.
    if (field[i] == '\\' && i + 3 < field.size()) {
      const std::string oct = field.substr(i + 1, 3);
      if (std::all_of(oct.begin(), oct.end(), [](char c) { return c >= '0' && c <= '7'; })) {
        out.push_back(static_cast<char>(std::stoi(oct, nullptr, 8)));
        i += 3;
        continue;
      }
    }
    out.push_back(field[i]);
  }
  return out;
}

}  // namespace

std::vector<MountEntry> parse_mounts(const std::string& text) {
  std::vector<MountEntry> out;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string source, point, type, options;
    // Fields are split before unescape runs, since a decoded space would cut a path in two. Lines
    // with fewer than four fields are skipped.
    if (!(fields >> source >> point >> type >> options)) continue;
    MountEntry e{unescape(source), unescape(point), type, false};
    std::istringstream opts(options);
    std::string opt;
    while (std::getline(opts, opt, ',')) {
      // Whole options are compared, so "errors=remount-ro" does not count as read-only.
      if (opt == "ro") e.read_only = true;
    }
    out.push_back(std::move(e));
  }
  return out;
}

std::set<std::string> block_fs_types(const std::string& proc_filesystems) {
  std::set<std::string> out;
  std::istringstream lines(proc_filesystems);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string first, second;
    if (!(fields >> first)) continue;
    if (first == "nodev") continue;
    out.insert(first);
  }
  return out;
}

std::vector<std::string> local_disk_mounts(const std::vector<MountEntry>& mounts,
                                           const std::set<std::string>& block_types) {
  std::vector<std::string> out;
  for (const MountEntry& m : mounts) {
    if (m.read_only) continue;
    if (m.source.rfind("/dev/", 0) != 0) continue;
    if (!block_types.count(m.fs_type)) continue;
    if (std::find(out.begin(), out.end(), m.mount_point) != out.end()) continue;
    out.push_back(m.mount_point);
  }
  return out;
}

std::string mount_source(const std::vector<MountEntry>& mounts, const std::string& point) {
  std::string source;
  for (const MountEntry& m : mounts) {
    // No break here: the last match has to win.
    if (m.mount_point == point) source = m.source;
  }
  return source;
}

}  // namespace vireola::platform::posix
