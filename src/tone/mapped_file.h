#pragma once
// A read-only memory map of a whole file (internal). mmap on POSIX systems, a file mapping
// object and a view on Windows; the file itself is closed as soon as the map exists, so the
// map is the only thing that holds it, and destroying the map releases the file for deletion.
//
// A file that shrinks while it is mapped (another program truncating it, a full disk on a
// network share) would make reading the lost pages end the process with SIGBUS on POSIX
// systems. There each map is guarded: such pages read as zeros instead, the map counts as
// damaged, and the reader and the analyses check that before they trust what they read. On
// Windows a mapped file cannot be shortened at all.

#include <cstddef>
#include <filesystem>
#include <memory>
#include <span>

namespace vireola::tone::detail {

class MappedFile {
 public:
  // Maps `path` read-only. Throws std::system_error when the file cannot be opened or mapped
  // (also for an empty file, which has nothing to map).
  static std::shared_ptr<const MappedFile> open(const std::filesystem::path& path);

  ~MappedFile();
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;

  std::span<const std::byte> bytes() const { return {data_, size_}; }
  const std::filesystem::path& path() const { return path_; }

  // Whether some page could not be read from the file since it was mapped.
  bool damaged() const;

 private:
  MappedFile(const std::byte* data, std::size_t size, std::filesystem::path path)
      : data_(data), size_(size), path_(std::move(path)) {}
  const std::byte* data_;
  std::size_t size_;
  std::filesystem::path path_;
  int slot_ = -1;  // the guard's record of this map (POSIX)
};

// Whether the memory [data, data + bytes) lies in a damaged map; its file goes to *path. For
// views that no longer know their Image.
bool view_damaged(const void* data, std::size_t bytes, std::filesystem::path* path);

}  // namespace vireola::tone::detail
