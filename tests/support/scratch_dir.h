#pragma once
// A scratch folder per test, removed with everything in it at the end (also when a test took
// away its permissions), and small whole-file helpers.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace vireola::testing {

class ScratchDir {
 public:
  // A new, empty folder under the system's temporary folder, its name holding `tag`.
  explicit ScratchDir(std::string_view tag = "test");
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::filesystem::path& path() const { return dir_; }
  std::filesystem::path file(std::string_view name) const { return dir_ / name; }

 private:
  std::filesystem::path dir_;
};

// Writes `bytes` as the whole file, creating missing folders; returns `file`.
std::filesystem::path write_file(const std::filesystem::path& file, std::string_view bytes);
std::filesystem::path write_file(const std::filesystem::path& file,
                                 const std::vector<std::uint8_t>& bytes);
// The whole file; empty when it cannot be read.
std::string read_file(const std::filesystem::path& file);
std::vector<std::uint8_t> read_bytes(const std::filesystem::path& file);

}  // namespace vireola::testing
