#include "support/log_capture.h"

#include <regex>

#include "core/log_file.h"
#include "support/scratch_dir.h"

namespace vireola::testing {

LogCapture::LogCapture(std::filesystem::path file) : file_(std::move(file)) {
  logfile::configure(file_);
}

LogCapture::~LogCapture() { logfile::close(); }

// Every record is flushed as it is written, so the file can be read while it stays open.
std::string LogCapture::text() const { return read_file(file_); }

std::vector<std::string> LogCapture::records() const { return log_records(text()); }

bool LogCapture::has(std::string_view piece) const {
  return text().find(piece) != std::string::npos;
}

std::vector<std::string> log_records(const std::string& log_text) {
  // A record starts with its stamp "YYYY-MM-DD HH:MM:SS - " at the start of a line.
  static const std::regex stamp(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d - )");
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < log_text.size()) {
    std::size_t end = log_text.find('\n', start);
    if (end == std::string::npos) end = log_text.size();
    const std::string line = log_text.substr(start, end - start);
    std::smatch m;
    if (std::regex_search(line, m, stamp)) {
      out.push_back(line.substr(static_cast<std::size_t>(m.length(0))));
    } else if (!out.empty()) {
      out.back() += "\n" + line;
    } else {
      out.push_back(line);
    }
    start = end + 1;
  }
  return out;
}

}  // namespace vireola::testing
