#pragma once
// Small file-system helpers shared inside the host module.

#include <filesystem>
#include <string>
#include <system_error>

#include "core/path_text.h"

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

}  // namespace vireola::host::detail
