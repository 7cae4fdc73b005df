// Folder on Windows: the folder handle is held without delete sharing; each file is opened on
// the reparse point itself and deleted through its own handle.

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <stdexcept>

#include "platform/folder.h"

namespace vireola::platform {
namespace {

namespace fs = std::filesystem;

std::error_code win_error(DWORD err) {
  switch (err) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      return std::make_error_code(std::errc::no_such_file_or_directory);
    case ERROR_DIRECTORY:
      return std::make_error_code(std::errc::not_a_directory);
    default:
      return std::error_code(static_cast<int>(err), std::system_category());
  }
}

bool is_gone(DWORD err) { return err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND; }

constexpr DWORD NOT_PLAIN =
    FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE;

void check_single_part(const fs::path& name) {
  if (name.empty() || name.has_parent_path() || name.has_root_name() || name == "." ||
      name == "..") {
    throw std::invalid_argument("not a single entry name: " + name.string());
  }
}

// The full path of the object behind `h` as the system resolved it; empty when it cannot say.
std::wstring final_path(HANDLE h) {
  std::wstring buf(512, L'\0');
  for (int i = 0; i < 2; ++i) {
    const DWORD n = GetFinalPathNameByHandleW(h, buf.data(), static_cast<DWORD>(buf.size()),
                                              FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (n == 0) return {};
    if (n < buf.size()) {
      buf.resize(n);
      return buf;
    }
    buf.resize(n + 1);
  }
  return {};
}

// Whether the object opened as the entry `name` of the folder at `folder` (both resolved) is
// that entry itself. Wine shows a linked file as a plain one, and a handle on it is the link's
// target: only the resolved path tells.
bool is_entry_itself(const std::wstring& folder, const fs::path& name, HANDLE h) {
  const std::wstring expected = folder + L"\\" + name.wstring();
  const std::wstring actual = final_path(h);
  return !folder.empty() && !actual.empty() &&
         CompareStringOrdinal(expected.c_str(), static_cast<int>(expected.size()), actual.c_str(),
                              static_cast<int>(actual.size()), TRUE) == CSTR_EQUAL;
}

// The resolved path of the folder that holds `path` (links above it are followed: only the
// last part must be no link).
std::wstring resolved_parent(const fs::path& path) {
  const fs::path parent = path.parent_path();
  if (parent.empty() || parent == path) return {};
  HANDLE h = CreateFileW(parent.c_str(), FILE_READ_ATTRIBUTES,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return {};
  std::wstring out = final_path(h);
  CloseHandle(h);
  return out;
}

// The attributes of the object behind `h` itself.
bool handle_attributes(HANDLE h, DWORD* attributes) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(h, &info)) return false;
  *attributes = info.dwFileAttributes;
  return true;
}

}  // namespace

Folder::Folder(const fs::path& path) { open(path, nullptr, {}); }

Folder::Folder(const Folder& parent, const fs::path& name) {
  check_single_part(name);
  open(parent.path_ / name, &parent, name);
}

void Folder::open(const fs::path& given, const Folder* parent, const fs::path& name) {
  // "C:\Temp\" names the folder "Temp": without the last separator its name is the last part.
  fs::path path = given;
  if (!path.has_filename() && path.has_relative_path()) path = path.parent_path();
  path_ = path;
  auto fail = [&](std::error_code ec) {
    throw fs::filesystem_error("cannot open folder", path, ec);
  };
  const auto link = std::make_error_code(std::errc::too_many_symbolic_link_levels);
  // The attributes of the entry (Wine shows a linked folder as a reparse point only here).
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) fail(win_error(GetLastError()));
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) fail(link);
  if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) fail(win_error(ERROR_DIRECTORY));
  // No delete sharing: while the handle is open, nobody can rename, remove or replace the folder.
  HANDLE h = CreateFileW(path.c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                         FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) fail(win_error(GetLastError()));
  DWORD held = 0;
  if (!handle_attributes(h, &held)) {
    const DWORD err = GetLastError();
    CloseHandle(h);
    fail(win_error(err));
  }
  if (held & FILE_ATTRIBUTE_REPARSE_POINT) {
    CloseHandle(h);
    fail(link);
  }
  if (!(held & FILE_ATTRIBUTE_DIRECTORY)) {
    CloseHandle(h);
    fail(win_error(ERROR_DIRECTORY));
  }
  const std::wstring above = parent ? parent->resolved_ : resolved_parent(path);
  if (!is_entry_itself(above, parent ? name : path.filename(), h)) {
    CloseHandle(h);
    fail(link);
  }
  resolved_ = final_path(h);
  handle_ = h;
}

Folder::~Folder() {
  if (handle_) CloseHandle(static_cast<HANDLE>(handle_));
}

std::vector<fs::path> Folder::names() const {
  std::vector<fs::path> out;
  WIN32_FIND_DATAW data{};
  const fs::path pattern = path_ / L"*";
  HANDLE find =
      FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr, 0);
  if (find == INVALID_HANDLE_VALUE) {
    const DWORD err = GetLastError();
    if (err == ERROR_FILE_NOT_FOUND) return out;  // an empty drive root
    throw fs::filesystem_error("cannot list folder", path_, win_error(err));
  }
  do {
    const std::wstring name = data.cFileName;
    if (name != L"." && name != L"..") out.emplace_back(name);
  } while (FindNextFileW(find, &data));
  const DWORD err = GetLastError();
  FindClose(find);
  if (err != ERROR_NO_MORE_FILES)
    throw fs::filesystem_error("cannot list folder", path_, win_error(err));
  return out;
}

bool Folder::remove_file(const fs::path& name, std::error_code& ec) const {
  ec.clear();
  check_single_part(name);
  const fs::path p = path_ / name;
  const DWORD attributes = GetFileAttributesW(p.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD err = GetLastError();
    if (!is_gone(err)) ec = win_error(err);
    return false;
  }
  if (attributes & NOT_PLAIN) return false;
  // Opened on the entry itself, never on what a reparse point leads to; without backup
  // semantics a folder does not open at all.
  HANDLE h = CreateFileW(p.c_str(), DELETE | FILE_READ_ATTRIBUTES,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD err = GetLastError();
    if (!is_gone(err)) ec = win_error(err);
    return false;
  }
  DWORD held = 0;
  bool removed = false;
  if (!handle_attributes(h, &held)) {
    ec = win_error(GetLastError());
  } else if (!(held & NOT_PLAIN) && is_entry_itself(resolved_, name, h)) {
    FILE_DISPOSITION_INFO disposition{};
    disposition.DeleteFile = TRUE;
    if (SetFileInformationByHandle(h, FileDispositionInfo, &disposition, sizeof disposition)) {
      removed = true;
    } else {
      ec = win_error(GetLastError());
    }
  }
  CloseHandle(h);
  return removed;
}

}  // namespace vireola::platform
