// The cancel check and the processed-document bookkeeping against a fake application.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <functional>
#include <string>
#include <vector>

#include "core/app_state.h"
#include "core/shell.h"
#include "fake_application.h"
#include "photoshop/documents.h"
#include "test_support.h"

namespace vireola::photoshop {
namespace {

using testing::answer;
using testing::BridgeTest;
using testing::fail_with;
using testing::FakeApplication;

// Checks which scripts the cancel and bookkeeping operations send, in what order, and what they
// leave in app_state when a script or the connection fails. A FakeApplication records each script
// and answers through a handler, so expected scripts are compared as exact text. check_cancel
// obtains its application through the factory, while _vireola_doc_open is handed one directly,
// reads the open ids with read_open_doc_ids and prunes the stored set. Its requests to hide
// buttons go through the Qt event loop, so those tests must process events before looking at the
// recorded calls.
const std::string CLOSE_57 =
    "var id=57;for(var i=0;i<app.documents.length;i++){if(app.documents[i].id==id){"
    "app.documents[i].close(SaveOptions.DONOTSAVECHANGES);break;}}";

TEST(CloseDocJsx, IdInDecimalAndTheFixedTail) {
  reset_app_state();
  app_state()._vireola_doc_id = 57;
  EXPECT_EQ(_close_vireola_doc_jsx(), CLOSE_57);
  // The first nine characters are "var id=57", so substr(9) starts at the semicolon and the rest
  // of the script must be identical for every id.
  EXPECT_EQ(close_doc_jsx(1234567), "var id=1234567" + CLOSE_57.substr(9));
}

TEST(CloseDocJsx, WithoutAnIdTheScriptFails) {
  // Building the script succeeds without an id; the text itself contains a throw, which moves the
  // failure to the moment it is run.
  EXPECT_NE(close_doc_jsx(std::nullopt).find("throw"), std::string::npos);
}

// Fixture for check_cancel, which takes no application argument and so has to be given its fake
// through the factory.
class CheckCancel : public BridgeTest {
 protected:
  // Every dispatch() gives `app_`, counted.
  void use_fake(FakeApplication::ScriptHandler handler = {}) {
    app_ = std::make_shared<FakeApplication>(std::move(handler));
    // The same object is returned on each dispatch, so scripts from repeated check_cancel calls
    // add up in one list.
    set_factory([this] {
      ++dispatches_;
      return app_;
    });
  }
  std::shared_ptr<FakeApplication> app_;
  int dispatches_ = 0;
};

TEST_F(CheckCancel, NoRequestMeansFalseAndNoPhotoshopCall) {
  use_fake();
  app_state()._vireola_doc_id = 57;
  app_state().palettes_hidden = true;
  // Both things a cancel would undo are set here, which shows that the request flag alone decides
  // whether Photoshop is contacted.
  EXPECT_FALSE(check_cancel());
  EXPECT_EQ(dispatches_, 0);
  EXPECT_TRUE(console_.texts().empty());
  EXPECT_TRUE(records().empty());
}

TEST_F(CheckCancel, RequestWithNothingToUndoStillCreatesTheObject) {
  use_fake();
  app_state().set_cancel_requested(true);
  EXPECT_TRUE(check_cancel());
  // The application object is created before looking at whether there is a document to close or
  // palettes to show.
  EXPECT_EQ(dispatches_, 1);
  EXPECT_EQ(app_->version_calls, 0);  // no liveness probe here
  EXPECT_TRUE(app_->scripts.empty());
  EXPECT_EQ(console_.texts(), (std::vector<std::string>{"Cancelled by user", "<link>"}));
  EXPECT_EQ(records(), std::vector<std::string>{"INFO - Cancelled by user"});
}

TEST_F(CheckCancel, ClosesTheDocumentThenShowsThePalettes) {
  use_fake();
  auto& state = app_state();
  state.set_cancel_requested(true);
  state._vireola_doc_id = 57;
  state.palettes_hidden = true;
  EXPECT_TRUE(check_cancel());
  // The order matters: the close goes first, and the palettes are toggled only after it succeeded.
  EXPECT_EQ(app_->scripts, (std::vector<std::string>{CLOSE_57, "app.togglePalettes();"}));
  EXPECT_FALSE(state.palettes_hidden);
  // Only the palette flag is reset. The request and the document id stay as they were, so clearing
  // them is left to other code.
  EXPECT_TRUE(state.is_cancel_requested());
  EXPECT_EQ(state._vireola_doc_id, 57);

  // Asked again, it answers true again and repeats the whole path.
  state.palettes_hidden = true;
  EXPECT_TRUE(check_cancel());
  // Two scripts per call: the id was never cleared, so the close is sent again, and the palette
  // flag was set again by hand.
  EXPECT_EQ(app_->scripts.size(), 4u);
  EXPECT_EQ(console_.texts(), (std::vector<std::string>{"Cancelled by user", "<link>",
                                                        "Cancelled by user", "<link>"}));
}

TEST_F(CheckCancel, FailedCloseSkipsThePaletteStepSilently) {
  // The handler fails for whatever script it gets, so a palette attempt would show up as a second
  // entry in the list.
  use_fake(fail_with(HRESULT_DISP_E_EXCEPTION, "Error 8800"));
  auto& state = app_state();
  state.set_cancel_requested(true);
  state._vireola_doc_id = 57;
  state.palettes_hidden = true;
  EXPECT_TRUE(check_cancel());
  EXPECT_EQ(app_->scripts, std::vector<std::string>{CLOSE_57});
  EXPECT_TRUE(state.palettes_hidden);
  // The failed close leaves no trace in the log; the cancel line is the only record.
  EXPECT_EQ(records(), std::vector<std::string>{"INFO - Cancelled by user"});
}

TEST_F(CheckCancel, FailedPaletteScriptLeavesTheFlagSet) {
  // Only the toggle fails here. No document id is set, so no close script precedes it.
  use_fake([](const std::string& s) -> ScriptValue {
    if (s == TOGGLE_PALETTES_JSX) throw ComError(HRESULT_RPC_E_DISCONNECTED, "gone");
    return {};
  });
  auto& state = app_state();
  state.set_cancel_requested(true);
  state.palettes_hidden = true;
  EXPECT_TRUE(check_cancel());
  EXPECT_EQ(app_->scripts, std::vector<std::string>{"app.togglePalettes();"});
  // The flag is cleared after a successful toggle, not before it, so a later attempt still knows
  // that the palettes are hidden.
  EXPECT_TRUE(state.palettes_hidden);
}

TEST_F(CheckCancel, UnreachablePhotoshopStillCancels) {
  // Here creating the object already fails, so neither the close nor the toggle can be tried, yet
  // the answer and the console output match a normal cancel.
  set_factory([]() -> ApplicationPtr {
    throw ComError(HRESULT_REGDB_E_CLASSNOTREG, "Class not registered");
  });
  app_state().set_cancel_requested(true);
  app_state()._vireola_doc_id = 57;
  EXPECT_TRUE(check_cancel());
  EXPECT_EQ(console_.texts(), (std::vector<std::string>{"Cancelled by user", "<link>"}));
  EXPECT_EQ(records(), std::vector<std::string>{"INFO - Cancelled by user"});
}

// --- reading the open-documents script's result ----------------------------------------------

TEST(ReadOpenDocIds, Table) {
  using Ids = std::set<std::int64_t>;
  // Pieces are split at commas and trimmed, and blank ones are dropped. Fractions are cut toward
  // zero, so "12.9,-3.7,+4" gives 12, -3 and 4. A finite number outside the 64-bit range is
  // skipped while its neighbours are kept: 9223372036854775808 is one more than the largest
  // std::int64_t, leaving just 12.
  const std::pair<ScriptValue, Ids> cases[] = {
      {ScriptValue("12,15"), {12, 15}},
      {ScriptValue("12, 15"), {12, 15}},
      {ScriptValue("12,,15"), {12, 15}},
      {ScriptValue("12.0,15.0"), {12, 15}},
      {ScriptValue(" 12 ,\t15\n"), {12, 15}},
      {ScriptValue("12.9,-3.7,+4"), {12, -3, 4}},
      {ScriptValue("1e2,.5e1"), {100, 5}},
      {ScriptValue("1e-400"), {0}},     // below the smallest double: zero
      {ScriptValue("1e300,12"), {12}},  // beyond any id: matches none
      {ScriptValue("9223372036854775808,12"), {12}},
      {ScriptValue(""), {}},
      {ScriptValue("   "), {}},
      {ScriptValue(" , ,"), {}},
      {ScriptValue(), {}},
      {ScriptValue(false), {}},
      {ScriptValue(0.0), {}},  // a false result reads as no documents
      {ScriptValue(57.0), {57}},
  };
  for (const auto& [result, ids] : cases) {
    EXPECT_EQ(read_open_doc_ids(result), ids) << "'" << result.text() << "'";
  }
}

TEST(ReadOpenDocIds, PiecesThatAreNoNumberAreRefused) {
  // One bad piece refuses the whole answer, even the valid 12 in "12,abc". "1e400" overflows a
  // double and is refused, whereas the finite 1e300 is merely skipped. A true result is refused
  // although false reads as an empty list.
  const ScriptValue cases[] = {ScriptValue("12,abc"),
                               ScriptValue("12;15"),
                               ScriptValue("0x1A"),
                               ScriptValue("inf"),
                               ScriptValue("nan"),
                               ScriptValue("1e400"),
                               ScriptValue("+-5"),
                               ScriptValue("--5"),
                               ScriptValue("12 15"),
                               ScriptValue(true),
                               ScriptValue("[object Document]")};
  for (const auto& c : cases) {
    EXPECT_THROW(read_open_doc_ids(c), Error) << c.text();
  }
}

// --- _vireola_doc_open -----------------------------------------------------------------------

// A window shell that records the finishing-button hides it is asked for.
class HideRecorder : public shell::Shell {
 public:
  std::string quality_value() override { return "Quality"; }
  bool linear_value() override { return false; }
  void set_options_enabled(bool) override {}
  void set_main_button(const std::string&, std::function<void()>) override {}
  void show_sat_mask_btn() override {}
  void hide_sat_mask_btn() override { hides.push_back("sat_mask"); }
  void show_local_contrast_btn() override {}
  void hide_local_contrast_btn() override { hides.push_back("local_contrast"); }
  void show_export_btn() override {}
  void hide_export_btn() override { hides.push_back("export"); }
  std::vector<std::string> hides;
};

// Installs a recording shell so that the hide requests can be observed, and keeps it installed
// only while window_ is alive.
class VireolaDocOpen : public BridgeTest {
 protected:
  void SetUp() override {
    BridgeTest::SetUp();
    // Runs whatever earlier tests left in the event queue before the recorder is installed, so
    // that no stale hide is counted here.
    QCoreApplication::processEvents();
    shell::set_shell(&window_);
  }
  void TearDown() override {
    // The shell was registered as a plain pointer to a member, so it is withdrawn before the
    // fixture is destroyed.
    shell::set_shell(nullptr);
    BridgeTest::TearDown();
  }
  HideRecorder window_;
  // Bound to a part of window_, which therefore has to be declared before it.
  std::vector<std::string>& hides_ = window_.hides;
};

TEST_F(VireolaDocOpen, PrunesToTheOpenDocuments) {
  app_state()._open_vireola_ids = {15, 40};
  auto app = std::make_shared<FakeApplication>(answer("12,15"));
  EXPECT_TRUE(_vireola_doc_open(app));
  EXPECT_EQ(app->scripts, std::vector<std::string>{OPEN_DOC_IDS_JSX});
  // The result is the intersection: of 15 and 40 only 15 is still open, and the foreign document
  // 12 is not taken in.
  EXPECT_EQ(app_state()._open_vireola_ids, (std::set<std::int64_t>{15}));
  // Without this a wrongly posted hide would still be waiting in the queue and the check below
  // would pass regardless.
  QCoreApplication::processEvents();
  EXPECT_TRUE(hides_.empty());
}

TEST_F(VireolaDocOpen, NoneLeftPostsTheThreeHidesInOrderAfterReturning) {
  app_state()._open_vireola_ids = {15, 40};
  auto app = std::make_shared<FakeApplication>(answer(""));
  EXPECT_FALSE(_vireola_doc_open(app));
  EXPECT_TRUE(app_state()._open_vireola_ids.empty());
  EXPECT_TRUE(hides_.empty());  // posted, not run
  QCoreApplication::processEvents();
  EXPECT_EQ(hides_, (std::vector<std::string>{"sat_mask", "local_contrast", "export"}));
  EXPECT_TRUE(records().empty());
}

TEST_F(VireolaDocOpen, UnreadableAnswerKeepsTheSetAndGivesTheBenefitOfTheDoubt) {
  const ScriptValue answers[] = {ScriptValue("12,abc"), ScriptValue(true), ScriptValue("1e400")};
  for (const auto& a : answers) {
    // Set afresh in each round, so that each answer is shown on its own to leave the ids
    // untouched.
    app_state()._open_vireola_ids = {12, 40};
    auto app = std::make_shared<FakeApplication>(answer(a));
    EXPECT_TRUE(_vireola_doc_open(app));
    EXPECT_EQ(app_state()._open_vireola_ids, (std::set<std::int64_t>{12, 40}));
  }
  const auto recs = records();
  ASSERT_EQ(recs.size(), 3u);
  // The warning quotes only the piece that could not be read, not the whole answer.
  EXPECT_EQ(recs[0], "WARNING - Open documents not read: not a document id: 'abc'");
  QCoreApplication::processEvents();
  EXPECT_TRUE(hides_.empty());
  EXPECT_TRUE(console_.texts().empty());
}

TEST_F(VireolaDocOpen, FailingScriptOrUnusableObjectGivesTrue) {
  app_state()._open_vireola_ids = {12};
  auto app = std::make_shared<FakeApplication>(
      fail_with(HRESULT_RPC_E_DISCONNECTED, "The object invoked has disconnected"));
  EXPECT_TRUE(_vireola_doc_open(app));
  // A null application ends like a failing script, with the same warning and true, instead of
  // crashing.
  EXPECT_TRUE(_vireola_doc_open(nullptr));
  EXPECT_EQ(app_state()._open_vireola_ids, (std::set<std::int64_t>{12}));
  EXPECT_EQ(records(), (std::vector<std::string>{
                           "WARNING - Open documents not read: Step failed: open_doc_ids",
                           "WARNING - Open documents not read: Step failed: open_doc_ids"}));
}

TEST_F(VireolaDocOpen, NothingIsAddedFromPhotoshopsList) {
  app_state()._open_vireola_ids = {};
  auto app = std::make_shared<FakeApplication>(answer("12,15"));
  // The answer is about the stored ids, not about Photoshop in general: two documents are open
  // there, but an empty set stays empty and gives false.
  EXPECT_FALSE(_vireola_doc_open(app));
  EXPECT_TRUE(app_state()._open_vireola_ids.empty());
}

}  // namespace
}  // namespace vireola::photoshop
