#include "conversion/stages/connection.h"

#include <QString>
#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <filesystem>

#include "conversion/header_inspection.h"
#include "conversion/script_call.h"
#include "conversion/stages/connection_scripts.h"
#include "core/app_state.h"
#include "core/cancel.h"
#include "core/console.h"
#include "core/errors.h"
#include "core/log_file.h"
#include "core/path_text.h"
#include "core/shell.h"
#include "photoshop/bridge.h"

namespace vireola::conversion::stages {
namespace {

namespace fs = std::filesystem;
namespace scripts = connection_scripts;
using photoshop::ScriptValue;

constexpr std::array<std::string_view, 12> REFUSED_HEADER_MODES{
    "LAB", "CMYK", "L", "LA", "1", "P", "PA", "I", "I;16", "I;16B", "I;16L", "F"};

constexpr const char* NOT_RGB_MESSAGE =
    "This file is not in RGB mode.\nPlease convert to RGB before processing.";

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

std::string trim(std::string_view s) {
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  return std::string(s);
}

// The characters whose full case folding differs from the simple one Qt applies (Unicode's
// CaseFolding.txt, status F), as UTF-16 sequences.
struct FullFold {
  char16_t from;
  std::u16string_view to;
};
constexpr FullFold FULL_FOLDS[] = {
    {u'\u00DF', u"ss"},
    {u'\u0130', u"i\u0307"},
    {u'\u0149', u"\u02BCn"},
    {u'\u01F0', u"j\u030C"},
    {u'\u0390', u"\u03B9\u0308\u0301"},
    {u'\u03B0', u"\u03C5\u0308\u0301"},
    {u'\u0587', u"\u0565\u0582"},
    {u'\u1E96', u"h\u0331"},
    {u'\u1E97', u"t\u0308"},
    {u'\u1E98', u"w\u030A"},
    {u'\u1E99', u"y\u030A"},
    {u'\u1E9A', u"a\u02BE"},
    {u'\u1E9E', u"ss"},
    {u'\u1F50', u"\u03C5\u0313"},
    {u'\u1F52', u"\u03C5\u0313\u0300"},
    {u'\u1F54', u"\u03C5\u0313\u0301"},
    {u'\u1F56', u"\u03C5\u0313\u0342"},
    {u'\u1FB2', u"\u1F70\u03B9"},
    {u'\u1FB3', u"\u03B1\u03B9"},
    {u'\u1FB4', u"\u03AC\u03B9"},
    {u'\u1FB6', u"\u03B1\u0342"},
    {u'\u1FB7', u"\u03B1\u0342\u03B9"},
    {u'\u1FBC', u"\u03B1\u03B9"},
    {u'\u1FC2', u"\u1F74\u03B9"},
    {u'\u1FC3', u"\u03B7\u03B9"},
    {u'\u1FC4', u"\u03AE\u03B9"},
    {u'\u1FC6', u"\u03B7\u0342"},
    {u'\u1FC7', u"\u03B7\u0342\u03B9"},
    {u'\u1FCC', u"\u03B7\u03B9"},
    {u'\u1FD2', u"\u03B9\u0308\u0300"},
    {u'\u1FD3', u"\u03B9\u0308\u0301"},
    {u'\u1FD6', u"\u03B9\u0342"},
    {u'\u1FD7', u"\u03B9\u0308\u0342"},
    {u'\u1FE2', u"\u03C5\u0308\u0300"},
    {u'\u1FE3', u"\u03C5\u0308\u0301"},
    {u'\u1FE4', u"\u03C1\u0313"},
    {u'\u1FE6', u"\u03C5\u0342"},
    {u'\u1FE7', u"\u03C5\u0308\u0342"},
    {u'\u1FF2', u"\u1F7C\u03B9"},
    {u'\u1FF3', u"\u03C9\u03B9"},
    {u'\u1FF4', u"\u03CE\u03B9"},
    {u'\u1FF6', u"\u03C9\u0342"},
    {u'\u1FF7', u"\u03C9\u0342\u03B9"},
    {u'\u1FFC', u"\u03C9\u03B9"},
    {u'\uFB00', u"ff"},
    {u'\uFB01', u"fi"},
    {u'\uFB02', u"fl"},
    {u'\uFB03', u"ffi"},
    {u'\uFB04', u"ffl"},
    {u'\uFB05', u"st"},
    {u'\uFB06', u"st"},
    {u'\uFB13', u"\u0574\u0576"},
    {u'\uFB14', u"\u0574\u0565"},
    {u'\uFB15', u"\u0574\u056B"},
    {u'\uFB16', u"\u057E\u0576"},
    {u'\uFB17', u"\u0574\u056D"},
};

QString full_case_fold(const std::string& text) {
  QString out;
  const QString in = QString::fromStdString(text);
  for (qsizetype i = 0; i < in.size(); ++i) {
    const char16_t c = in[i].unicode();
    // Greek with a subscript iota, U+1F80..U+1FAF: the base letter (lower case) and iota.
    if (c >= 0x1F80 && c <= 0x1FAF) {
      const char16_t base = c < 0x1F90 ? 0x1F00 : c < 0x1FA0 ? 0x1F20 : 0x1F60;
      out += QChar(static_cast<char16_t>(base + (c & 0x7)));
      out += QChar(char16_t{0x03B9});
      continue;
    }
    auto full = std::find_if(std::begin(FULL_FOLDS), std::end(FULL_FOLDS),
                             [c](const FullFold& f) { return f.from == c; });
    if (full != std::end(FULL_FOLDS)) {
      for (char16_t d : full->to) out += QChar(d);
      continue;
    }
    // A surrogate pair folds as one character.
    if (in[i].isHighSurrogate() && i + 1 < in.size() && in[i + 1].isLowSurrogate()) {
      out += in.mid(i, 2).toCaseFolded();
      ++i;
      continue;
    }
    out += in.mid(i, 1).toCaseFolded();
  }
  return out;
}

}  // namespace

namespace detail {

bool is_refused_header_mode(std::string_view mode) {
  return std::find(REFUSED_HEADER_MODES.begin(), REFUSED_HEADER_MODES.end(), mode) !=
         REFUSED_HEADER_MODES.end();
}

bool same_after_case_folding(const std::string& a, const std::string& b) {
  return full_case_fold(a) == full_case_fold(b);
}

long long history_states(const ScriptValue& answer) {
  const auto& v = answer.storage();
  if (answer.is_none()) return 0;
  if (const bool* flag = std::get_if<bool>(&v)) return *flag ? 1 : 0;
  if (const double* number = std::get_if<double>(&v)) {
    if (!std::isfinite(*number)) throw Error("not a whole number: " + answer.text());
    return static_cast<long long>(std::trunc(*number));
  }
  const std::string text = answer.text();
  if (text.empty()) return 0;
  // A whole number in decimal, white space around it and one sign allowed.
  const std::string body = trim(text);
  std::string_view digits = body;
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  long long value = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (digits.empty() || digits.front() == '+' || (digits.front() == '-' && body.front() == '+') ||
      ec != std::errc() || end != digits.data() + digits.size()) {
    throw Error("not a whole number: '" + text + "'");
  }
  return value;
}

std::int64_t document_id(const ScriptValue& answer) {
  const auto& v = answer.storage();
  double value = 0;
  if (const double* number = std::get_if<double>(&v)) {
    value = *number;
  } else {
    const std::string text = trim(answer.text());
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size()) {
      throw Error("not a document id: '" + answer.text() + "'");
    }
  }
  // 2^63: beyond it no integer id exists.
  constexpr double LIMIT = 9223372036854775808.0;
  if (!std::isfinite(value) || std::trunc(value) >= LIMIT || std::trunc(value) < -LIMIT) {
    throw Error("not a document id: '" + answer.text() + "'");
  }
  return static_cast<std::int64_t>(std::trunc(value));
}

}  // namespace detail

