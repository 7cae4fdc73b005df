// The bridge's scripts and operations against the simulated editor: every script text of the
// bridge really runs, and the operations give their outcomes with a Photoshop that behaves.

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QTemporaryDir>

#include "core/app_state.h"
#include "photoshop/bridge.h"
#include "photoshop/documents.h"
#include "sim/editor.h"
#include "sim/sim_application.h"
#include "test_support.h"

namespace vireola::photoshop {
namespace {

using sim::Editor;

const std::string SCRATCH = "Photoshop scratch disk full \xE2\x80\x94 please restart Photoshop";

// The layer names the program checks.
const char* const PROGRAM_LAYERS[] = {"T0",
                                      "Negative",
                                      "T1",
                                      "T2",
                                      "T3",
                                      "COLOR",
                                      "WHITE BALANCE",
                                      "RED/GREEN LUMINANCE",
                                      "MONOCHROMATIC CONTRAST",
                                      "LOG DENSITY %",
                                      "CONTRAST %",
                                      "Local contrast %"};

class BridgeOnSim : public testing::BridgeTest {
 protected:
  void SetUp() override {
    BridgeTest::SetUp();
    set_default_factory(&sim::make_application);
    Editor::instance().restart();
  }
  void TearDown() override {
    set_default_factory({});
    BridgeTest::TearDown();
  }
  int open(const std::string& name) {
    const std::filesystem::path file = std::filesystem::path(tmp_.path().toStdString()) / name;
    QImage image(4, 3, QImage::Format_RGB888);
    image.fill(Qt::gray);
    EXPECT_TRUE(image.save(QString::fromStdString(file.string())));
    return Editor::instance().open_document(file);
  }
  QTemporaryDir tmp_;
};

TEST_F(BridgeOnSim, EveryScriptOfTheBridgeRuns) {
  auto app = check_photoshop_available();
  ASSERT_NE(app, nullptr);
  open("a.png");
  const int doc = open("b.png");
  EXPECT_NO_THROW(run_jsx(app, OPEN_DOC_IDS_JSX, "open_doc_ids"));
  EXPECT_NO_THROW(run_jsx(app, TOGGLE_PALETTES_JSX, "hide_palettes"));
  for (const char* layer : PROGRAM_LAYERS) {
    EXPECT_EQ(run_jsx(app, verify_layer_jsx(layer), std::string("verify_") + layer),
              ScriptValue("NOT_FOUND"))
        << layer;
  }
  EXPECT_NO_THROW(run_jsx(app, close_doc_jsx(doc), "close_crash"));
  EXPECT_EQ(Editor::instance().documents().size(), 1u);
}

TEST_F(BridgeOnSim, LayerCheckWithAndWithoutADocument) {
  auto app = check_photoshop_available();
  ASSERT_NE(app, nullptr);
  EXPECT_THROW(verify_layer_exists(app, "Background"), RunError);  // no document open
  open("a.png");
  EXPECT_TRUE(verify_layer_exists(app, "Background"));
  try {
    verify_layer_exists(app, "WHITE BALANCE");
    FAIL();
  } catch (const RunError& e) {
    EXPECT_STREQ(e.what(), "Layer 'WHITE BALANCE' not found");
  }
  // Quotes in a name are looked up, not run.
  EXPECT_THROW(verify_layer_exists(app, "x\");app.togglePalettes();(\""), RunError);
  EXPECT_TRUE(Editor::instance().palettes_visible());
}

TEST_F(BridgeOnSim, CloseScriptWithoutAnIdFailsWhenRun) {
  auto app = check_photoshop_available();
  open("a.png");
  EXPECT_THROW(run_jsx(app, close_doc_jsx(std::nullopt), "close_crash"), RunError);
  EXPECT_EQ(Editor::instance().documents().size(), 1u);
}

TEST_F(BridgeOnSim, CancelClosesTheRunsDocumentAndShowsThePalettes) {
  const int keep = open("earlier.png");
  const int run_doc = open("negative.png");
  auto app = check_photoshop_available();
  run_jsx(app, TOGGLE_PALETTES_JSX, "hide_palettes");
  auto& state = app_state();
  state.palettes_hidden = true;
  state._vireola_doc_id = run_doc;
  state.set_cancel_requested(true);

  EXPECT_TRUE(check_cancel());
  const auto docs = Editor::instance().documents();
  ASSERT_EQ(docs.size(), 1u);
  EXPECT_EQ(docs[0].id, keep);
  EXPECT_TRUE(Editor::instance().palettes_visible());
  EXPECT_FALSE(state.palettes_hidden);
  EXPECT_EQ(console_.texts(), (std::vector<std::string>{"Cancelled by user", "<link>"}));
}

TEST_F(BridgeOnSim, CancelWithPhotoshopGoneStillCancels) {
  const int run_doc = open("negative.png");
  Editor::instance().quit();
  auto& state = app_state();
  state._vireola_doc_id = run_doc;
  state.palettes_hidden = true;
  state.set_cancel_requested(true);
  EXPECT_TRUE(check_cancel());
  EXPECT_TRUE(state.palettes_hidden);
  EXPECT_EQ(console_.texts(), (std::vector<std::string>{"Cancelled by user", "<link>"}));
}

TEST_F(BridgeOnSim, OpenDocumentPruningWithRealIds) {
  const int still_open = open("a.png");
  const int closed = open("b.png");
  auto app = check_photoshop_available();
  run_jsx(app, close_doc_jsx(closed), "export_close");
  app_state()._open_vireola_ids = {still_open, closed};
  EXPECT_TRUE(_vireola_doc_open(app));
  EXPECT_EQ(app_state()._open_vireola_ids, (std::set<std::int64_t>{still_open}));

  run_jsx(app, close_doc_jsx(still_open), "export_close");
  EXPECT_FALSE(_vireola_doc_open(app));
  EXPECT_TRUE(app_state()._open_vireola_ids.empty());
}

TEST_F(BridgeOnSim, DocumentClosedByHandIsForgottenEvenWhenAnotherOpensAfterIt) {
  const int processed = open("positive.png");
  app_state()._open_vireola_ids = {processed};
  auto app = check_photoshop_available();
  // The user closes it in the editor, not through the program's close script, and opens the
  // next negative: a new document never takes the closed one's id.
  run_jsx(app, "app.activeDocument.close(SaveOptions.DONOTSAVECHANGES);", "by_hand");
  const int next = open("next.png");
  EXPECT_NE(next, processed);
  EXPECT_FALSE(_vireola_doc_open(app));
  EXPECT_TRUE(app_state()._open_vireola_ids.empty());
}

TEST_F(BridgeOnSim, InjectedFailuresGiveTheRunErrors) {
  auto app = check_photoshop_available();
  ASSERT_NE(app, nullptr);
  Editor::instance().fail_next_call(HRESULT_DISP_E_EXCEPTION,
                                    "Could not complete your request because the scratch disks "
                                    "are full.");
  try {
    run_jsx(app, OPEN_DOC_IDS_JSX, "open_doc_ids");
    FAIL();
  } catch (const RunError& e) {
    EXPECT_EQ(e.what(), SCRATCH);
  }
  // A syntax error is the step's failure.
  try {
    run_jsx(app, "var b = ;", "create_T2");
    FAIL();
  } catch (const RunError& e) {
    EXPECT_STREQ(e.what(), "Step failed: create_T2");
  }
}

TEST_F(BridgeOnSim, PhotoshopGoneBetweenTwoCalls) {
  auto app = check_photoshop_available();
  ASSERT_NE(app, nullptr);
  EXPECT_EQ(run_jsx(app, OPEN_DOC_IDS_JSX, "open_doc_ids"), ScriptValue(""));
  Editor::instance().quit();
  try {
    run_jsx(app, OPEN_DOC_IDS_JSX, "open_doc_ids");
    FAIL();
  } catch (const RunError& e) {
    EXPECT_STREQ(e.what(), "Step failed: open_doc_ids");
    try {
      std::rethrow_exception(e.cause());
    } catch (const ComError& com) {
      EXPECT_EQ(com.hresult(), HRESULT_RPC_E_DISCONNECTED);
    }
  }
  EXPECT_EQ(check_photoshop_available(), nullptr);
  const auto recs = records();
  ASSERT_EQ(recs.size(), 1u);
  EXPECT_EQ(recs[0].rfind("ERROR - Photoshop not available: HRESULT 0x80010108", 0), 0u) << recs[0];
}

}  // namespace
}  // namespace vireola::photoshop
