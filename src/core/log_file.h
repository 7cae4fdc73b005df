#pragma once
// The process-wide log file: one record per line,
// "%Y-%m-%d %H:%M:%S - LEVEL - message". Records below the information level are discarded.
// Safe to call from any thread; before a writer is configured records are dropped.

#include <ctime>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>

namespace vireola::logfile {

enum class Level { Debug, Info, Warning, Error };

enum class OpenMode { Append, Empty };

// Opens `file` for appending, or emptied first (the folder must exist), and makes it the log's
// only writer, replacing any earlier one. Throws std::system_error when the file cannot be
// opened; the earlier writer then stays.
void configure(const std::filesystem::path& file, OpenMode mode = OpenMode::Append);

// Closes the current writer, if any (flushes it).
void close();

// Path of the current writer, empty when none is configured.
std::filesystem::path current_path();

void write(Level level, std::string_view message);
inline void debug(std::string_view m) { write(Level::Debug, m); }
inline void info(std::string_view m) { write(Level::Info, m); }
inline void warning(std::string_view m) { write(Level::Warning, m); }
inline void error(std::string_view m) { write(Level::Error, m); }

// One record's text (without the trailing line break), for the given local time.
std::string format_record(std::time_t local_time, Level level, std::string_view message);

}  // namespace vireola::logfile
