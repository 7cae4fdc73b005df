#include "conversion/stages/intake.h"

#include <algorithm>
#include <fstream>
#include <sstream>

#include "conversion/frame_scripts.h"
#include "conversion/script_call.h"
#include "core/app_state.h"
#include "core/console.h"
#include "core/errors.h"
#include "core/log_file.h"
#include "core/path_text.h"
#include "core/raw_extensions.h"
#include "core/shell.h"
#include "host/disk_monitor.h"
#include "host/input_file.h"
#include "photoshop/bridge.h"
#include "photoshop/documents.h"

namespace vireola::conversion::stages {
namespace {

namespace fs = std::filesystem;

// Whether `text` is well-formed UTF-8 (the header count reads the file as UTF-8 text).
bool is_utf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const auto b0 = static_cast<unsigned char>(text[i]);
    std::size_t n = 0;
    unsigned code = 0, min = 0;
    if (b0 < 0x80) {
      ++i;
      continue;
    } else if ((b0 & 0xE0) == 0xC0) {
      n = 2, code = b0 & 0x1Fu, min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
      n = 3, code = b0 & 0x0Fu, min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
      n = 4, code = b0 & 0x07u, min = 0x10000;
    } else {
      return false;
    }
    if (i + n > text.size()) return false;
    for (std::size_t k = 1; k < n; ++k) {
      const auto b = static_cast<unsigned char>(text[i + k]);
      if ((b & 0xC0) != 0x80) return false;
      code = (code << 6) | (b & 0x3Fu);
    }
    if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
    i += n;
  }
  return true;
}

// The open-document guard: false when a processed document of an earlier run is still open
// in Photoshop. Photoshop is asked only when such documents are recorded.
bool no_processed_document_open() {
  auto& ids = app_state()._open_vireola_ids;
  if (ids.empty()) return true;
  try {
    const photoshop::ApplicationPtr app = photoshop::check_photoshop_available();
    const photoshop::ScriptValue answer =
        app ? run_script(app, open_doc_ids_script()) : photoshop::ScriptValue();
    photoshop::prune_open_vireola_ids(photoshop::read_open_doc_ids(answer));
  } catch (...) {
    logfile::warning("Open documents not read: " + error_text(std::current_exception()));
    ids.clear();
  }
  return ids.empty();
}

void hide_finishing_buttons() {
  for (auto hide : {&shell::Shell::hide_sat_mask_btn, &shell::Shell::hide_local_contrast_btn,
                    &shell::Shell::hide_export_btn}) {
    if (auto* s = shell::current()) (s->*hide)();
  }
}

}  // namespace

namespace detail {

int count_run_headers(std::string_view text) {
  int count = 0;
  const std::string_view mark = RUN_HEADER_MARK;
  for (std::size_t at = text.find(mark); at != std::string_view::npos;
       at = text.find(mark, at + mark.size())) {
    ++count;
  }
  return count;
}

void reopen_log_file(const fs::path& log_file) {
  std::lock_guard lock(app_state().logging_lock);
  logfile::close();
  logfile::OpenMode mode = logfile::OpenMode::Append;
  std::error_code ec;
  if (fs::exists(log_file, ec)) {
    std::ifstream in(log_file, std::ios::binary);
    std::ostringstream read;
    read << in.rdbuf();
    const std::string text = std::move(read).str();
    if (in.good() || in.eof()) {
      if (is_utf8(text) && count_run_headers(text) >= LOG_RESET_HEADERS) {
        mode = logfile::OpenMode::Empty;
      }
    }
  }
  logfile::configure(log_file, mode);
}

bool counts_as_raw(const fs::path& file) {
  // Dots that open a name belong to the name (".cr2", "..cr2" have no extension).
  const std::string name = path_text(file.filename());
  const std::size_t start = name.find_first_not_of('.');
  const std::size_t dot = start == std::string::npos ? std::string::npos : name.rfind('.');
  std::string ext = dot == std::string::npos || dot < start ? "" : name.substr(dot);
  std::transform(ext.begin(), ext.end(), ext.begin(), [](char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  });
  return std::find(CONVERTED_RAW_EXTENSIONS.begin(), CONVERTED_RAW_EXTENSIONS.end(), ext) !=
         CONVERTED_RAW_EXTENSIONS.end();
}

std::string quality_text(int quality_pct) {
  return quality_pct == 25 ? "Processing 1/4-resolution analysis"
                           : "Processing full-resolution data";
}

}  // namespace detail

StageResult run_intake(RunContext& ctx) {
  AppState& state = app_state();
  state.current_step = 0;
  state.palettes_hidden = false;
  state.processing = true;

  if (!no_processed_document_open()) {
    show_info_box("Vireola", "Export or close the current document first.");
    return orderly_stop("processed document still open", LinkLine::Leave);
  }

  detail::reopen_log_file(app_paths().log_file);
  // Memory is released as soon as nothing holds it: there is nothing to reclaim here.
  log("\n" + std::string(40, '-') + "\n");
  logfile::info(std::string(60, '=') + "\n" + RUN_HEADER_MARK);
  try {
    host::_disk_mon_start();
  } catch (...) {
    logfile::warning("Disk monitor error: " + error_text(std::current_exception()));
  }
  state._temp_note_shown = false;
  log(detail::quality_text(state.quality_pct));
  report_step(1);

  ctx.source_file = host::select_file();
  if (ctx.source_file.empty()) {
    log("No file selected.");
    return orderly_stop("no file selected");
  }
  hide_finishing_buttons();
  // A file gone since the dialog fails here, for the worker to report.
  ctx.source_size_mb = static_cast<double>(fs::file_size(ctx.source_file)) / 1048576.0;
  logfile::info("File: " + path_text(ctx.source_file));
  ctx.t_global_start = std::chrono::steady_clock::now();
  ctx.is_from_raw = detail::counts_as_raw(ctx.source_file);

  if (ctx.is_from_raw) {
    log("Demosaicing RAW file...");
    const auto tiff = host::convert_raw_to_tiff(ctx.source_file);
    if (!tiff) {
      log("RAW conversion failed.");
      return orderly_stop("RAW conversion failed");
    }
    ctx.file_to_open = *tiff;
  } else {
    log("Loading TIFF file...");
    ctx.file_to_open = ctx.source_file;
  }
  return StageResult::Continue;
}

}  // namespace vireola::conversion::stages
