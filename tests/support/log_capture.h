#pragma once
// The process's log file pointed at a file of the test's own, and its records read back.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace vireola::testing {

class LogCapture {
 public:
  // Makes `file` (its folder must exist) the log's writer; the destructor closes it.
  explicit LogCapture(std::filesystem::path file);
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  const std::filesystem::path& path() const { return file_; }
  // The file's whole text so far.
  std::string text() const;
  // Each record without its time stamp: "LEVEL - message".
  std::vector<std::string> records() const;
  bool has(std::string_view piece) const;

 private:
  std::filesystem::path file_;
};

// The records of a log text without their time stamps ("LEVEL - message"); a record's own
// line breaks stay inside it.
std::vector<std::string> log_records(const std::string& log_text);

}  // namespace vireola::testing
