#include "host/workspace.h"

#include <algorithm>
#include <cwctype>
#include <fstream>
#include <vector>

#include "core/app_state.h"
#include "core/log_file.h"
#include "host/fs_util.h"
#include "platform/system.h"

namespace vireola::host {
namespace {

namespace fs = std::filesystem;
using String = fs::path::string_type;

String fold(String s) {
#ifdef _WIN32
  // File names compare without regard to case on Windows.
  for (auto& c : s) c = static_cast<typename String::value_type>(std::towlower(c));
#endif
  return s;
}

// `name` matches "<prefix>*<suffix>".
bool matches(const fs::path& name, const fs::path& prefix, const fs::path& suffix) {
  const String n = fold(name.native());
  const String p = fold(prefix.native());
  const String s = fold(suffix.native());
  return n.size() >= p.size() + s.size() && n.compare(0, p.size(), p) == 0 &&
         n.compare(n.size() - s.size(), s.size(), s) == 0;
}

// Entries of `dir` whose names match, in listing order; nothing when `dir` cannot be listed.
std::vector<fs::path> glob_one(const fs::path& dir, const fs::path& prefix, const fs::path& suffix,
                               bool folders_only) {
  std::vector<fs::path> out;
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return out;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const fs::path p = it->path();
    if (!matches(p.filename(), prefix, suffix)) continue;
    std::error_code type_ec;
    if (folders_only && !fs::is_directory(p, type_ec)) continue;
    out.push_back(p);
  }
  return out;
}

// APPDATA\Adobe\Adobe Photoshop*\Adobe Photoshop* Settings
std::vector<fs::path> settings_folders() {
  const std::string appdata = platform::app_data_text(*platform::current_ptr());
  const fs::path adobe = fs::path(std::u8string(appdata.begin(), appdata.end())) / "Adobe";
  std::vector<fs::path> out;
  for (const fs::path& version : glob_one(adobe, "Adobe Photoshop", "", true)) {
    for (const fs::path& s : glob_one(version, "Adobe Photoshop", " Settings", false)) {
      out.push_back(s);
    }
  }
  return out;
}

// Copies the bytes of `from` to `to` (no times, no attributes).
void copy_content(const fs::path& from, const fs::path& to) {
  std::ifstream in(from, std::ios::binary);
  if (!in) {
    throw fs::filesystem_error("cannot read", from, std::make_error_code(std::errc::io_error));
  }
  std::ofstream out(to, std::ios::binary | std::ios::trunc);
  if (!out) {
    throw fs::filesystem_error("cannot write", to,
                               std::make_error_code(std::errc::permission_denied));
  }
  out << in.rdbuf();
  out.close();
  if (!out || in.bad()) {
    throw fs::filesystem_error("cannot write", to, std::make_error_code(std::errc::io_error));
  }
}

void undo_install(const fs::path& installed) {
  std::error_code ec;
  fs::remove(installed, ec);
}

}  // namespace

void install_workspace() {
  const fs::path source = app_paths().workspace_path;
  std::error_code ec;
  if (source.empty() || !fs::exists(source, ec)) return;

  for (const fs::path& settings : settings_folders()) {
    try {
      const fs::path dir = settings / "WorkSpaces";
      detail::make_dirs(dir);
      const fs::path installed = dir / "Vireola.psw";
      if (fs::exists(fs::symlink_status(installed))) continue;
      copy_content(source, installed);
      // Only a file there is Photoshop's modified copy; a folder of that name is left alone.
      const fs::path modified = settings / "WorkSpaces (Modified)" / "Vireola.psw";
      std::error_code modified_ec;
      const fs::file_status st = fs::symlink_status(modified, modified_ec);
      const bool has_modified = fs::exists(st) && !fs::is_directory(st);
      if (modified_ec && modified_ec != std::errc::no_such_file_or_directory) {
        undo_install(installed);
        throw fs::filesystem_error("cannot read", modified, modified_ec);
      }
      if (has_modified && !fs::remove(modified, modified_ec) && modified_ec) {
        // Photoshop would go on showing the modified copy: the installation is undone, so that
        // the one record tells the truth and the next start tries again.
        undo_install(installed);
        throw fs::filesystem_error("cannot remove", modified, modified_ec);
      }
      logfile::info("Workspace installed: " + path_text(installed));
      if (has_modified) logfile::info("Modified workspace removed: " + path_text(modified));
    } catch (const std::system_error& e) {
      // filesystem_error and stream failures alike
      logfile::warning("Workspace not installed in " + path_text(settings) + ": " + e.what());
    }
  }
}

}  // namespace vireola::host
