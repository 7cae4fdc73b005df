#include <system_error>

#include "tone/mapped_file.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace vireola::tone::detail {
namespace {

[[noreturn]] void fail(DWORD err, const std::filesystem::path& path, const char* what) {
  throw std::system_error(static_cast<int>(err), std::system_category(),
                          std::string(what) + " " + path.string());
}

}  // namespace

std::shared_ptr<const MappedFile> MappedFile::open(const std::filesystem::path& path) {
  // Shared for reading only: nobody may change the file while its samples are mapped.
  HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) fail(::GetLastError(), path, "cannot open");
  LARGE_INTEGER size{};
  if (!::GetFileSizeEx(file, &size)) {
    const DWORD err = ::GetLastError();
    ::CloseHandle(file);
    fail(err, path, "cannot read");
  }
  if (size.QuadPart <= 0 ||
      static_cast<unsigned long long>(size.QuadPart) > static_cast<std::size_t>(-1)) {
    ::CloseHandle(file);
    throw std::system_error(std::make_error_code(std::errc::invalid_argument),
                            path.string() + " is empty or too large to map");
  }
  HANDLE mapping = ::CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
  const DWORD map_err = ::GetLastError();
  ::CloseHandle(file);  // the mapping object keeps the file
  if (mapping == nullptr) fail(map_err, path, "cannot map");
  const void* view = ::MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0);
  const DWORD view_err = ::GetLastError();
  ::CloseHandle(mapping);  // the view keeps the mapping object
  if (view == nullptr) fail(view_err, path, "cannot map");
  return std::shared_ptr<const MappedFile>(new MappedFile(
      static_cast<const std::byte*>(view), static_cast<std::size_t>(size.QuadPart), path));
}

MappedFile::~MappedFile() { ::UnmapViewOfFile(data_); }

// A file with a view mapped cannot be shortened on Windows (ERROR_USER_MAPPED_FILE): nothing
// of a map is ever lost.
bool MappedFile::damaged() const { return false; }

bool view_damaged(const void*, std::size_t, std::filesystem::path*) { return false; }

}  // namespace vireola::tone::detail
