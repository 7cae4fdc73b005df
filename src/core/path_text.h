#pragma once
// A path as log records, console lines and messages write it: UTF-8, also on Windows, where
// path::string() fails for names outside the ANSI code page.

#include <filesystem>
#include <string>

namespace vireola {

inline std::string path_text(const std::filesystem::path& p) {
  const std::u8string text = p.u8string();
  return {text.begin(), text.end()};
}

}  // namespace vireola
