#pragma once
// A read-only memory map of a whole file (internal). mmap on POSIX systems, a file mapping
// object and a view on Windows; the file itself is closed as soon as the map exists, so the
// map is the only thing that holds it, and destroying the map releases the file for deletion.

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

 private:
  MappedFile(const std::byte* data, std::size_t size) : data_(data), size_(size) {}
  const std::byte* data_;
  std::size_t size_;
};

}  // namespace vireola::tone::detail
