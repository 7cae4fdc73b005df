// run_jsx, verify_layer_exists and check_photoshop_available against a fake application.

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>

#include "core/errors.h"
#include "fake_application.h"
#include "photoshop/bridge.h"
#include "test_support.h"

namespace vireola::photoshop {
namespace {

using testing::answer;
using testing::BridgeTest;
using testing::fail_with;
using testing::FakeApplication;

// Checks how script calls to Photoshop turn into results or errors, using a fake application that
// records each script and answers or throws as told. A failure inside run_jsx comes out as a
// RunError whose message is either this fixed scratch-disk text or the name of the step, with the
// original exception attached as cause. verify_layer_exists builds on run_jsx and adds its own
// error for an unexpected answer. The availability check works differently: it logs the failure
// and returns null. The escaped bytes are the UTF-8 form of a dash.
const std::string SCRATCH = "Photoshop scratch disk full \xE2\x80\x94 please restart Photoshop";

// The error run_jsx raised, with its cause.
RunError run_failure(const ApplicationPtr& app, const std::string& step) {
  // Only RunError is caught, so an exception that leaves run_jsx unwrapped still fails the test.
  // The copy returned keeps the cause for the caller to inspect.
  try {
    run_jsx(app, "x;", step);
  } catch (const RunError& e) {
    return e;
  }
  throw std::logic_error("run_jsx did not fail");
}

// Blanks and line ends are not trimmed, and an empty string stays distinct from no value, which
// the comparison can tell apart.
TEST(RunJsx, GivesTheResultUnchanged) {
  const ScriptValue results[] = {ScriptValue("  EXISTS \n"), ScriptValue(""), ScriptValue(),
                                 ScriptValue(239.5), ScriptValue(true)};
  for (const auto& r : results) {
    auto app = std::make_shared<FakeApplication>(answer(r));
    EXPECT_EQ(run_jsx(app, "app.version;", "ps_version"), r);
    EXPECT_EQ(app->scripts, std::vector<std::string>{"app.version;"});
  }
}

// The match ignores case and looks for parts of words: "disk", "scratch" and "satur". So
// "oversaturated" counts as a full scratch disk, while "dis k, scr atch, sat ur" breaks all three
// and gives the step message.
TEST(RunJsx, ThreeWordTestOnTheFailureText) {
  struct Case {
    const char* description;
    bool scratch;
  };
  const Case cases[] = {
      {"Adobe Photoshop: Could not complete because the scratch disks are full.", true},
      {"Not enough room on the DISK", true},
      {"Disk", true},
      {"image is oversaturated", true},  // inside a longer word
      {"SATURATION layer missing", true},
      {"Scratch", true},
      {"Error 8800: General Photoshop error occurred.", false},
      {"Error 1302: No such element", false},
      {"dis k, scr atch, sat ur", false},
      {"", false},
  };
  for (const auto& c : cases) {
    auto app =
        std::make_shared<FakeApplication>(fail_with(HRESULT_DISP_E_EXCEPTION, c.description));
    const RunError e = run_failure(app, "open_doc_ids");
    EXPECT_EQ(e.what(), c.scratch ? SCRATCH : std::string("Step failed: open_doc_ids"))
        << c.description;
  }
}

// "disk quota" arrives in a plain runtime_error, which has no separate description, and still
// leads to the scratch text.
TEST(RunJsx, TheTestSeesTheWholeFailureTextNotOnlyTheDescription) {
  // A failure that is no COM error: its text is all there is.
  auto app = std::make_shared<FakeApplication>([](const std::string&) -> ScriptValue {
    throw std::runtime_error("write failed: disk quota");
  });
  EXPECT_EQ(run_failure(app, "lc_export").what(), SCRATCH);
  EXPECT_EQ(detail::run_error_message("HRESULT 0x80020009: x", "s"), "Step failed: s");
}

// The cause is checked twice: rethrown directly to read its code, and through error_chain, where
// the RunError comes first and the COM error second, linked as a cause.
TEST(RunJsx, AttachesTheComFailureAsCause) {
  auto app = std::make_shared<FakeApplication>(
      fail_with(HRESULT_RPC_S_SERVER_UNAVAILABLE, "The RPC server is unavailable."));
  const RunError e = run_failure(app, "create_T2");
  EXPECT_STREQ(e.what(), "Step failed: create_T2");
  ASSERT_TRUE(e.cause());
  try {
    std::rethrow_exception(e.cause());
  } catch (const ComError& com) {
    EXPECT_EQ(com.hresult(), HRESULT_RPC_S_SERVER_UNAVAILABLE);
  }
  const auto chain = error_chain(std::make_exception_ptr(e));
  ASSERT_EQ(chain.size(), 2u);
  EXPECT_EQ(chain[1].kind, "ComError");
  EXPECT_EQ(chain[1].via, ErrorLink::Via::Cause);
}

// A null application is reported like a failed script, with a cause, so callers need just one kind
// of handler.
TEST(RunJsx, UnusableApplicationGivesStepFailed) {
  const RunError e = run_failure(nullptr, "open_doc_ids");
  EXPECT_STREQ(e.what(), "Step failed: open_doc_ids");
  EXPECT_TRUE(e.cause());
}

// Memory exhaustion is wrapped too and does not escape as itself; rethrowing the cause gives back
// the original type.
TEST(RunJsx, OutOfMemoryIsKeptAsTheCause) {
  auto app = std::make_shared<FakeApplication>(
      [](const std::string&) -> ScriptValue { throw std::bad_alloc(); });
  const RunError e = run_failure(app, "flatten");
  EXPECT_STREQ(e.what(), "Step failed: flatten");
  EXPECT_THROW(std::rethrow_exception(e.cause()), std::bad_alloc);
}

// The script catches its own error inside Photoshop and answers with a word, so a missing layer
// comes back as a result and not as a COM failure.
TEST(VerifyLayerExists, SendsOneScriptAndReturnsTrue) {
  auto app = std::make_shared<FakeApplication>(answer("EXISTS"));
  EXPECT_TRUE(verify_layer_exists(app, "WHITE BALANCE"));
  EXPECT_EQ(app->scripts,
            std::vector<std::string>{"try{app.activeDocument.artLayers.getByName(\"WHITE "
                                     "BALANCE\");\"EXISTS\"}catch(e){\"NOT_FOUND\"}"});
}

// The answer must be exactly the string "EXISTS": a trailing blank, lower case, a number or true
// are all refused. There is no cause, because the script itself ran without failing.
TEST(VerifyLayerExists, AnyOtherAnswerIsLayerNotFoundWithoutCause) {
  const ScriptValue answers[] = {ScriptValue("NOT_FOUND"), ScriptValue(),         ScriptValue(""),
                                 ScriptValue("EXISTS "),   ScriptValue("exists"), ScriptValue(1.0),
                                 ScriptValue(true)};
  for (const auto& a : answers) {
    auto app = std::make_shared<FakeApplication>(answer(a));
    try {
      verify_layer_exists(app, "LOG DENSITY %");
      ADD_FAILURE() << "accepted " << a.text();
    } catch (const RunError& e) {
      EXPECT_STREQ(e.what(), "Layer 'LOG DENSITY %' not found");
      EXPECT_FALSE(e.cause());
      EXPECT_FALSE(e.context());
    }
  }
}

// The step name is "verify_" followed by the layer name, so the message still says which layer was
// being looked for.
TEST(VerifyLayerExists, ScriptFailureKeepsTheLayerNameInTheStepName) {
  auto app = std::make_shared<FakeApplication>(fail_with(HRESULT_DISP_E_EXCEPTION, "Error 21"));
  try {
    verify_layer_exists(app, "WHITE BALANCE");
    FAIL();
  } catch (const RunError& e) {
    EXPECT_STREQ(e.what(), "Step failed: verify_WHITE BALANCE");
  }
}

// Each quote in the name gets a backslash, so the whole text stays inside the string literal
// passed to getByName and the close() call in it is not run as code.
TEST(VerifyLayerExists, NameWithQuotesCannotBreakOutOfTheScript) {
  auto app = std::make_shared<FakeApplication>(answer("NOT_FOUND"));
  EXPECT_THROW(verify_layer_exists(app, "x\");app.documents[0].close();(\""), RunError);
  EXPECT_EQ(app->scripts.at(0),
            "try{app.activeDocument.artLayers.getByName(\"x\\\");app.documents[0].close();"
            "(\\\"\");\"EXISTS\"}catch(e){\"NOT_FOUND\"}");
}

// Uses the bridge fixture, since these tests read the log and console and install a factory that
// has to be cleared afterwards.
class CheckPhotoshopAvailable : public BridgeTest {};

// Reading the version once is the whole probe: no script is sent, and success leaves no log
// record.
TEST_F(CheckPhotoshopAvailable, ProbesVersionAndReturnsTheObject) {
  auto app = std::make_shared<FakeApplication>();
  set_factory([app] { return app; });
  EXPECT_EQ(check_photoshop_available(), app);
  EXPECT_EQ(app->version_calls, 1);
  EXPECT_TRUE(app->scripts.empty());
  EXPECT_TRUE(records().empty());
}

// The exception from the factory is caught and logged once. The console stays empty, so telling
// the user is up to the caller.
TEST_F(CheckPhotoshopAvailable, AbsentPhotoshopGivesNoneAndOneErrorRecord) {
  set_factory([]() -> ApplicationPtr {
    throw ComError(HRESULT_REGDB_E_CLASSNOTREG, "Class not registered");
  });
  EXPECT_EQ(check_photoshop_available(), nullptr);
  EXPECT_EQ(records(), std::vector<std::string>{
                           "ERROR - Photoshop not available: HRESULT 0x80040154: Class not "
                           "registered"});
  EXPECT_TRUE(console_.texts().empty());
}

// Creating the object succeeds here and only the version call fails, which shows why the probe is
// needed: a dead object is not handed out.
TEST_F(CheckPhotoshopAvailable, ObjectThatDoesNotAnswerGivesNone) {
  auto app = std::make_shared<FakeApplication>();
  app->version_failure = std::make_exception_ptr(
      ComError(HRESULT_RPC_E_DISCONNECTED, "The object invoked has disconnected"));
  set_factory([app] { return app; });
  EXPECT_EQ(check_photoshop_available(), nullptr);
  EXPECT_EQ(records(), std::vector<std::string>{
                           "ERROR - Photoshop not available: HRESULT 0x80010108: The object "
                           "invoked has disconnected"});
  EXPECT_TRUE(console_.texts().empty());
}

}  // namespace
}  // namespace vireola::photoshop
