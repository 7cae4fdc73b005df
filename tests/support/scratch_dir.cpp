/*
 * Makes randomly named folders that delete themselves, and moves whole files in binary mode so
 * that no newline is translated. Cleanup reports through error codes, as a destructor must not
 * throw.
 */
#include "support/scratch_dir.h"

#include <fstream>
#include <iterator>
#include <random>
#include <sstream>

namespace vireola::testing {

namespace fs = std::filesystem;

ScratchDir::ScratchDir(std::string_view tag) {
  static std::mt19937_64 rng(std::random_device{}());
  for (;;) {
    dir_ =
        fs::temp_directory_path() / ("vireola-" + std::string(tag) + "-" + std::to_string(rng()));
    // False means the folder already existed: draw another number rather than share it. A real
    // failure throws.
    if (fs::create_directories(dir_)) break;
  }
}

ScratchDir::~ScratchDir() {
  std::error_code ec;
  // Folders a test made unwritable or unreadable must still go.
  fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add, ec);
  // The root was opened up first so that it can be listed; each subfolder gets its permissions
  // before the increment descends into it.
  for (auto it = fs::recursive_directory_iterator(dir_, ec); !ec && it != fs::end(it);
       it.increment(ec)) {
    // Changing permissions follows a symlink, which could alter a folder outside the scratch one.
    if (it->is_directory(ec) && !it->is_symlink(ec)) {
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
  }
  fs::remove_all(dir_, ec);
}

fs::path write_file(const fs::path& file, std::string_view bytes) {
  // A bare file name has no parent path to create.
  if (file.has_parent_path()) fs::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return file;
}

fs::path write_file(const fs::path& file, const std::vector<std::uint8_t>& bytes) {
  return write_file(file,
                    std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

std::string read_file(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<std::uint8_t> read_bytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace vireola::testing
