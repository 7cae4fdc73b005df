// The COM client against an in-process automation object registered as
// "Photoshop.Application", and the bridge on top of it: the only run of the Windows path before
// a user's.

#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "core/errors.h"
#include "core/log_file.h"
#include "fake_photoshop.h"
#include "photoshop/bridge.h"
#include "photoshop/com/com_application.h"

namespace vireola::photoshop {
namespace {

using fake_photoshop::record;

// The three escaped bytes are the UTF-8 form of the em dash, so the comparison with the message of
// a RunError is exact to the byte.
const std::string SCRATCH = "Photoshop scratch disk full \xE2\x80\x94 please restart Photoshop";

// The test program hosts the fake server in the multithreaded apartment.
class ComEnvironment : public ::testing::Environment {
 public:
  // This runs before the first test and holds for the whole run, so the main thread is in the
  // multithreaded apartment whenever a test creates or calls the fake. S_FALSE would also pass,
  // since SUCCEEDED takes any non-negative HRESULT.
  void SetUp() override { ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))); }
  void TearDown() override {
    fake_photoshop::remove_prog_id();
    CoUninitialize();
  }
};
// The variable exists only so that its initialiser runs before main, in time for the test run.
// GoogleTest owns the environment object and deletes it, so nothing here may.
const auto* const g_env = ::testing::AddGlobalTestEnvironment(new ComEnvironment);

// Each test gets a newly registered server, an empty record of calls and a log file of its own. A
// test drives the client or the bridge, then compares what the caller received with what the fake
// recorded, and TearDown checks that no object is still alive.
class ComClient : public ::testing::Test {
 protected:
  void SetUp() override {
    // Registering also resets the record, including the gone flag that "quit" leaves behind, so
    // call counts start at zero and a test may revoke or end the server without harming the next
    // one.
    fake_photoshop::register_server();
    // The test's name is part of the file name, and a file left by an interrupted run is removed
    // before logging starts, so records() finds the records of this test alone.
    log_path_ = std::filesystem::temp_directory_path() /
                ("vireola_com_" + std::string(::testing::UnitTest::GetInstance()
                                                  ->current_test_info()->name()) + ".log");
    std::filesystem::remove(log_path_);
    logfile::configure(log_path_);
  }
  // GoogleTest calls this after the test body has returned, when its local ApplicationPtr
  // variables are already destroyed. A count above zero therefore means a reference was leaked,
  // not that one is still in use.
  void TearDown() override {
    logfile::close();
    std::filesystem::remove(log_path_);
    // Every object the client was given has been released again.
    EXPECT_EQ(fake_photoshop::live_objects(), 0);
  }

  // The log file's records without their time stamps.
  std::vector<std::string> records() {
    // The log is closed first so that all records are in the file when it is read, and configured
    // again below so that the test can go on logging.
    logfile::close();
    std::ifstream in(log_path_);
    std::vector<std::string> out;
    // The first 22 characters of a line are cut off, which leaves text starting with the level,
    // such as "ERROR - ". A line shorter than that would make substr throw std::out_of_range and
    // fail the test.
    for (std::string line; std::getline(in, line);) out.push_back(line.substr(22));
    logfile::configure(log_path_);
    return out;
  }

  // check_photoshop_available gives none and leaves one error record naming the HRESULT.
  void expect_not_available(const std::string& hresult) {
    EXPECT_EQ(check_photoshop_available(), nullptr);
    const auto recs = records();
    // The size must be asserted before recs[0] is touched. A failed ASSERT leaves this helper
    // only, not the test that called it.
    ASSERT_EQ(recs.size(), 1u);
    // Searching backwards from position 0 can match nowhere but at the start, so this is a prefix
    // test. The rest of the record is left open because the system's message depends on the
    // language of Windows.
    EXPECT_EQ(recs[0].rfind("ERROR - Photoshop not available: HRESULT " + hresult + ": ", 0), 0u)
        << recs[0];
  }

  // Gives back the ComError for further checks. The function returns a value, so the ASSERT macros
  // cannot be used in it; a script that succeeds throws std::logic_error instead, which GoogleTest
  // reports as a failure of the running test.
  static ComError com_failure(const ApplicationPtr& app, const std::string& script) {
    try {
      app->do_javascript(script);
    } catch (const ComError& e) {
      return e;
    }
    throw std::logic_error("the script did not fail: " + script);
  }

