// The escaping helper's paths on Windows: backslashes become "/", wide names become UTF-8, and
// a name holding half of a surrogate pair, which has no UTF-8 form, is refused.

#include <gtest/gtest.h>

#include <stdexcept>

#include "photoshop/script.h"

namespace vireola::photoshop {
namespace {

TEST(JsPathOnWindows, WideNamesInForwardSlashUtf8) {
  EXPECT_EQ(js_path(L"C:\\scans\\roll 7.tif"), "\"C:/scans/roll 7.tif\"");
  EXPECT_EQ(js_path(L"D:\\n\u00e9gatif\\\U0001F39E.tif"),
            "\"D:/n\xC3\xA9gatif/\xF0\x9F\x8E\x9E.tif\"");
}

TEST(JsPathOnWindows, HalfASurrogatePairIsRefused) {
  for (const wchar_t* bad : {L"C:\\scans\\\xD800.tif", L"C:\\scans\\x\xDFFF"}) {
    EXPECT_THROW(js_path(bad), std::invalid_argument);
  }
}

}  // namespace
}  // namespace vireola::photoshop
