// The application interface's small pieces: result text forms, COM error texts, and which
// factory dispatch() uses.

#include <gtest/gtest.h>

#include "fake_application.h"
#include "photoshop/application.h"

namespace vireola::photoshop {
namespace {

// Pins down the small value types and the factory choice that the rest of the bridge builds on.
// Script results must turn into fixed text forms, so 12.0 gives "12" without a decimal point while
// strings keep their blanks and decimal comma. COM errors must carry code and description into one
// message. The last tests install factories and check which one dispatch() calls.
TEST(ScriptValue, TextForms) {
  EXPECT_EQ(ScriptValue().text(), "");
  EXPECT_EQ(ScriptValue("").text(), "");
  EXPECT_EQ(ScriptValue("  12,57 ").text(), "  12,57 ");
  EXPECT_EQ(ScriptValue(12.0).text(), "12");
  EXPECT_EQ(ScriptValue(239.5).text(), "239.5");
  EXPECT_EQ(ScriptValue(true).text(), "True");
  EXPECT_EQ(ScriptValue(false).text(), "False");
  EXPECT_TRUE(ScriptValue().is_none());
  EXPECT_NE(ScriptValue(""), ScriptValue());  // kept apart; callers that need text merge them
}

// The code is a signed 32-bit number, so 0x80020009 reads as -2147352567 in decimal. An empty
// description also drops the colon after the code.
TEST(ComError, TextHoldsHresultInHexAndTheDescription) {
  const ComError e(HRESULT_DISP_E_EXCEPTION, "Exception occurred. Adobe Photoshop: Error 8800");
  EXPECT_EQ(e.hresult(), -2147352567);
  EXPECT_STREQ(e.what(), "HRESULT 0x80020009: Exception occurred. Adobe Photoshop: Error 8800");
  EXPECT_EQ(e.description(), "Exception occurred. Adobe Photoshop: Error 8800");
  EXPECT_STREQ(e.kind(), "ComError");
  EXPECT_STREQ(ComError(HRESULT_RPC_E_DISCONNECTED, "").what(), "HRESULT 0x80010108");
}

TEST(Hresult, NamedValuesAreTheWindowsOnes) {
  EXPECT_EQ(HRESULT_RPC_S_SERVER_UNAVAILABLE, -2147023174);
  EXPECT_EQ(HRESULT_RPC_E_DISCONNECTED, -2147417848);
  EXPECT_EQ(HRESULT_RPC_S_CALL_FAILED, -2147023170);
  EXPECT_EQ(hresult_hex(HRESULT_REGDB_E_CLASSNOTREG), "0x80040154");
  // Zero shows that the hex form is padded to eight digits.
  EXPECT_EQ(hresult_hex(0), "0x00000000");
}

class DispatchTest : public ::testing::Test {
 protected:
  // Both factories outlive a test, so they are cleared here to keep a fake from reaching the next
  // one.
  void TearDown() override {
    set_factory({});
    set_default_factory({});
  }
};

TEST_F(DispatchTest, WithoutAnImplementationFailsAsWithoutPhotoshop) {
  set_default_factory({});
  try {
    dispatch();
    FAIL() << "dispatch() gave an object";
  } catch (const ComError& e) {
    EXPECT_EQ(e.hresult(), HRESULT_REGDB_E_CLASSNOTREG);
  }
}

// The objects are compared by pointer, which tells the two fakes apart although they behave alike.
// Setting an empty override uncovers the default, which was kept all along.
TEST_F(DispatchTest, OverrideWinsOverDefaultAndEmptyOverrideRestoresIt) {
  auto platform = std::make_shared<testing::FakeApplication>();
  auto fake = std::make_shared<testing::FakeApplication>();
  set_default_factory([platform] { return platform; });
  EXPECT_EQ(dispatch(), platform);
  set_factory([fake] { return fake; });
  EXPECT_EQ(dispatch(), fake);
  set_factory({});
  EXPECT_EQ(dispatch(), platform);
}

// A null pointer from a factory is turned into an error, so callers of dispatch() need not test
// for null.
TEST_F(DispatchTest, FactoryGivingNothingIsAComError) {
  set_factory([] { return ApplicationPtr(); });
  EXPECT_THROW(dispatch(), ComError);
}

}  // namespace
}  // namespace vireola::photoshop