  std::filesystem::path log_path_;
};

TEST_F(ComClient, VersionIsAPropertyGet) {
  auto app = com::make_application();
  EXPECT_EQ(app->version(), "26.0.0");
  // Exactly one call also means that creating the object asked the server for nothing.
  ASSERT_EQ(record().calls.size(), 1u);
  EXPECT_EQ(record().calls[0].member, L"Version");
  // Equality, not a bit test: the common combination of DISPATCH_METHOD and DISPATCH_PROPERTYGET
  // would fail here.
  EXPECT_EQ(record().calls[0].flags, DISPATCH_PROPERTYGET);
}

TEST_F(ComClient, ScriptResultsKeepTheirKind) {
  auto app = com::make_application();
  // The blanks and the line feed around the word must survive, so the client may not trim a text
  // result.
  EXPECT_EQ(app->do_javascript("text"), ScriptValue("  n\xC3\xA9gatif \xE2\x9C\x93 \n"));
  EXPECT_EQ(app->do_javascript("number"), ScriptValue(239.5));
  // Integers and doubles share one number kind: VT_I4 12 is expected as the double 12.0.
  EXPECT_EQ(app->do_javascript("integer"), ScriptValue(12.0));
  EXPECT_EQ(app->do_javascript("bool"), ScriptValue(true));
  // VT_EMPTY and VT_NULL both become the default ScriptValue, so a caller cannot tell them apart.
  EXPECT_EQ(app->do_javascript("nothing"), ScriptValue());
  EXPECT_EQ(app->do_javascript("null"), ScriptValue());
  EXPECT_EQ(app->do_javascript("currency"), ScriptValue("1.5"));
  for (const auto& call : record().calls) {
    EXPECT_EQ(call.member, L"DoJavaScript");
    EXPECT_EQ(call.flags, DISPATCH_METHOD);
  }
}

TEST_F(ComClient, ScriptTextArrivesAsUtf16) {
  auto app = com::make_application();
  // The last character before the closing quote lies outside the basic plane: its four UTF-8 bytes
  // F0 9F 8E 9E must become the surrogate pair D83C DF9E, and the echo has to turn the pair back
  // into the same four bytes.
  const std::string script = "var n=\"T\xC3\xA9st \xF0\x9F\x8E\x9E\";n;";
  EXPECT_EQ(app->do_javascript(script), ScriptValue(script));  // the fake echoes it
  ASSERT_EQ(record().scripts.size(), 1u);
  EXPECT_EQ(record().scripts[0], L"var n=\"T\u00e9st \U0001F39E\";n;");
}

TEST_F(ComClient, ResultWithoutTextFormIsATypeMismatchAndIsReleased) {
  auto app = com::make_application();
  // Type 13 is VT_UNKNOWN. The body checks the error alone; the release is left to the object
  // count in TearDown.
  const ComError e = com_failure(app, "object");
  EXPECT_EQ(e.hresult(), HRESULT_DISP_E_TYPEMISMATCH);
  EXPECT_NE(std::string(e.what()).find("VARIANT type 13"), std::string::npos) << e.what();
}

TEST_F(ComClient, OpenAndDisplayDialogs) {
  auto app = com::make_application();
  const std::filesystem::path path = L"C:\\scans\\roll 7 \u00e9t\u00e9.tif";
  app->open(path);
  app->set_display_dialogs(3);
  ASSERT_EQ(record().opened.size(), 1u);
  EXPECT_EQ(record().opened[0], L"C:\\scans\\roll 7 \u00e9t\u00e9.tif");
  EXPECT_EQ(record().display_dialogs, std::vector<long>{3});
  ASSERT_EQ(record().calls.size(), 2u);
  EXPECT_EQ(record().calls[0].flags, DISPATCH_METHOD);
  EXPECT_EQ(record().calls[1].flags, DISPATCH_PROPERTYPUT);
}