StageResult run_connection(RunContext& ctx) {
  AppState& state = app_state();

  ctx.app = photoshop::check_photoshop_available();
  if (!ctx.app) {
    log("Error: Photoshop is not available.");
    log("Please ensure Photoshop is installed and accessible.");
    return orderly_stop("Photoshop not available");
  }
  const auto& app = ctx.app;

  try {
    const ScriptValue version = run_script(app, scripts::ps_version());
    logfile::info("Photoshop version: " + version.text());
  } catch (...) {
    logfile::warning("Photoshop version not read: " + error_text(std::current_exception()));
  }
  (void)run_script(app, scripts::initial_purge());

  std::error_code ec;
  if (fs::exists(app_paths().workspace_path, ec)) {
    bool ps_restarted = true;
    try {
      ps_restarted = run_script(app, scripts::check_ws_marker()).text() != "set";
    } catch (...) {
    }
    if (!state._workspace_selected || ps_restarted) {
      try {
        const std::string ws_res = run_script(app, scripts::select_workspace()).text();
        logfile::info("Workspace Vireola select: " + ws_res);
        if (ws_res.rfind("ok", 0) == 0) state._workspace_selected = true;
      } catch (...) {
        logfile::warning("Workspace select error: " + error_text(std::current_exception()));
      }
    }
  }
  report_step(2);

  HeaderInfo header;
  if (!ctx.is_from_raw) header = inspect_file_header(ctx.file_to_open);
  logfile::info("Embedded profile in file: " +
                (header.icc_name.empty() ? "none" : header.icc_name));
  if (!header.mode.empty()) logfile::info("Color mode in file header: " + header.mode);
  if (detail::is_refused_header_mode(header.mode)) {
    show_info_box("Error", NOT_RGB_MESSAGE);
    return orderly_stop("not RGB (" + header.mode + ", read from file header)");
  }

  app->set_display_dialogs(3);
  app->open(ctx.file_to_open);
  try {
    state._vireola_doc_id = detail::document_id(run_script(app, scripts::doc_id()));
  } catch (...) {
    logfile::warning("Document id not read: " + error_text(std::current_exception()));
  }
  try {
    const std::string name = run_script(app, scripts::doc_name()).text();
    state._export_sources[name] = ctx.source_file;
  } catch (...) {
    logfile::warning("Document name not read: " + error_text(std::current_exception()));
  }
  if (ctx.is_from_raw) {
    std::error_code rm;
    // A link in its place goes, never what it points to.
    const bool removed = fs::remove(ctx.file_to_open, rm);
    if (!removed && !rm) rm = std::make_error_code(std::errc::no_such_file_or_directory);
    if (removed) {
      logfile::info("Intermediate TIFF deleted: " + path_text(ctx.file_to_open));
    } else {
      logfile::info(std::string("Intermediate TIFF not deleted now (cleaned at next start): ") +
                    fs::filesystem_error("cannot remove", ctx.file_to_open, rm).what());
    }
  }
  (void)run_script(app, scripts::set_marquee_tool_on_open());
  if (auto* s = shell::current()) s->set_main_button("Cancel", do_cancel);

  if (stop_at_cancel_point(1)) return StageResult::Stopped;

  if (run_script(app, scripts::check_mode()).text().find("RGB") == std::string::npos) {
    show_info_box("Error", NOT_RGB_MESSAGE);
    (void)run_script(app, scripts::close_run_document("close_non_rgb"));
    return orderly_stop("not RGB");
  }

  const ScriptValue history = run_script(app, scripts::check_history());
  long long history_states = 4;
  try {
    history_states = detail::history_states(history);
  } catch (...) {
    logfile::warning("Could not check history states: " + error_text(std::current_exception()));
  }
  if (history_states < 4) {
    show_info_box("Error",
                  "Photoshop history states must be at least 4.\nPreferences > Performance > "
                  "History States");
    (void)run_script(app, scripts::close_run_document("close_low_history"));
    return orderly_stop("history states < 4");
  }

  std::string profile_name;
  try {
    const ScriptValue profile = run_script(app, scripts::read_profile());
    if (!profile.is_none() && !profile.is_text()) {
      throw Error("the profile name is not text: " + profile.text());
    }
    profile_name = trim(profile.text());
  } catch (...) {
    logfile::warning("Could not read profile: " + error_text(std::current_exception()));
    profile_name.clear();
  }

  if (!header.icc_name.empty() && !profile_name.empty() &&
      !detail::same_after_case_folding(header.icc_name, profile_name)) {
    logfile::warning("Profile converted on open: file=" + header.icc_name +
                     " document=" + profile_name);
    log_warning("WARNING: Photoshop converted this file from " + header.icc_name + " to " +
                profile_name +
                " when opening it. Pixel values are no longer raw. Set Edit > Color Settings > "
                "RGB to \"Preserve Embedded Profiles\", then process again.");
    try {
      (void)run_script(app, scripts::close_run_document("close_converted"));
    } catch (const RunError&) {
    }
    return orderly_stop("profile converted on open", LinkLine::Leave);
  }

  (void)run_script(app, scripts::remove_profile());
  log(profile_name.empty() ? std::string("No profile attached")
                           : "Profile removed: " + profile_name);
  log(ctx.is_from_raw ? "Working in linear device RGB" : "Native device RGB");
  log("Working space: see Edit > Color Settings");

  if (state.linear_scan) {
    (void)run_script(app, scripts::linear_gamma());
    log("Linear scan: gamma 2.2 applied");
  }

  try {
    (void)run_script(app, scripts::disable_dialogs());
  } catch (const RunError& e) {
    logfile::warning(std::string("Could not disable dialogs: ") + e.what());
  }
  return StageResult::Continue;
}

}  // namespace vireola::conversion::stages
