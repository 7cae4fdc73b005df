#include "core/app_state.h"

#include <ostream>

#include "core/console.h"

namespace vireola {

DocumentIdSet& DocumentIdSet::operator=(const Ids& ids) {
  std::lock_guard lock(mutex_);
  ids_ = ids;
  return *this;
}

DocumentIdSet& DocumentIdSet::operator=(std::initializer_list<std::int64_t> ids) {
  return *this = Ids(ids);
}

void DocumentIdSet::insert(std::int64_t id) {
  std::lock_guard lock(mutex_);
  ids_.insert(id);
}

void DocumentIdSet::erase(std::int64_t id) {
  std::lock_guard lock(mutex_);
  ids_.erase(id);
}

void DocumentIdSet::clear() {
  std::lock_guard lock(mutex_);
  ids_.clear();
}

bool DocumentIdSet::empty() const {
  std::lock_guard lock(mutex_);
  return ids_.empty();
}

std::size_t DocumentIdSet::count(std::int64_t id) const {
  std::lock_guard lock(mutex_);
  return ids_.count(id);
}

bool DocumentIdSet::retain_only(const Ids& open) {
  std::lock_guard lock(mutex_);
  std::erase_if(ids_, [&](std::int64_t id) { return !open.contains(id); });
  return !ids_.empty();
}

DocumentIdSet::Ids DocumentIdSet::snapshot() const {
  std::lock_guard lock(mutex_);
  return ids_;
}

std::ostream& operator<<(std::ostream& os, const DocumentIdSet& ids) {
  os << "{";
  const char* sep = "";
  for (std::int64_t id : ids.snapshot()) {
    os << sep << id;
    sep = ", ";
  }
  return os << "}";
}

AppPaths AppPaths::from(const std::string& appdata, const std::filesystem::path& script_dir) {
  AppPaths p;
  p.app_data_dir = std::filesystem::path(appdata) / "Vireola";
  p.script_dir = script_dir;
  p.log_dir = p.app_data_dir / "vireola_logs";
  p.log_file = p.log_dir / "vireola_debug.log";
  p.ico_path = script_dir / "vireola.ico";
  p.logo_path = script_dir / "vireola_logo.png";
  p.diagram_path = script_dir / "vireola_diagram.png";
  p.select_mask_path = script_dir / "select_mask.png";
  p.select_zone_path = script_dir / "select_zone.png";
  p.workspace_path = script_dir / "Vireola.psw";
  return p;
}

AppState& app_state() {
  static AppState state;
  return state;
}

AppPaths& app_paths() {
  static AppPaths paths;
  return paths;
}

void reset_app_state() {
  AppState& s = app_state();
  s.processing = false;
  s.set_cancel_requested(false);
  s.current_dialog = nullptr;
  s.current_step = 0;
  s.palettes_hidden = false;
  s.temp_tiff_path.reset();
  s.quality_pct = 100;
  s.linear_scan = false;
  s.last_zone_bounds.reset();
  s._vireola_doc_id.reset();
  s._open_vireola_ids.clear();
  s._export_sources.clear();
  s._img_bytes = 0;
  s._temp_note_shown = false;
  s._workspace_selected = false;
  console_detail::set_last_was_progress(false);
}

}  // namespace vireola