TEST_F(ComClient, PhotoshopsExceptionCarriesSourceAndDescription) {
  auto app = com::make_application();
  const ComError e = com_failure(app, "scratch");
  // Two codes are in play: hresult() reports the failure of the call itself, 0x80020009, while the
  // scode of the exception, 0x80040FA1, appears only in the text.
  EXPECT_EQ(e.hresult(), HRESULT_DISP_E_EXCEPTION);
  const std::string text = e.what();
  EXPECT_EQ(text.rfind("HRESULT 0x80020009: ", 0), 0u) << text;
  EXPECT_NE(text.find("Adobe Photoshop: Could not complete your request because the scratch "
                      "disks are full."),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("[code 0x80040FA1]"), std::string::npos) << text;
  EXPECT_NE(text.find("(DoJavaScript)"), std::string::npos) << text;
}

TEST_F(ComClient, DeferredExceptionInfoIsFilledIn) {
  auto app = com::make_application();
  const ComError e = com_failure(app, "deferred");
  // The description is there only after the client has called pfnDeferredFillIn, which must happen
  // before it reads the other EXCEPINFO fields.
  EXPECT_NE(std::string(e.what()).find("scratch disk is full (filled in later)"),
            std::string::npos)
      << e.what();
}

TEST_F(ComClient, ServerGoneIsRpcDisconnected) {
  auto app = com::make_application();
  EXPECT_EQ(com_failure(app, "quit").hresult(), HRESULT_RPC_E_DISCONNECTED);
  // "text" succeeds on a living server, so this failure shows that the disconnection lasts.
  EXPECT_EQ(com_failure(app, "text").hresult(), HRESULT_RPC_E_DISCONNECTED);
  try {
    app->version();
    FAIL() << "a gone server answered";
  } catch (const ComError& e) {
    EXPECT_EQ(e.hresult(), HRESULT_RPC_E_DISCONNECTED);
    EXPECT_EQ(std::string(e.what()).find("HRESULT 0x80010108: "), 0u) << e.what();
  }
}

TEST_F(ComClient, FailureTextIsHresultSystemMessageAndMember) {
  // The expected text is built from the system's own message, so the test holds in any display
  // language. The message must be known to be non-empty before back() is called on it.
  const std::string message = com::system_message(E_ACCESSDENIED);
  ASSERT_FALSE(message.empty());
  EXPECT_NE(message.back(), '\n');
  auto app = com::make_application();
  const ComError e = com_failure(app, "hresult:80070005");
  EXPECT_EQ(e.hresult(), E_ACCESSDENIED);
  EXPECT_EQ(std::string(e.what()), "HRESULT 0x80070005: " + message + " (DoJavaScript)");
}

TEST_F(ComClient, ProgIdWithoutServerIsClassNotRegistered) {
  // The ProgID still leads to a CLSID, so the lookup succeeds and creation is the step that fails.
  // With an unknown ProgID, as in the next test, the lookup itself fails, with a different
  // HRESULT.
  fake_photoshop::revoke_server();
  try {
    com::make_application();
    FAIL() << "an object without a server";
  } catch (const ComError& e) {
    EXPECT_EQ(e.hresult(), HRESULT_REGDB_E_CLASSNOTREG) << e.what();
  }
}

TEST_F(ComClient, UnknownProgIdIsInvalidClassString) {
  try {
    com::make_application(L"Vireola.NoSuchApplication");
    FAIL() << "an object for an unknown ProgID";
  } catch (const ComError& e) {
    EXPECT_EQ(e.hresult(), HRESULT_CO_E_CLASSSTRING) << e.what();
    EXPECT_NE(std::string(e.what()).find("(creating Vireola.NoSuchApplication)"),
              std::string::npos);
  }
}

TEST_F(ComClient, EachWorkerThreadInitialisesComItself) {
  std::string version;
  ScriptValue result;
  std::string failure;
  // An exception leaving a thread function would end the whole program, so it is carried out as
  // text. The application object is created and released on the worker, and the results are read
  // after join.
  std::thread worker([&] {
    try {
      auto app = com::make_application();
      version = app->version();
      result = app->do_javascript("number");
    } catch (const std::exception& e) {
      failure = e.what();
    }
  });
  worker.join();
  EXPECT_EQ(failure, "");
  EXPECT_EQ(version, "26.0.0");
  EXPECT_EQ(result, ScriptValue(239.5));
}

