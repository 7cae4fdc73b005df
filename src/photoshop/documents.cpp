#include "photoshop/documents.h"

#include <charconv>
#include <cmath>
#include <exception>
#include <string_view>
#include <vector>

#include "core/app_state.h"
#include "core/console.h"
#include "core/errors.h"
#include "core/log_file.h"
#include "core/shell.h"
#include "core/ui_call.h"
#include "photoshop/bridge.h"
#include "photoshop/script.h"

namespace vireola::photoshop {
namespace {

constexpr const char* CLOSE_DOC_TAIL =
    ";for(var i=0;i<app.documents.length;i++){if(app.documents[i].id==id){"
    "app.documents[i].close(SaveOptions.DONOTSAVECHANGES);break;}}";

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  return s;
}

// A false result (none, empty text, false, zero) reads as no documents.
std::string result_text(const ScriptValue& result) {
  if (result.is_none()) return {};
  if (result.is_bool() && !std::get<bool>(result.storage())) return {};
  if (result.is_number() && std::get<double>(result.storage()) == 0) return {};
  return result.text();
}

// One piece of the id list as a finite decimal number.
double read_number(std::string_view piece) {
  const auto fail = [&] { throw Error("not a document id: '" + std::string(piece) + "'"); };
  std::string_view s = trim(piece);
  std::string_view body = s;
  if (!body.empty() && body.front() == '+') body.remove_prefix(1);
  // from_chars reads the sign "-" itself but no "+"; one sign at most.
  if (body.empty() || body.front() == '+' || (body.front() == '-' && s.front() == '+')) fail();
  double value = 0;
  auto [end, ec] =
      std::from_chars(body.data(), body.data() + body.size(), value, std::chars_format::general);
  if (end != body.data() + body.size()) fail();
  if (ec == std::errc::result_out_of_range) {
    // Below the smallest double it is zero; above the largest it has no integer form.
    const auto e = body.find_first_of("eE");
    if (e == std::string_view::npos || e + 1 >= body.size() || body[e + 1] != '-') fail();
    value = 0;
  } else if (ec != std::errc()) {
    fail();
  }
  if (!std::isfinite(value)) fail();
  return value;
}

}  // namespace

std::set<std::int64_t> read_open_doc_ids(const ScriptValue& result) {
  const std::string text = result_text(result);
  std::set<std::int64_t> ids;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t comma = text.find(',', start);
    if (comma == std::string::npos) comma = text.size();
    std::string_view piece(text.data() + start, comma - start);
    if (!trim(piece).empty()) {
      const double value = std::trunc(read_number(piece));
      // 2^63: an id beyond int64 can equal no recorded id.
      constexpr double LIMIT = 9223372036854775808.0;
      if (value >= -LIMIT && value < LIMIT) ids.insert(static_cast<std::int64_t>(value));
    }
    start = comma + 1;
  }
  return ids;
}

bool prune_open_vireola_ids(const std::set<std::int64_t>& open_ids) {
  return app_state()._open_vireola_ids.retain_only(open_ids);
}

bool check_cancel() {
  AppState& state = app_state();
  if (!state.is_cancel_requested()) return false;
  try {
    ApplicationPtr app = dispatch();
    if (state._vireola_doc_id) run_jsx(app, _close_vireola_doc_jsx(), "cancel_close");
    if (state.palettes_hidden) {
      run_jsx(app, TOGGLE_PALETTES_JSX, "cancel_restore_palettes");
      state.palettes_hidden = false;
    }
  } catch (...) {
    // The user asked to stop; a Photoshop that cannot tidy up must not turn that into a crash.
  }
  log("Cancelled by user");
  log_about_link();
  return true;
}

bool _vireola_doc_open(const ApplicationPtr& app) {
  bool any_left = true;
  try {
    const ScriptValue result = run_jsx(app, OPEN_DOC_IDS_JSX, "open_doc_ids");
    any_left = prune_open_vireola_ids(read_open_doc_ids(result));
  } catch (...) {
    logfile::warning("Open documents not read: " + error_text(std::current_exception()));
    return true;
  }
  if (any_left) return true;

  // Each hide looks the shell up when it runs: the window may be gone by then.
  for (auto hide : {&shell::Shell::hide_sat_mask_btn, &shell::Shell::hide_local_contrast_btn,
                    &shell::Shell::hide_export_btn}) {
    ui_detail::post([hide] {
      if (auto* s = shell::current()) (s->*hide)();
    });
  }
  return false;
}

std::string close_doc_jsx(std::optional<std::int64_t> doc_id) {
  if (!doc_id) return "throw new Error(\"no document id recorded\");";
  return "var id=" + js_number(*doc_id) + CLOSE_DOC_TAIL;
}

std::string _close_vireola_doc_jsx() { return close_doc_jsx(app_state()._vireola_doc_id); }

}  // namespace vireola::photoshop
