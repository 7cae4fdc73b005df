#pragma once
// A folder held open for removing files in it without ever following a link.
//
// The clean-up of temporary folders runs in places that others can write to (a shared scratch
// folder), so a "raw" entry may be a symbolic link, a junction or another reparse point leading
// to a folder of photographs, and a file entry may be a link to one. A Folder refuses to open
// through a link at its last part, lists the entries of the folder it really opened, and removes
// only plain files in it: never a folder, a link or reparse point, a device or a pipe.
//
// On Linux the folder is an open descriptor and entries are reached relative to it (openat,
// fstatat, unlinkat), so swapping a path part for a link while the clean-up runs changes
// nothing. On Windows the folder is held open without delete sharing, so it cannot be renamed
// or replaced while it is listed, and each file is checked through its own handle (opened on the
// reparse point itself, and resolving to the entry's own path) before it is deleted through
// that handle.

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace vireola::platform {

class Folder {
 public:
  // Opens `path` as a folder. Throws std::filesystem::filesystem_error when it cannot be opened:
  // missing (std::errc::no_such_file_or_directory), not a folder (std::errc::not_a_directory), a
  // link or reparse point of any kind (std::errc::too_many_symbolic_link_levels), or any other
  // system error.
  explicit Folder(const std::filesystem::path& path);
  // Opens the entry `name` (one path part) of `parent` the same way.
  Folder(const Folder& parent, const std::filesystem::path& name);
  ~Folder();
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;

  const std::filesystem::path& path() const { return path_; }

  // The entry names in listing order, without "." and "..". Throws
  // std::filesystem::filesystem_error when listing fails.
  std::vector<std::filesystem::path> names() const;

  // Removes the entry `name` (one path part) when it is a plain file. Returns false with `ec`
  // clear when the entry is gone or is anything else (it stays), false with `ec` set when the
  // removal failed (a file in use, no rights).
  bool remove_file(const std::filesystem::path& name, std::error_code& ec) const;

 private:
  void open(const std::filesystem::path& path, const Folder* parent,
            const std::filesystem::path& name);

  std::filesystem::path path_;
#ifdef _WIN32
  void* handle_ = nullptr;
  std::wstring resolved_;  // the folder's path as the system resolved it
#else
  int fd_ = -1;
#endif
};

}  // namespace vireola::platform
