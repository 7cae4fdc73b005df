#pragma once
// Reading the Linux mount table: which mount points are local disks.

#include <set>
#include <string>
#include <vector>

namespace vireola::platform::posix {

struct MountEntry {
  std::string source;
  std::string mount_point;
  std::string fs_type;
  bool read_only = false;
};

// Parses /proc/self/mounts text (octal escapes such as \040 decoded).
std::vector<MountEntry> parse_mounts(const std::string& text);

// The file-system types that need a block device: the /proc/filesystems lines not marked
// "nodev".
std::set<std::string> block_fs_types(const std::string& proc_filesystems);

// Mount points of writable local block-device file systems, in mount order, each once.
// Pseudo file systems (proc, tmpfs, overlay, network shares, ...) are left out.
std::vector<std::string> local_disk_mounts(const std::vector<MountEntry>& mounts,
                                           const std::set<std::string>& block_types);

// The device mounted at `point`: the source of its last mount entry (a later mount hides an
// earlier one); empty when nothing is mounted there.
std::string mount_source(const std::vector<MountEntry>& mounts, const std::string& point);

}  // namespace vireola::platform::posix
