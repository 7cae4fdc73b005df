// Windows command-line quoting: each argument must come back unchanged from the C runtime's
// splitting rules (backslashes are literal unless they precede a quote).

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/command_line.h"

namespace vireola::platform {
namespace {

struct QuoteCase {
  const char* arg;
  const char* quoted;
};

TEST(WindowsQuoting, QuotesOnlyWhatNeedsItAndEscapesQuotesAndTheirBackslashes) {
  const std::vector<QuoteCase> cases{
      {"plain", "plain"},
      {"", "\"\""},
      {"C:\\dir\\file.dng", "C:\\dir\\file.dng"},  // backslashes alone stay literal
      {"with space", "\"with space\""},
      {"tab\there", "\"tab\there\""},
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {"C:\\dir with space\\", "\"C:\\dir with space\\\\\""},  // trailing backslash doubled
      {"a\\\\\"b", "\"a\\\\\\\\\\\"b\""},                        // two backslashes, a quote
      {"a\\b c", "\"a\\b c\""},
      {"\"", "\"\\\"\""},
  };
  for (const QuoteCase& c : cases) {
    EXPECT_EQ(quote_windows_arg(std::string(c.arg)), c.quoted) << c.arg;
  }
}

TEST(WindowsQuoting, CommandLineJoinsTheQuotedArgumentsWithBlanks) {
  const std::vector<std::wstring> argv{L"C:\\Program Files\\dcraw.exe", L"-4", L"", L"x y\\"};
  EXPECT_EQ(windows_command_line(argv),
            L"\"C:\\Program Files\\dcraw.exe\" -4 \"\" \"x y\\\\\"");
}

}  // namespace
}  // namespace vireola::platform
