#pragma once
// The console functions every subsystem writes through. Callable from any thread. The main
// window installs the sink that shows the lines; without one (tests, tools) only the log
// records are written.

#include <string>
#include <string_view>

namespace vireola {

class ConsoleSink {
 public:
  virtual ~ConsoleSink() = default;
  // Each call returns once the change is on screen.
  virtual void write_line(const std::string& text, bool warning) = 0;
  virtual void write_progress(const std::string& text) = 0;
  virtual void write_about_link() = 0;
};

// Installs (or with nullptr removes) the sink. The caller keeps ownership.
void set_console_sink(ConsoleSink* sink);

void log(std::string_view msg);
void log_warning(std::string_view msg);
void log_progress(long long percent);
void log_about_link();

}  // namespace vireola
