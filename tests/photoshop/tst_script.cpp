// The escaping helper: ordinary values come out as written by hand, and whatever a value holds,
// a JavaScript engine reads the literal back as exactly that value.

#include <gtest/gtest.h>

#include <QJSEngine>
#include <QJSValue>
#include <QString>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "photoshop/script.h"

namespace vireola::photoshop {
namespace {

// Checks the helpers that turn C++ values into JavaScript source text. Tables of value and
// expected literal pin the exact output of js_string, js_path and js_number, and a real QJSEngine
// then evaluates generated literals to show that they read back as the same value. The helpers
// treat bad input differently: js_string replaces invalid UTF-8 bytes, while js_path and js_number
// throw std::invalid_argument.
struct Case {
  const char* value;
  const char* literal;
};

TEST(JsString, OrdinaryValuesComeOutAsWritten) {
  // Only the surrounding quotes are added: slashes, percent signs and valid non-ASCII letters pass
  // through unescaped.
  const Case cases[] = {
      {"T0", "\"T0\""},
      {"WHITE BALANCE", "\"WHITE BALANCE\""},
      {"RED/GREEN LUMINANCE", "\"RED/GREEN LUMINANCE\""},
      {"LOG DENSITY %", "\"LOG DENSITY %\""},
      {"Local contrast %", "\"Local contrast %\""},
      {"", "\"\""},
      {"négatif 7 – Kodak", "\"négatif 7 – Kodak\""},
  };
  for (const auto& c : cases) EXPECT_EQ(js_string(c.value), c.literal) << c.value;
}

TEST(JsString, EscapesWhatCouldEndTheLiteral) {
  // Some inputs are split into two C++ literals because a hex escape takes in every hex digit that
  // follows: "\x01b" would be the single character 0x1B. Each invalid byte gives its own
  // replacement, so a three-byte encoded surrogate becomes three.
  const Case cases[] = {
      {"a\"b", R"("a\"b")"},
      {"a\\b", R"("a\\b")"},
      {"a\nb", R"("a\nb")"},
      {"a\rb", R"("a\rb")"},
      {"a\tb", R"("a\tb")"},
      {"a\x01"
       "b",
       R"("a\u0001b")"},
      {"a\xE2\x80\xA8"
       "b",
       R"("a\u2028b")"},
      {"a\xE2\x80\xA9"
       "b",
       R"("a\u2029b")"},
      {"\xFF", R"("\ufffd")"},
      {"\xC3", R"("\ufffd")"},                      // a cut-off sequence
      {"\xED\xA0\x80", R"("\ufffd\ufffd\ufffd")"},  // an encoded surrogate is no UTF-8
      {"\xED\xBF\xBF", R"("\ufffd\ufffd\ufffd")"},  // nor is the last one, U+DFFF
      {"\xED\x9F\xBF", "\"\xED\x9F\xBF\""},         // U+D7FF, just below them, is
  };
  for (const auto& c : cases) EXPECT_EQ(js_string(c.value), c.literal) << c.literal;
}

TEST(JsString, EngineReadsBackTheExactValue) {
  QJSEngine engine;
  // The value with an embedded NUL needs its length of 8 (3 + 1 + 4), as construction from a plain
  // C string would stop after "nul".
  const std::string values[] = {
      "WHITE BALANCE",
      "\");app.documents[0].close();(\"",
      "end\\",
      "a\\\"b",
      "line\nbreak\r\n",
      "sep\xE2\x80\xA8"
      "ara\xE2\x80\xA9tors",
      "*/ // <!-- -->",
      "tab\there \x7F",
      std::string("nul\0byte", 8),
      "\xF0\x9F\x8E\x9E film",
  };
  for (const auto& v : values) {
    // The trailing "; x" makes the variable the result of the evaluation. A literal that ended
    // early would give an error or another value.
    const std::string script = "var x = " + js_string(v) + "; x";
    QJSValue result = engine.evaluate(QString::fromStdString(script));
    ASSERT_FALSE(result.isError()) << script << ": " << result.toString().toStdString();
    // The size is passed explicitly so that the expected text also keeps its embedded NUL.
    EXPECT_EQ(result.toString(), QString::fromUtf8(v.data(), static_cast<qsizetype>(v.size())))
        << script;
  }
}

TEST(JsPath, ForwardSlashesInsideDoubleQuotes) {
  EXPECT_EQ(js_path("/tmp/Vireola_temp/selection_temp.tif"),
            "\"/tmp/Vireola_temp/selection_temp.tif\"");
  EXPECT_EQ(js_path("/scans/roll \"7\".tif"), R"("/scans/roll \"7\".tif")");
  EXPECT_EQ(js_path("/scans/n\xC3\xA9gatif \xF0\x9F\x8E\x9E.tif"),
            "\"/scans/n\xC3\xA9gatif \xF0\x9F\x8E\x9E.tif\"");
}

// A name that is not valid UTF-8 would reach the script as other characters, naming another
// file: it is refused.
TEST(JsPath, NamesThatAreNoTextAreRefused) {
  // In order: a stray byte, a cut-off sequence, an encoded surrogate and an overlong encoding of
  // the slash.
  for (const char* bad :
       {"/scans/\xFF.tif", "/scans/cut\xC3", "/scans/\xED\xA0\x80.tif", "/scans/\xC0\xAF.tif"}) {
    EXPECT_THROW(js_path(std::filesystem::path(bad)), std::invalid_argument) << bad;
  }
}

TEST(JsNumber, IntegersAndDecimalsInJavaScriptForm) {
  EXPECT_EQ(js_number(57), "57");
  EXPECT_EQ(js_number(-12), "-12");
  // This is 2^53 + 1, which a double cannot hold; a detour through double would print a last digit
  // of 2.
  EXPECT_EQ(js_number(std::int64_t{9007199254740993}), "9007199254740993");
  EXPECT_EQ(js_number(255u), "255");
  // The form follows JavaScript's own number formatting: plain digits up to 1e20 and down to
  // 0.000001, an exponent beyond that, and no sign on negative zero.
  const std::pair<double, const char*> cases[] = {
      {127.0, "127"},        {239.5, "239.5"},       {-0.0, "0"},
      {0.1, "0.1"},          {1e21, "1e+21"},        {1e20, "100000000000000000000"},
      {1.5e-7, "1.5e-7"},    {0.000001, "0.000001"}, {123456789.125, "123456789.125"},
      {-2.5e30, "-2.5e+30"},
  };
  for (const auto& [value, text] : cases) EXPECT_EQ(js_number(value), text) << text;
}

TEST(JsNumber, NonFiniteValuesAreRefused) {
  EXPECT_THROW(js_number(std::numeric_limits<double>::quiet_NaN()), std::invalid_argument);
  EXPECT_THROW(js_number(std::numeric_limits<double>::infinity()), std::invalid_argument);
}

TEST(JsNumber, EngineAgreesOnTheShortestForm) {
  QJSEngine engine;
  // Includes sums with rounding error, the smallest and largest positive doubles, and values on
  // both sides of the change to exponent form.
  const double values[] = {0.1 + 0.2, 1.0 / 3.0, 5e-324, 1.7976931348623157e308, 123e-20,
                           4.35,      1e-6,      1e-7,   123456789012345680000.0};
  for (double v : values) {
    const std::string text = js_number(v);
    // String() makes the engine format the number itself, so equality shows that the text is what
    // JavaScript would print.
    QJSValue back = engine.evaluate(QString::fromStdString("String(" + text + ")"));
    EXPECT_EQ(back.toString().toStdString(), text);
    // The comparison is exact on purpose: the text must give back the very same double, not a
    // close one.
    EXPECT_EQ(engine.evaluate(QString::fromStdString(text)).toNumber(), v) << text;
  }
}

}  // namespace
}  // namespace vireola::photoshop
