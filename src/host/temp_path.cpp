/*
 * Picks the folder for a temporary file by ranking the fixed drives, then works through fixed
 * fall-back folders when no drive serves. get_safe_temp_path takes the roots from _fixed_drives,
 * adds each one's free space and _drive_is_ssd answer, chooses one and creates its folder. The SSD
 * answers and the last logged drive sit in one process-wide state without a lock, so calls must
 * not overlap.
 */
#include "host/temp_path.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>

#include "core/app_state.h"
#include "core/console.h"
#include "core/log_file.h"
#include "host/fs_util.h"
#include "platform/system.h"

namespace vireola::host {
namespace {

namespace fs = std::filesystem;

constexpr double GIB = 1073741824.0;
constexpr std::uint64_t DEFAULT_NEED = 16106127360ULL;  // 15 GiB

// Used by one worker at a time (the run and the layer tools never overlap).
struct TempPathState {
  // Keyed by the root's exact text, so two spellings of one drive would be asked about and kept
  // separately.
  std::map<std::string, bool> ssd_cache;
  // Empty until a drive is first chosen; comparing against it limits the log record to changes of
  // drive.
  std::optional<std::string> last_temp_drive;
};

TempPathState& state() {
  static TempPathState s;
  return s;
}

struct DriveCandidate {
  std::string root;
  std::uint64_t free = 0;
  bool is_ssd = false;
};

}  // namespace

namespace detail {

std::string drive_label(const std::string& root) {
  // "C:\" becomes "C:", while "/mnt/data" has no colon in second place and stays whole.
  if (root.size() >= 2 && root[1] == ':') return root.substr(0, 2);
  return root;
}

void reset_temp_path_state() {
  state().ssd_cache.clear();
  state().last_temp_drive.reset();
}

}  // namespace detail

std::vector<std::string> _fixed_drives() {
  auto sys = platform::current_ptr();
  auto roots = sys->drive_roots();
  if (!roots) return {};
  std::vector<std::string> out;
  for (const std::string& root : *roots) {
    auto type = sys->drive_type(root);
    // One drive of unknown type discards the whole list, fixed drives already found included.
    if (!type) return {};
    if (*type == platform::DriveType::Fixed) out.push_back(root);
  }
  return out;
}

bool _drive_is_ssd(const std::string& d) {
  auto& cache = state().ssd_cache;
  if (auto it = cache.find(d); it != cache.end()) return it->second;
  bool result = false;
  try {
    auto penalty = platform::current_ptr()->incurs_seek_penalty(d);
    // No answer counts as "not an SSD", just like a reported seek penalty.
    result = penalty.has_value() && !*penalty;
  } catch (...) {
    result = false;
  }
  // A failed query is stored as false too, so it is not repeated until reset_temp_path_state.
  cache[d] = result;
  return result;
}

fs::path get_safe_temp_path(const std::string& filename) {
  auto sys = platform::current_ptr();
  AppState& app = app_state();
  // An image of 1,000,000,000 bytes needs 13,000,000,000; the cast comes first so that the product
  // is computed in 64 bits. A size of zero selects the default.
  const std::uint64_t need =
      app._img_bytes != 0 ? 13ULL * static_cast<std::uint64_t>(app._img_bytes) : DEFAULT_NEED;

  std::vector<DriveCandidate> cands;
  for (const std::string& root : _fixed_drives()) {
    std::uint64_t free = 0;
    try {
      free = sys->free_space(root);
    } catch (const fs::filesystem_error&) {
      continue;  // not ready or gone since the listing
    }
    cands.push_back({root, free, _drive_is_ssd(root)});
  }

  // Holds pointers into cands, which must not grow from here on.
  std::vector<const DriveCandidate*> pool;
  for (const DriveCandidate& c : cands) {
    if (c.is_ssd && c.free >= need) pool.push_back(&c);
  }
  // Without a roomy SSD every candidate competes, small SSDs included, so the winner may have less
  // than `need` free.
  if (pool.empty()) {
    for (const DriveCandidate& c : cands) pool.push_back(&c);
  }

  const DriveCandidate* best = nullptr;
  for (const DriveCandidate* c : pool) {
    // The strict comparison keeps the earlier drive on a tie.
    if (!best || c->free > best->free) best = c;
  }

  if (best) {
    auto& last = state().last_temp_drive;
    if (last != best->root) {
      last = best->root;
      logfile::info(fmt::format("Temp drive: {} (SSD={}, free={:.0f} GB)", best->root,
                                best->is_ssd ? "True" : "False",
                                static_cast<double>(best->free) / GIB));
    }
    const bool any_ssd =
        std::any_of(cands.begin(), cands.end(), [](const DriveCandidate& c) { return c.is_ssd; });
    if (!app._temp_note_shown && any_ssd && !best->is_ssd) {
      app._temp_note_shown = true;
      // Rounded up: 13,000,000,000 bytes are about 12.1 GiB and show as 13.
      const auto need_gb =
          static_cast<unsigned long long>(std::ceil(static_cast<double>(need) / GIB));
      log(
          fmt::format("Temp files on {} (not an SSD) - free {} GB on your SSD for faster "
                      "processing.",
                      detail::drive_label(best->root), need_gb));
    }
    const fs::path tdir = sys->root_path(best->root) / "Vireola_temp";
    std::error_code ec;
    detail::make_dirs(tdir, ec);
    // When the folder cannot be made, no second drive is tried; control falls to the shared
    // folder.
    if (!ec) return tdir / filename;
  }

  // The shared folder: a failure to create it reaches the caller.
  const fs::path shared = sys->shared_temp_dir();
  std::error_code exists_ec;
  // An existing folder is accepted without a write test; only a folder still to be created needs a
  // writable root.
  if (fs::exists(shared, exists_ec) || sys->writable(sys->shared_temp_root())) {
    detail::make_dirs(shared);
    return shared / filename;
  }

  const fs::path script_temp = app_paths().script_dir / "_temp";
  {
    std::error_code ec;
    detail::make_dirs(script_temp, ec);
    if (!ec) return script_temp / filename;
  }

  // The system may fail to name its folder (a temporary-folder variable naming no folder);
  // this last fall-back still gives a path.
  fs::path system_temp;
  try {
    system_temp = sys->system_temp_dir();
  } catch (...) {
#ifdef _WIN32
    system_temp = L"C:\\Windows\\Temp";
#else
    system_temp = "/tmp";
#endif
  }
  const fs::path temp_path = system_temp / filename;
  const std::string text = path_text(temp_path);
  // Only warns; the path is returned unchanged.
  if (std::any_of(text.begin(), text.end(),
                  [](char c) { return static_cast<unsigned char>(c) > 0x7F; })) {
    logfile::warning("Temp path contains non-ASCII characters: " + text);
  }
  return temp_path;
}

}  // namespace vireola::host
