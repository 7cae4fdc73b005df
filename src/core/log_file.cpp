/*
 * Keeps one open log file behind a mutex and appends time-stamped records to it. `configure` swaps
 * the file in, `write` formats and flushes a record, and `close` returns to the state where
 * records are dropped. The handle and its path change together under the lock, so `current_path`
 * matches the file in use.
 */
#include "core/log_file.h"

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <string>
#include <system_error>

#include "core/path_text.h"

namespace vireola::logfile {
namespace {

struct Writer {
  std::mutex mutex;
  std::FILE* file = nullptr;
  std::filesystem::path path;
};

Writer& writer() {
  static Writer w;
  return w;
}

const char* level_name(Level level) {
  switch (level) {
    case Level::Debug:
      return "DEBUG";
    case Level::Info:
      return "INFO";
    case Level::Warning:
      return "WARNING";
    case Level::Error:
      return "ERROR";
  }
  return "INFO";
}

}  // namespace

void configure(const std::filesystem::path& file, OpenMode mode) {
  const bool append = mode == OpenMode::Append;
#ifdef _WIN32
  // Binary mode keeps line ends as a single '\n', and the wide call accepts names outside the ANSI
  // code page.
  std::FILE* f = _wfopen(file.c_str(), append ? L"ab" : L"wb");
#else
  std::FILE* f = std::fopen(file.c_str(), append ? "ab" : "wb");
#endif
  // Checked before the current writer is touched, so a failed open leaves logging as it was.
  if (!f) {
    throw std::system_error(errno, std::generic_category(),
                            "cannot open log file " + path_text(file));
  }
  auto& w = writer();
  std::lock_guard lock(w.mutex);
  if (w.file) std::fclose(w.file);
  w.file = f;
  w.path = file;
}

void close() {
  auto& w = writer();
  std::lock_guard lock(w.mutex);
  if (w.file) std::fclose(w.file);
  w.file = nullptr;
  w.path.clear();
}

std::filesystem::path current_path() {
  auto& w = writer();
  std::lock_guard lock(w.mutex);
  return w.path;
}

std::string format_record(std::time_t local_time, Level level, std::string_view message) {
  std::tm tm{};
#ifdef _WIN32
  // The Windows function takes its arguments in the opposite order to the POSIX one.
  localtime_s(&tm, &local_time);
#else
  localtime_r(&local_time, &tm);
#endif
  // A four-digit year gives 19 characters and the terminator, which fit easily.
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &tm);
  std::string out = stamp;
  out += " - ";
  out += level_name(level);
  out += " - ";
  out += message;
  return out;
}

void write(Level level, std::string_view message) {
  // Relies on the order of the Level values: Debug is the one below Info.
  if (level < Level::Info) return;
  // Formatted before the lock is taken to keep it short, so records from two threads may land
  // slightly out of time order.
  std::string record = format_record(std::time(nullptr), level, message);
  record += '\n';
  auto& w = writer();
  std::lock_guard lock(w.mutex);
  if (!w.file) return;
  std::fwrite(record.data(), 1, record.size(), w.file);
  // Each record is flushed so that a crash or a kill keeps everything written so far.
  std::fflush(w.file);
}

}  // namespace vireola::logfile
