#pragma once
// A console sink that records every call, from any thread, for tests to read back.

#include <mutex>
#include <string>
#include <vector>

#include "core/console.h"

namespace vireola::testing {

class ConsoleRecorder : public ConsoleSink {
 public:
  enum class Kind { Line, Warning, Progress, Link };
  struct Call {
    Kind kind = Kind::Line;
    std::string text;       // empty for the link line
    bool replaces = false;  // a progress line that replaces the line before it
  };

  void write_line(const std::string& text, bool warning) override;
  void write_progress(const std::string& text) override;
  void write_about_link() override;

  std::vector<Call> calls() const;
  // One text per call: a line as written, a warning as "WARNING " + text, a progress line as
  // written, the link line as LINK.
  std::vector<std::string> texts() const;
  // The console as the main window shows it after these calls: texts split at their line
  // breaks, a replacing progress line in place of the last line, the link line (after an
  // empty line) moved to the end.
  std::vector<std::string> screen() const;
  void clear();

  static constexpr const char* LINK = "<link>";

 private:
  mutable std::mutex mutex_;
  std::vector<Call> calls_;
};

}  // namespace vireola::testing
