#include "host/temp_files.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "core/app_state.h"
#include "core/log_file.h"
#include "host/fs_util.h"
#include "host/temp_path.h"
#include "platform/system.h"

namespace vireola::host {
namespace {

namespace fs = std::filesystem;

bool is_zone_export(const std::string& name) {
  static const std::string prefix = "selection_temp";
  static const std::string suffix = ".tif";
  return name.size() >= prefix.size() && name.rfind(prefix, 0) == 0 &&
         name.size() >= suffix.size() &&
         name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
}

bool ends_with_nocase(const std::string& name, const std::string& suffix) {
  if (name.size() < suffix.size()) return false;
  return std::equal(suffix.begin(), suffix.end(), name.end() - static_cast<long>(suffix.size()),
                    [](char a, char b) {
                      return std::tolower(static_cast<unsigned char>(a)) ==
                             std::tolower(static_cast<unsigned char>(b));
                    });
}

// What the RAW conversion writes into a "raw" folder.
bool is_conversion_output(const std::string& name) {
  return ends_with_nocase(name, ".dng") || ends_with_nocase(name, ".tiff");
}

// The entry names of `dir` in listing order; throws on a listing error.
std::vector<fs::path> list_names(const fs::path& dir) {
  std::vector<fs::path> names;
  for (const fs::directory_entry& e : fs::directory_iterator(dir)) {
    names.push_back(e.path().filename());
  }
  return names;
}

// Removes `path` as a file: folders are left alone. True when it was removed.
bool remove_file(const fs::path& path) {
  std::error_code ec;
  const fs::file_status st = fs::symlink_status(path, ec);
  if (ec || fs::is_directory(st)) return false;
  return fs::remove(path, ec) && !ec;
}

void clean_raw_dir(const fs::path& raw_dir, bool shared) {
  std::vector<fs::path> names;
  try {
    names = list_names(raw_dir);
  } catch (const fs::filesystem_error& e) {
    logfile::debug("Could not scan temp dir " + path_text(raw_dir) + ": " + e.what());
    return;
  }
  for (const fs::path& name : names) {
    // The shared folder's "raw" may hold a user's own photographs: only what the RAW
    // conversion writes is ours to remove there.
    if (shared && !is_conversion_output(path_text(name))) continue;
    const fs::path filepath = raw_dir / name;
    if (remove_file(filepath)) {
      logfile::info("Cleaned up old temp file: " + path_text(filepath));
    }
  }
}

}  // namespace

void cleanup_old_temp_files() {
  auto sys = platform::current_ptr();
  const fs::path shared = sys->shared_temp_dir();
  std::vector<fs::path> temp_locations{shared, app_paths().script_dir / "_temp"};
  for (const std::string& root : _fixed_drives()) {
    temp_locations.push_back(sys->root_path(root) / "Vireola_temp");
  }

  for (const fs::path& temp_dir : temp_locations) {
    std::error_code ec;
    if (!fs::exists(temp_dir, ec)) continue;
    try {
      for (const fs::path& name : list_names(temp_dir)) {
        if (!is_zone_export(path_text(name))) continue;
        const fs::path filepath = temp_dir / name;
        if (remove_file(filepath)) {
          logfile::info("Cleaned up old temp file: " + path_text(filepath));
        }
      }
    } catch (const fs::filesystem_error& e) {
      logfile::debug("Could not scan temp dir " + path_text(temp_dir) + ": " + e.what());
    }
    const fs::path raw_dir = temp_dir / "raw";
    if (fs::is_directory(raw_dir, ec)) clean_raw_dir(raw_dir, temp_dir == shared);
  }
}

}  // namespace vireola::host
