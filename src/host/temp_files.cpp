#include "host/temp_files.h"

#include <algorithm>
#include <cctype>
#include <memory>
#include <string>
#include <vector>

#include "core/app_state.h"
#include "core/log_file.h"
#include "host/fs_util.h"
#include "host/temp_path.h"
#include "platform/folder.h"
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

bool is_missing(const std::error_code& ec) {
  return ec == std::errc::no_such_file_or_directory || ec == std::errc::not_a_directory;
}

// Removes the entries of `folder` that `wanted` names, when they are plain files; a folder, a
// link or a file in use stays, silently.
template <class Wanted>
void remove_files(const platform::Folder& folder, Wanted wanted) {
  for (const fs::path& name : folder.names()) {
    if (!wanted(path_text(name))) continue;
    std::error_code ec;
    if (folder.remove_file(name, ec)) {
      logfile::info("Cleaned up old temp file: " + path_text(folder.path() / name));
    }
  }
}

// The "raw" subfolder. A link named "raw" is never entered: it may lead to a user's photographs.
void clean_raw_dir(const platform::Folder& temp_dir, bool shared) {
  try {
    const platform::Folder raw(temp_dir, "raw");
    remove_files(raw, [shared](const std::string& name) {
      // The shared folder's "raw" may hold a user's own photographs: only what the RAW
      // conversion writes is ours to remove there.
      return !shared || is_conversion_output(name);
    });
  } catch (const fs::filesystem_error& e) {
    if (!is_missing(e.code())) {
      logfile::debug("Could not scan temp dir " + path_text(temp_dir.path() / "raw") + ": " +
                     e.what());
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
    // A folder of ours that is a link is not ours: it is neither listed nor entered.
    std::unique_ptr<platform::Folder> folder;
    try {
      folder = std::make_unique<platform::Folder>(temp_dir);
    } catch (const fs::filesystem_error& e) {
      if (e.code() != std::errc::no_such_file_or_directory) {
        logfile::debug("Could not scan temp dir " + path_text(temp_dir) + ": " + e.what());
      }
      continue;
    }
    try {
      remove_files(*folder, is_zone_export);
    } catch (const fs::filesystem_error& e) {
      logfile::debug("Could not scan temp dir " + path_text(temp_dir) + ": " + e.what());
    }
    clean_raw_dir(*folder, temp_dir == shared);
  }
}

}  // namespace vireola::host