// A thread that chose the single-threaded apartment first keeps it: the client's own
// initialisation (RPC_E_CHANGED_MODE) must not fail the call. (The fake, an in-process object of
// the multithreaded apartment, cannot be reached from there; Photoshop, a local server, can.)
TEST_F(ComClient, ThreadAlreadyInASingleThreadedApartmentKeepsIt) {
  // Zero stays in place if nothing is thrown, so the check at the end fails in that case too.
  std::int32_t hresult = 0;
  std::thread worker([&] {
    const HRESULT hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    try {
      // An unknown ProgID needs no reachable server. Getting CO_E_CLASSSTRING, not
      // RPC_E_CHANGED_MODE, shows that the call went on past the initialisation.
      com::make_application(L"Vireola.NoSuchApplication");
    } catch (const ComError& e) {
      hresult = e.hresult();
    }
    // CoUninitialize must balance a successful CoInitializeEx only.
    if (SUCCEEDED(hr)) CoUninitialize();
  });
  worker.join();
  EXPECT_EQ(hresult, HRESULT_CO_E_CLASSSTRING);
}

// --- the bridge over COM ----------------------------------------------------------------------

TEST_F(ComClient, CheckPhotoshopAvailableProbesTheVersion) {
  auto app = check_photoshop_available();
  ASSERT_NE(app, nullptr);
  ASSERT_EQ(record().calls.size(), 1u);
  EXPECT_EQ(record().calls[0].member, L"Version");
  EXPECT_TRUE(records().empty());
}

TEST_F(ComClient, CheckPhotoshopAvailableWithoutServerLogsAndGivesNone) {
  fake_photoshop::revoke_server();
  expect_not_available("0x80040154");
}

TEST_F(ComClient, CheckPhotoshopAvailableWithGoneServerGivesNone) {
  auto first = com::make_application();
  EXPECT_THROW(first->do_javascript("quit"), ComError);
  // The class object is still registered, so here the failure comes from a call to the server and
  // not from its creation: the HRESULT is 0x80010108, not 0x80040154.
  expect_not_available("0x80010108");
}

TEST_F(ComClient, RunJsxTranslatesComFailures) {
  auto app = check_photoshop_available();
  ASSERT_NE(app, nullptr);
  EXPECT_EQ(run_jsx(app, "text", "s"), ScriptValue("  n\xC3\xA9gatif \xE2\x9C\x93 \n"));
  EXPECT_TRUE(verify_layer_exists(app, "WHITE BALANCE"));

  // The order of the rows matters: "quit" ends the server, so rows that need its own answers stand
  // before it. "scratch" and "failure" share one HRESULT yet expect different messages, so the
  // description has to decide which one the user sees.
  const struct {
    const char* script;
    std::string message;
    std::int32_t hresult;
  } cases[] = {
      {"scratch", SCRATCH, HRESULT_DISP_E_EXCEPTION},
      {"deferred", SCRATCH, HRESULT_DISP_E_EXCEPTION},
      {"failure", "Step failed: open_doc_ids", HRESULT_DISP_E_EXCEPTION},
      {"quit", "Step failed: open_doc_ids", HRESULT_RPC_E_DISCONNECTED},
      {"text", "Step failed: open_doc_ids", HRESULT_RPC_E_DISCONNECTED},  // still gone
  };
  for (const auto& c : cases) {
    try {
      run_jsx(app, c.script, "open_doc_ids");
      // ADD_FAILURE lets the loop go on to the remaining rows, where FAIL would leave the test.
      ADD_FAILURE() << c.script << " did not fail";
    } catch (const RunError& e) {
      EXPECT_EQ(e.what(), c.message) << c.script;
      try {
        // An exception_ptr cannot be inspected directly; rethrowing it is the way to learn the
        // type and read the original HRESULT.
        std::rethrow_exception(e.cause());
      } catch (const ComError& com) {
        EXPECT_EQ(com.hresult(), c.hresult) << c.script;
      } catch (...) {
        ADD_FAILURE() << c.script << ": the cause is no ComError";
      }
    }
  }
}

TEST_F(ComClient, LayerCheckStepNameOverCom) {
  auto app = com::make_application();
  EXPECT_THROW(app->do_javascript("quit"), ComError);
  try {
    verify_layer_exists(app, "WHITE BALANCE");
    FAIL();
  } catch (const RunError& e) {
    // The step name is "verify_" followed by the layer name with its blank kept.
    EXPECT_STREQ(e.what(), "Step failed: verify_WHITE BALANCE");
  }
}

}  // namespace
}  // namespace vireola::photoshop
