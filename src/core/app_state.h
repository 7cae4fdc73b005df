#pragma once
// Process-wide application state shared by the subsystems, and the values start-up fixes.
// Each field has one writer at a time by the order of a run; `cancel_requested` is guarded
// (by `cancel_lock`), and `_open_vireola_ids` by a lock of its own. Widgets and
// `current_dialog` belong to the window thread. No widget header here: the host services, the
// bridge and the run include this.

#include <QObject>
#include <QPointer>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <iosfwd>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>

namespace vireola {

inline constexpr const char* VERSION = "1.0";
// Where the crash message and the about box send users with a problem.
inline constexpr const char* SUPPORT_ADDRESS = "support@vireola.app";

inline constexpr const char* BG_COLOR = "#2b2b2b";
inline constexpr const char* TEXT_BG = "#1e1e1e";
inline constexpr const char* TEXT_FG = "#cccccc";
inline constexpr const char* BUTTON_COLOR = "#404040";
inline constexpr const char* BUTTON_HOVER = "#505050";
inline constexpr const char* LINK_COLOR = "#888888";
inline constexpr const char* WARNING_COLOR = "#ff5555";
inline constexpr const char* ALERT_COLOR = "#cc3333";

struct ZoneBounds {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  friend bool operator==(const ZoneBounds&, const ZoneBounds&) = default;
};

// The ids of the processed documents still open. The run records and prunes them on its
// worker, the layer tools prune them on theirs and the export forgets one on its own, and a
// layer tool may run while the export's Save dialog is open: every access holds the lock.
class DocumentIdSet {
 public:
  using Ids = std::set<std::int64_t>;

  DocumentIdSet() = default;
  DocumentIdSet(const DocumentIdSet&) = delete;
  DocumentIdSet& operator=(const DocumentIdSet&) = delete;
  DocumentIdSet& operator=(const Ids& ids);
  DocumentIdSet& operator=(std::initializer_list<std::int64_t> ids);

  void insert(std::int64_t id);
  void erase(std::int64_t id);  // no error when absent
  void clear();
  bool empty() const;
  std::size_t count(std::int64_t id) const;
  // Keeps only the ids that are also in `open`, adding none; true when one is left. One step,
  // so that no other worker's change falls between the pruning and the answer.
  bool retain_only(const Ids& open);
  Ids snapshot() const;

  friend bool operator==(const DocumentIdSet& a, const Ids& b) { return a.snapshot() == b; }

 private:
  mutable std::mutex mutex_;
  Ids ids_;
};
std::ostream& operator<<(std::ostream& os, const DocumentIdSet& ids);

struct AppState {
  std::atomic<bool> processing{false};
  bool cancel_requested = false;     // guarded by cancel_lock
  QPointer<QObject> current_dialog;  // a window (QWidget); none when no dialog is up
  std::atomic<int> current_step{0};
  bool palettes_hidden = false;
  std::optional<std::filesystem::path> temp_tiff_path;
  int quality_pct = 100;
  bool linear_scan = false;
  std::optional<ZoneBounds> last_zone_bounds;
  std::optional<std::int64_t> _vireola_doc_id;
  DocumentIdSet _open_vireola_ids;
  std::map<std::string, std::filesystem::path> _export_sources;
  std::int64_t _img_bytes = 0;
  bool _temp_note_shown = false;
  bool _workspace_selected = false;

  std::mutex cancel_lock;
  std::mutex logging_lock;

  // Reads `cancel_requested` under `cancel_lock`.
  bool is_cancel_requested() {
    std::lock_guard lock(cancel_lock);
    return cancel_requested;
  }
  void set_cancel_requested(bool value) {
    std::lock_guard lock(cancel_lock);
    cancel_requested = value;
  }
};

// Folders and resource files fixed by start-up.
struct AppPaths {
  std::filesystem::path app_data_dir;
  std::filesystem::path script_dir;
  std::filesystem::path log_dir;
  std::filesystem::path log_file;
  std::filesystem::path ico_path;
  std::filesystem::path logo_path;
  std::filesystem::path diagram_path;
  std::filesystem::path select_mask_path;
  std::filesystem::path select_zone_path;
  std::filesystem::path workspace_path;

  // Derives every path from APPDATA's value and the program folder.
  static AppPaths from(const std::string& appdata, const std::filesystem::path& script_dir);
};

AppState& app_state();
AppPaths& app_paths();

// Resets the state to its start-up values (tests use it between cases).
void reset_app_state();

}  // namespace vireola
