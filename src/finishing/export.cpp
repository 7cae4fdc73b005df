#include "finishing/export.h"

#include <QDir>
#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <exception>

#include "core/app_state.h"
#include "core/console.h"
#include "core/errors.h"
#include "core/log_file.h"
#include "core/path_text.h"
#include "core/shell.h"
#include "finishing/action_buttons.h"
#include "finishing/export_scripts.h"
#include "photoshop/bridge.h"
#include "photoshop/documents.h"

namespace vireola::finishing {

using conversion::run_script;
namespace scripts = export_scripts;

namespace detail {

std::string export_source(const std::map<std::string, std::filesystem::path>& sources,
                          const std::string& doc_name, const std::string& doc_path) {
  if (auto it = sources.find(doc_name); it != sources.end()) {
    std::string recorded = path_text(it->second);
    if (!recorded.empty()) return recorded;
  }
  return doc_path.empty() ? doc_name : doc_path;
}

DocInfo read_doc_info(const std::string& info, PathStyle style) {
  const std::size_t first = info.find('|');
  if (first == std::string::npos) throw Error("document info without separator: '" + info + "'");
  auto split_at = [&](std::size_t bar) -> DocInfo {
    return {info.substr(0, bar), info.substr(bar + 1)};
  };
  if (style == PathStyle::windows) return split_at(first);

  // No name holds "/", so only one bar can be followed by a path ending in "/" + the name.
  for (std::size_t bar = first; bar != std::string::npos; bar = info.find('|', bar + 1)) {
    const std::string_view name(info.data(), bar);
    const std::string_view path(info.data() + bar + 1, info.size() - bar - 1);
    if (name.empty() || path.size() <= name.size()) continue;
    if (path.ends_with(name) && path[path.size() - name.size() - 1] == '/') return split_at(bar);
  }
  if (info.back() == '|' && info.find('/') == std::string::npos) {
    return split_at(info.size() - 1);
  }
  return split_at(first);
}

ProposedPath propose_export_path(const std::string& src, const std::string& home,
                                 PathStyle style) {
  const bool windows = style == PathStyle::windows;
  const std::size_t cut = windows ? src.find_last_of("\\/") : src.rfind('/');
  const std::string name = cut == std::string::npos ? src : src.substr(cut + 1);
  std::string folder;
  if (cut != std::string::npos) folder = cut == 0 ? src.substr(0, 1) : src.substr(0, cut);

  // The extension starts at the last dot that is not one of the name's leading dots.
  std::string stem = name;
  const std::size_t lead = name.find_first_not_of('.');
  if (lead != std::string::npos) {
    const std::size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot > lead) stem = name.substr(0, dot);
  }
  const std::string suffix = "_vireola";
  if (stem.size() < suffix.size() ||
      stem.compare(stem.size() - suffix.size(), suffix.size(), suffix) != 0) {
    stem += suffix;
  }
  if (folder.empty()) folder = home;

  std::string path = folder;
  const bool ends_in_separator =
      !path.empty() && (path.back() == '/' || (windows && path.back() == '\\'));
  if (!path.empty() && !ends_in_separator) path += '/';
  path += stem + ".psd";
  // Photoshop's File takes "/" on Windows; elsewhere a backslash is part of a name.
  if (windows) std::replace(path.begin(), path.end(), '\\', '/');
  return {stem, folder, path};
}

}  // namespace detail

namespace {

void post_log(std::string line) {
  detail::post_to_window([line = std::move(line)] { log(line); });
}

template <class Hide>
void post_hide(Hide hide) {
  detail::post_to_window([hide] {
    if (auto* s = shell::current()) (s->*hide)();
  });
}

// The document id as the script answers it: a decimal number, truncated toward zero.
std::int64_t read_doc_id(const std::string& answer) {
  std::string text = answer;
  auto space = [](unsigned char c) { return std::isspace(c) != 0; };
  text.erase(text.begin(), std::find_if_not(text.begin(), text.end(), space));
  text.erase(std::find_if_not(text.rbegin(), text.rend(), space).base(), text.end());
  double value = 0;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (text.empty() || ec != std::errc() || ptr != end || !std::isfinite(value) ||
      std::fabs(value) > 9.0e18) {
    throw Error("document id not readable: '" + answer + "'");
  }
  return static_cast<std::int64_t>(std::trunc(value));
}

bool contains_cancel(const std::string& res) {
  std::string lower = res;
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return char(std::tolower(c)); });
  return res.rfind("CANCEL", 0) == 0 || lower.find("cancel") != std::string::npos ||
         res.find("8007") != std::string::npos;
}

void _run() {
  try {
    auto app = photoshop::check_photoshop_available();
    if (!app) {
      post_log("Export failed: Photoshop is not available.");
      return;
    }
    if (!photoshop::_vireola_doc_open(app)) return;
    if (run_script(app, scripts::export_check_color()).text() != "OK") {
      post_log("Export: the active document was not processed by Vireola.");
      return;
    }
    const std::int64_t doc_id = read_doc_id(run_script(app, scripts::export_doc_id()).text());
    std::string info = run_script(app, scripts::export_doc_info()).text();
    if (info.empty()) info = "|";
    const auto [doc_name, doc_path] = detail::read_doc_info(info);

    const std::string src = detail::export_source(app_state()._export_sources, doc_name, doc_path);
    const auto proposal = detail::propose_export_path(src, QDir::homePath().toStdString());
    const std::string res = run_script(app, scripts::export_save_as(proposal.path)).text();
    logfile::info("Export: " + res);

    if (res.rfind("OK", 0) == 0) {
      const std::size_t sep = res.find('|');
      const std::string dest = sep == std::string::npos ? std::string() : res.substr(sep + 1);
      post_log(dest.empty() ? std::string("Exported.") : "Exported: " + dest);
      try {
        run_script(app, scripts::export_close(doc_id));
        app_state()._open_vireola_ids.erase(doc_id);
        post_hide(&shell::Shell::hide_sat_mask_btn);
        post_hide(&shell::Shell::hide_local_contrast_btn);
        post_hide(&shell::Shell::hide_export_btn);
      } catch (...) {
        logfile::warning("Export close error: " + error_text(std::current_exception()));
      }
    } else if (contains_cancel(res)) {
      // The user cancelled the Save dialog: the document stays as it is.
    } else {
      post_log(
          "Export failed: if the file is too large for PSD (2 GB max), export again and "
          "choose PSB.");
    }
  } catch (...) {
    logfile::error("Export error: " + format_traceback(std::current_exception()));
    post_log("Export failed.");
  }
}

}  // namespace

void run_export() { start_export(_run); }

}  // namespace vireola::finishing
