/*
 * Checks the log file from a single record's layout to a whole session: configure() opens a file,
 * the level functions append to it, and close() ends the session, after which records are dropped.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <regex>

#include "core/log_file.h"
#include "support/scratch_dir.h"

namespace vireola::logfile {
namespace {

using vireola::testing::read_file;
using vireola::testing::ScratchDir;

TEST(LogRecord, FormatIsTimeLevelMessage) {
  std::tm tm{};
  // tm_year counts from 1900 and tm_mon from 0, so these fields mean January 2026.
  tm.tm_year = 2026 - 1900;
  tm.tm_mon = 0;
  tm.tm_mday = 2;
  tm.tm_hour = 3;
  tm.tm_min = 4;
  tm.tm_sec = 5;
  // Minus one lets mktime decide about daylight saving, so 03:04:05 local time survives the round
  // trip in the machine's own zone.
  tm.tm_isdst = -1;
  std::time_t t = std::mktime(&tm);
  EXPECT_EQ(format_record(t, Level::Info, "Vireola 1.0"),
            "2026-01-02 03:04:05 - INFO - Vireola 1.0");
  EXPECT_EQ(format_record(t, Level::Warning, "w"), "2026-01-02 03:04:05 - WARNING - w");
  EXPECT_EQ(format_record(t, Level::Error, "CRASH: a\nb"),
            "2026-01-02 03:04:05 - ERROR - CRASH: a\nb");
}

TEST(LogFile, AppendsKeepsOldRecordsAndDropsDebug) {
  ScratchDir dir;
  std::filesystem::path file = dir.file("vireola_debug.log");
  { std::ofstream(file) << "old record\n"; }

  configure(file);
  EXPECT_EQ(current_path(), file);
  info("first");
  debug("hidden");
  warning("second");
  close();
  info("after close is dropped");
  EXPECT_TRUE(current_path().empty());

  std::string text = read_file(file);
  std::regex expected(
      "old record\n"
      "\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d - INFO - first\n"
      "\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d - WARNING - second\n");
  EXPECT_TRUE(std::regex_match(text, expected)) << text;
}

TEST(LogFile, UnopenableFileThrows) {
  ScratchDir dir;
  // The folder "no" was never created, so the file can't be opened.
  EXPECT_THROW(configure(dir.path() / "no" / "x.log"), std::system_error);
}

}  // namespace
}  // namespace vireola::logfile
