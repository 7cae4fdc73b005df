#pragma once
// Small file-system helpers shared inside the host module.

#include <filesystem>
#include <string>
#include <system_error>

namespace vireola::host::detail {

// Creates `dir` with any missing parents. An existing folder is no error; anything else
// standing at the path is (std::errc::not_a_directory).
inline void make_dirs(const std::filesystem::path& dir, std::error_code& ec) {
  ec.clear();
  std::filesystem::create_directories(dir, ec);
  if (ec) return;
  if (!std::filesystem::is_directory(dir, ec)) {
    if (!ec) ec = std::make_error_code(std::errc::not_a_directory);
  }
}

inline void make_dirs(const std::filesystem::path& dir) {
  std::error_code ec;
  make_dirs(dir, ec);
  if (ec) throw std::filesystem::filesystem_error("cannot create folder", dir, ec);
}

// The path as UTF-8 text, as log records and messages show it.
inline std::string utf8(const std::filesystem::path& p) {
  std::u8string s = p.u8string();
  return std::string(s.begin(), s.end());
}

}  // namespace vireola::host::detail
