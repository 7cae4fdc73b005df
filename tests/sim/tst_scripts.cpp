// Scripts really run in the simulated editor: completion values, uncaught errors with their
// line, and the DOM members the program's scripts use.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "photoshop/bridge.h"
#include "photoshop/documents.h"
#include "sim/editor.h"
#include "sim/sim_application.h"
#include "sim/test_images.h"

namespace vireola::sim {
namespace {

using photoshop::ComError;
using photoshop::ScriptValue;

// Fixture for running scripts against the one editor the process shares through
// Editor::instance(). SetUp() restarts that editor before each test, so documents, the active
// document and palette state from an earlier test do not leak into the next one.
class SimScripts : public ::testing::Test {
 protected:
  void SetUp() override {
    Editor::instance().restart();
    app = make_application();
  }
  // Writes a black 4 x 3 TIFF with 8 bits and opens it straight in the editor, without a script.
  // The id returned is the number scripts read as document.id, so tests can compare both sides.
  int open(const std::string& name) {
    auto file = std::filesystem::path(dir.path().toStdString()) / name;
    testing::write_tiff(file, 4, 3, 8, [](int, int) { return std::array<std::uint16_t, 3>{}; });
    return Editor::instance().open_document(file);
  }
  // Runs a script that must fail and hands its error back for inspection. If the script succeeds,
  // the test is marked as failed and an error with number 0 and empty text comes back, so the
  // caller's own comparisons fail as well instead of crashing.
  ComError failure(const std::string& script) {
    try {
      app->do_javascript(script);
    } catch (const ComError& e) {
      return e;
    }
    ADD_FAILURE() << "no failure for: " << script;
    return ComError(0, "");
  }

