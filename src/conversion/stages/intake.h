#pragma once
// The first stage of a run: the run start, the guard against a processed document still open,
// the reopening of the log file, the file choice and the RAW conversion.

#include <filesystem>
#include <string>
#include <string_view>

#include "conversion/run_frame.h"

namespace vireola::conversion::stages {

StageResult run_intake(RunContext& ctx);

// The run header that starts every run's records, and how many of them the log file may hold
// before a new run empties it.
inline constexpr const char* RUN_HEADER_MARK = "NEW PROCESSING STARTED";
inline constexpr int LOG_RESET_HEADERS = 10;

namespace detail {
// Replaces the log file's writer for a new run, holding `logging_lock`: the file is emptied
// when it holds LOG_RESET_HEADERS or more run headers (counted in the whole file read as
// UTF-8), else appended to; a file that cannot be read or is no UTF-8 is appended to. A
// failure to open the new writer reaches the caller.
void reopen_log_file(const std::filesystem::path& log_file);
// The non-overlapping occurrences of the run header in `text`.
int count_run_headers(std::string_view text);
// Whether the file name's extension (from its last dot; dots that start the name do not
// count), lower-cased, is one of the RAW extensions the run converts itself.
bool counts_as_raw(const std::filesystem::path& file);
// The console line for `quality_pct`.
std::string quality_text(int quality_pct);
}  // namespace detail

}  // namespace vireola::conversion::stages
