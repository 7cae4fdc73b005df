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
  // Each call returns once the change is on screen; after the window is gone it does nothing.
  virtual void write_line(const std::string& text, bool warning) = 0;
  // Replaces the last written line when last_was_progress() holds (the previous console call
  // was a progress line), else appends.
  virtual void write_progress(const std::string& text) = 0;
  // Removes the old link line and writes it again as the last line.
  virtual void write_about_link() = 0;
};

// Installs (or with nullptr removes) the sink. The caller keeps ownership and keeps the sink
// alive for as long as any thread may still write.
void set_console_sink(ConsoleSink* sink);

// Whether the last console line written was a progress line; the link line leaves it as it
// is. Any thread.
bool last_was_progress();

void log(std::string_view msg);
void log_warning(std::string_view msg);
void log_progress(long long percent);
void log_about_link();

namespace console_detail {
void set_last_was_progress(bool value);  // reset_app_state uses it
}  // namespace console_detail

}  // namespace vireola