  // Removed with its files when the fixture is destroyed; every test gets a folder of its own.
  QTemporaryDir dir;
  photoshop::ApplicationPtr app;
};

TEST_F(SimScripts, CompletionValueArrivesAsPhotoshopText) {
  // Values are compared as text, so the number 1/4 is expected as "0.25". A script without a
  // completion value is expected as a default ScriptValue, while the empty string literal is
  // expected as text of length zero.
  struct Case {
    const char* script;
    ScriptValue expected;
  } cases[] = {
      {"12", "12"},
      {"239.5", "239.5"},
      {"1/4", "0.25"},
      {"true", "true"},
      {"' padded '", " padded "},
      {"var r=[];for(var i=0;i<3;i++)r.push(i*5);r.join(\",\");", "0,5,10"},
      {"try{nothing.here;\"EXISTS\"}catch(e){\"NOT_FOUND\"}", "NOT_FOUND"},
      {"undefined", ScriptValue()},
      {"var x = 3;", ScriptValue()},
      {"''", ""},
      {"SaveOptions.DONOTSAVECHANGES", "SaveOptions.DONOTSAVECHANGES"},
  };
  for (const auto& c : cases) EXPECT_EQ(app->do_javascript(c.script), c.expected) << c.script;
}

TEST_F(SimScripts, UncaughtErrorFailsWithNumberMessageAndLine) {
  // The description is only the beginning of the expected text. For the syntax error and the
  // undefined object the wording after the number is left open.
  struct Case {
    const char* script;
    const char* description;
  } cases[] = {
      {"var a = 1;\nvar b = ;\n", "Error 25: "},
      {"var a = 1;\nvar o;\no.name;", "Error 21: "},
      {"\n\nmissing();", "Error 2: missing is not defined\nLine: 3\n-> missing();"},
      {"throw 'plain';", "Error 1: plain\nLine: 1\n-> throw 'plain';"},
      // An error raised inside the DOM is reported at the script's own line.
      {"var d;\n  app.activeDocument.name;  \n",
       "Error 1302: No such element\nLine: 2\n-> app.activeDocument.name;"},
  };
  for (const auto& c : cases) {
    ComError e = failure(c.script);
    EXPECT_EQ(e.hresult(), photoshop::HRESULT_DISP_E_EXCEPTION) << c.script;
    // rfind() with position 0 can match at the very start only, so this is a "starts with" test
    // that does not search the rest of the text.
    EXPECT_EQ(e.description().rfind(c.description, 0), 0u) << e.description();
  }
  // The first table stops at the error number for these two scripts, so their line numbers are
  // checked separately here.
  EXPECT_NE(failure("var a = 1;\nvar b = ;\n").description().find("\nLine: 2\n-> var b = ;"),
            std::string::npos);
  EXPECT_NE(failure("var a = 1;\nvar o;\no.name;").description().find("\nLine: 3\n"),
            std::string::npos);
}

TEST_F(SimScripts, DocumentsListIdsNamesAndLengthInOpeningOrder) {
  int first = open("a.tif");
  int second = open("b r.tif");
  EXPECT_EQ(app->do_javascript(photoshop::OPEN_DOC_IDS_JSX),
            ScriptValue(std::to_string(first) + "," + std::to_string(second)));
  EXPECT_EQ(app->do_javascript("app.documents.length"), ScriptValue("2"));
  EXPECT_EQ(app->do_javascript("app.documents[0].name + '|' + app.documents[1].name"),
            ScriptValue("a.tif|b r.tif"));
  // Opening a document makes it the active one, so the second id is expected.
  EXPECT_EQ(app->do_javascript("app.activeDocument.id;"), ScriptValue(std::to_string(second)));
  EXPECT_EQ(app->do_javascript("app.activeDocument.name"), ScriptValue("b r.tif"));
  // An index past the end gives undefined and raises no error, unlike activeDocument when nothing
  // is open.
  EXPECT_EQ(app->do_javascript("typeof app.documents[2]"), ScriptValue("undefined"));
}

// The id list of an empty editor is an empty text, not a missing value, whereas asking for the
// active document is an error.
TEST_F(SimScripts, NoDocumentMeansEmptyListAndNoActiveDocument) {
  EXPECT_EQ(app->do_javascript(photoshop::OPEN_DOC_IDS_JSX), ScriptValue(""));
  EXPECT_EQ(failure("app.activeDocument").description().rfind("Error 1302: No such element", 0),
            0u);
}

TEST_F(SimScripts, CloseScriptClosesOnlyThatDocument) {
  int keep = open("keep.tif");
  int gone = open("gone.tif");
  // The document being closed is the active one, since it was opened last. The remaining document
  // must therefore take over as active.
  app->do_javascript(photoshop::close_doc_jsx(gone));
  auto docs = Editor::instance().documents();
  ASSERT_EQ(docs.size(), 1u);
  EXPECT_EQ(docs[0].id, keep);
  EXPECT_TRUE(docs[0].active);
  // An id that is not open: nothing happens, nothing fails.
  EXPECT_NO_THROW(app->do_javascript(photoshop::close_doc_jsx(gone)));
  // This count has to be read before the next script, which closes the last remaining document.
  EXPECT_EQ(Editor::instance().documents().size(), 1u);
  // A closed document's object is dead.
  EXPECT_EQ(failure("var d = app.activeDocument; d.close(SaveOptions.DONOTSAVECHANGES); d.name")
                .description()
                .rfind("Error 1302", 0),
            0u);
}

TEST_F(SimScripts, CloseOtherThanDiscardingFailsLoudly) {
  open("a.tif");
  EXPECT_EQ(failure("app.activeDocument.close(SaveOptions.SAVECHANGES)")
                .description()
                .rfind("Error 8800: ", 0),
            0u);
  // The refused close must leave the document open.
  EXPECT_EQ(Editor::instance().documents().size(), 1u);
}

TEST_F(SimScripts, LayerCheckFindsBackgroundOnly) {
  // Even with no document open the check answers NOT_FOUND and does not fail.
  EXPECT_EQ(app->do_javascript(photoshop::verify_layer_jsx("Background")),
            ScriptValue("NOT_FOUND"));
  open("a.tif");
  EXPECT_EQ(app->do_javascript(photoshop::verify_layer_jsx("Background")), ScriptValue("EXISTS"));
  EXPECT_EQ(app->do_javascript(photoshop::verify_layer_jsx("WHITE BALANCE")),
            ScriptValue("NOT_FOUND"));
  EXPECT_EQ(app->do_javascript("var l = app.activeDocument.artLayers; l.length + ':' + l[0].name"),
            ScriptValue("1:Background"));
  // getByName() raises an error for an unknown name; it does not return undefined as an index past
  // the end does.
  EXPECT_EQ(failure("app.activeDocument.artLayers.getByName('T0')")
                .description()
                .rfind("Error 1302: No such element", 0),
            0u);
  EXPECT_TRUE(photoshop::verify_layer_exists(app, "Background"));
}

TEST_F(SimScripts, TogglePalettesAndVersion) {
  // Relies on the restart in SetUp() having made the palettes visible. Two toggles bring them back
  // to that state.
  EXPECT_TRUE(Editor::instance().palettes_visible());
  EXPECT_EQ(app->do_javascript(photoshop::TOGGLE_PALETTES_JSX), ScriptValue());
  EXPECT_FALSE(Editor::instance().palettes_visible());
  app->do_javascript(photoshop::TOGGLE_PALETTES_JSX);
  EXPECT_TRUE(Editor::instance().palettes_visible());
  EXPECT_EQ(app->do_javascript("app.version"), ScriptValue(VERSION_TEXT));
  EXPECT_EQ(app->version(), VERSION_TEXT);
}

TEST_F(SimScripts, ScriptsCannotReachTheNativeApiOrReplaceTheDom) {
  // typeof on an undeclared name gives "undefined" without raising an error, so no try block is
  // needed.
  EXPECT_EQ(app->do_javascript("typeof __sim"), ScriptValue("undefined"));
  app->do_javascript("app = null;");
  // The assignment in the previous script must have no effect on this one: app is still the
  // application object.
  EXPECT_EQ(app->do_javascript("typeof app.documents"), ScriptValue("object"));
}

}  // namespace
}  // namespace vireola::sim
