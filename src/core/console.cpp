/*
 * Sends each message to the installed sink, if there is one, and then to the log file. A shared
 * flag remembers whether the last line was progress, which lets a sink overwrite it.
 */
#include "core/console.h"

#include <atomic>

#include "core/log_file.h"

namespace vireola {
namespace {
std::atomic<ConsoleSink*> g_sink{nullptr};
std::atomic<bool> g_last_was_progress{false};
}  // namespace

bool last_was_progress() { return g_last_was_progress.load(); }

namespace console_detail {
void set_last_was_progress(bool value) { g_last_was_progress = value; }
}  // namespace console_detail

void set_console_sink(ConsoleSink* sink) { g_sink.store(sink); }

void log(std::string_view msg) {
  std::string text(msg);
  if (auto* sink = g_sink.load()) sink->write_line(text, false);
  g_last_was_progress = false;
  logfile::info(text);
}

void log_warning(std::string_view msg) {
  std::string text(msg);
  if (auto* sink = g_sink.load()) sink->write_line(text, true);
  g_last_was_progress = false;
  logfile::warning(text);
}

// Raises the flag only after the sink has run, since the sink reads it to choose between replacing
// and appending: after a plain line, 5% is appended, then 6% replaces it.
void log_progress(long long percent) {
  std::string text = "Progress: " + std::to_string(percent) + "%";
  if (auto* sink = g_sink.load()) sink->write_progress(text);
  g_last_was_progress = true;
  logfile::info(text);
}

void log_about_link() {
  if (auto* sink = g_sink.load()) sink->write_about_link();
}

}  // namespace vireola
