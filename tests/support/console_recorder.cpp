/*
 * Keeps console calls in one list, in order of arrival, and derives two views from it. The writers
 * append under the mutex. texts() and screen() work on the copy that calls() returns, so they hold
 * no lock while building their result.
 */
#include "support/console_recorder.h"

#include <algorithm>

#include "core/app_state.h"

namespace vireola::testing {

void ConsoleRecorder::write_line(const std::string& text, bool warning) {
  std::lock_guard lock(mutex_);
  calls_.push_back({warning ? Kind::Warning : Kind::Line, text, false});
}

void ConsoleRecorder::write_progress(const std::string& text) {
  // The flag still tells whether the call before this one was a progress line.
  const bool replaces = last_was_progress();
  std::lock_guard lock(mutex_);
  calls_.push_back({Kind::Progress, text, replaces});
}

void ConsoleRecorder::write_about_link() {
  std::lock_guard lock(mutex_);
  calls_.push_back({Kind::Link, {}, false});
}

std::vector<ConsoleRecorder::Call> ConsoleRecorder::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

std::vector<std::string> ConsoleRecorder::texts() const {
  std::vector<std::string> out;
  // calls() locks the non-recursive mutex itself, so holding it here as well would deadlock.
  for (const Call& c : calls()) {
    switch (c.kind) {
      case Kind::Line:
      case Kind::Progress:
        out.push_back(c.text);
        break;
      case Kind::Warning:
        out.push_back("WARNING " + c.text);
        break;
      case Kind::Link:
        out.push_back(LINK);
        break;
    }
  }
  return out;
}

std::vector<std::string> ConsoleRecorder::screen() const {
  std::vector<std::string> lines;
  auto append = [&](const std::string& text) {
    std::size_t start = 0;
    for (;;) {
      const std::size_t end = text.find('\n', start);
      // Without a further break, end is npos and substr clips the count to the rest. The text
      // "a\n" gives "a" and an empty line.
      lines.push_back(text.substr(start, end - start));
      if (end == std::string::npos) break;
      start = end + 1;
    }
  };
  for (const Call& c : calls()) {
    if (c.kind == Kind::Link) {
      auto old = std::find(lines.begin(), lines.end(), LINK);
      if (old != lines.end()) lines.erase(old);
      lines.emplace_back();
      lines.emplace_back(LINK);
      continue;
    }
    // Only one line is dropped, so the earlier lines of a multi-line progress text stay.
    if (c.kind == Kind::Progress && c.replaces && !lines.empty()) lines.pop_back();
    append(c.text);
  }
  return lines;
}

void ConsoleRecorder::clear() {
  std::lock_guard lock(mutex_);
  calls_.clear();
}

}  // namespace vireola::testing
