// Application-wide state scripts see: custom options across restarts, workspaces, the current
// tool, preferences, dialogs and purging.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "sim/editor.h"
#include "sim/sim_application.h"
#include "sim/sim_fixture.h"

namespace vireola::sim {
namespace {

using photoshop::ComError;

// The workspace selection as the connection stage sends it: select, reset by char ID and then
// by string ID, store the marker.
constexpr const char* SELECT_WORKSPACE = R"js(
var result = "ok";
function target() {
  var ref = new ActionReference();
  ref.putName(stringIDToTypeID("workspace"), "Vireola");
  var desc = new ActionDescriptor();
  desc.putReference(charIDToTypeID("null"), ref);
  return desc;
}
try {
  executeAction(charIDToTypeID("slct"), target(), DialogModes.NO);
  try {
    executeAction(charIDToTypeID("Rset"), target(), DialogModes.NO);
    result = "ok, reset ok (Rset)";
  } catch (e1) {
    try {
      executeAction(stringIDToTypeID("reset"), target(), DialogModes.NO);
      result = "ok, reset ok (reset)";
    } catch (e2) {
      result = "ok, reset failed: " + e2;
    }
  }
  try {
    var marker = new ActionDescriptor();
    marker.putInteger(stringIDToTypeID("v"), 1);
    app.putCustomOptions("vireolaWorkspace", marker, false);
  } catch (e3) {}
} catch (e) {
  result = "select failed: " + e;
}
result;
)js";

// Asking for a key that was never stored throws, and the catch turns that into 'new'. It only
// reads, so it can be run repeatedly without changing the answer.
constexpr const char* CHECK_MARKER =
    "try { app.getCustomOptions('vireolaWorkspace'); 'set' } catch (e) { 'new' }";

// Adds nothing to the base fixture; it gives these tests a suite name of their own.
class SimApplication : public testing::SimTest {};

TEST_F(SimApplication, CustomOptionsLastAsLongAsTheirPersistenceSays) {
  EXPECT_EQ(run(CHECK_MARKER), "new");
  EXPECT_EQ(run("var d = new ActionDescriptor(); d.putInteger(stringIDToTypeID('v'), 1);"
                "app.putCustomOptions('vireolaWorkspace', d, false);"
                "var p = new ActionDescriptor(); p.putString(stringIDToTypeID('v'), 'kept');"
                "app.putCustomOptions('kept', p, true);"
                "app.getCustomOptions('vireolaWorkspace').getInteger(stringIDToTypeID('v'))"),
            "1");
  EXPECT_EQ(run(CHECK_MARKER), "set");
  EXPECT_EQ(failure("app.getCustomOptions('nothing')").rfind("Error 8800: ", 0), 0u);

  // Photoshop quits and starts again; the program keeps running.
  Editor::instance().quit();
  // Relaunching ends the session but keeps the editor's persistent state. The third argument of
  // putCustomOptions decides which side an entry is on: the marker was stored with false and is
  // lost, the other with true and survives.
  Editor::instance().relaunch();
  EXPECT_EQ(run(CHECK_MARKER), "new");
  EXPECT_EQ(run("app.getCustomOptions('kept').getString(stringIDToTypeID('v'))"), "kept");
  run("app.eraseCustomOptions('kept')");
  EXPECT_EQ(run("try { app.getCustomOptions('kept'); 'set' } catch (e) { 'gone' }"), "gone");

  // Stored again because the entry was just erased; otherwise its absence after the restart would
  // prove nothing.
  run("app.putCustomOptions('kept', new ActionDescriptor(), true)");
  Editor::instance().restart();  // a fresh editor keeps nothing
  EXPECT_EQ(run("try { app.getCustomOptions('kept'); 'set' } catch (e) { 'gone' }"), "gone");
}

TEST_F(SimApplication, WorkspaceSelectionNeedsTheInstalledFile) {
  const auto settings = scratch.path() / "settings";
  Editor::instance().set_settings_folder(settings);
  // The settings folder has been named but no workspace file placed in it, so the select action
  // itself fails. The script then skips both the reset and the marker, as the next two checks
  // confirm.
  EXPECT_EQ(run(SELECT_WORKSPACE).rfind("select failed: Error: General Photoshop error", 0), 0u);
  EXPECT_EQ(run(CHECK_MARKER), "new");
  EXPECT_EQ(Editor::instance().workspace(), "");

  struct Case {
    const char* folder;
    const char* file;
    // Only the beginning of the script's answer, since the error text that follows a failed
    // selection is not compared.
    const char* result;
  } cases[] = {
      {"WorkSpaces", "Other.psw", "select failed: "},
      {"WorkSpaces", "Vireola.txt", "select failed: "},
      {"WorkSpaces (Modified)", "Vireola.psw", "ok, reset ok (Rset)"},
      {"WorkSpaces", "Vireola.psw", "ok, reset ok (Rset)"},
  };
  // The first two cases show that both the file's name and its extension must fit; the last two
  // show that either folder will do.
  for (const auto& c : cases) {
    // Clearing the folder keeps one case's file from satisfying the next. The relaunch further
    // down likewise drops the marker that a successful case stored.
    std::filesystem::remove_all(settings);
    std::filesystem::create_directories(settings / c.folder);
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before any script looks for it.
    std::ofstream(settings / c.folder / c.file) << "workspace";
    Editor::instance().relaunch();
    EXPECT_EQ(run(SELECT_WORKSPACE).rfind(c.result, 0), 0u) << c.folder << "/" << c.file;
    const bool selected = std::string(c.result).rfind("ok", 0) == 0;
    EXPECT_EQ(run(CHECK_MARKER), selected ? "set" : "new") << c.file;
    EXPECT_EQ(Editor::instance().workspace(), selected ? "Vireola" : "");
  }
  // The workspace of another name is refused even with Vireola's file there.
  EXPECT_EQ(run("var r = new ActionReference(); r.putName(stringIDToTypeID('workspace'), 'Nope');"
                "var d = new ActionDescriptor(); d.putReference(charIDToTypeID('null'), r);"
                "try { executeAction(charIDToTypeID('Rset'), d, DialogModes.NO); 'reset' }"
                " catch (e) { 'refused' }"),
            "refused");
  // The refused reset must leave the selection made by the last case in place.
  EXPECT_EQ(Editor::instance().workspace(), "Vireola");
}

TEST_F(SimApplication, SettingsFolderFollowsAppDataWhereStartUpInstallsTheWorkspace) {
  const char* old = std::getenv("APPDATA");
  // Copied at once, because changing the environment may invalidate the pointer getenv returned.
  // Afterwards the pointer serves only to tell whether the variable was set at all.
  const std::string kept = old ? old : "";
  setenv("APPDATA", scratch.path().c_str(), 1);
  // The variable has to be changed before the restart, which is when the editor takes its settings
  // folder from it.
  Editor::instance().restart();
  const auto expected =
      scratch.path() / "Adobe" / "Adobe Photoshop 2025" / "Adobe Photoshop 2025 Settings";
  EXPECT_EQ(Editor::instance().settings_folder(), expected);
  // The test has not created this directory itself, so the restart must have.
  EXPECT_TRUE(std::filesystem::is_directory(expected));
  std::filesystem::create_directories(expected / "WorkSpaces");
  std::ofstream(expected / "WorkSpaces" / "Vireola.psw") << "workspace";
  // The workspace file was written after the restart and no relaunch followed, so the selection
  // has to find files that appear while the editor is running.
  EXPECT_EQ(run(SELECT_WORKSPACE), "ok, reset ok (Rset)");

  unsetenv("APPDATA");
  Editor::instance().restart();
  EXPECT_EQ(Editor::instance().settings_folder(), std::filesystem::path());
  EXPECT_EQ(run(SELECT_WORKSPACE).rfind("select failed: ", 0), 0u);
  // Reached even when a check above fails, as EXPECT does not leave the test. If the variable was
  // unset to begin with, the unsetenv above has already restored that.
  if (old) setenv("APPDATA", kept.c_str(), 1);
}

TEST_F(SimApplication, CurrentToolTakesOnlyToolIds) {
  EXPECT_EQ(run("app.currentTool"), "moveTool");
  // The list ends with moveTool on purpose: the check after the refused names expects that tool to
  // be still current.
  for (const char* tool : {"marqueeRectTool", "colorSamplerTool", "cropTool", "moveTool"}) {
    run(std::string("app.currentTool = '") + tool + "';");
    EXPECT_EQ(run("app.currentTool"), tool);
    EXPECT_EQ(Editor::instance().current_tool(), tool);
  }
  // The name must match exactly; even one trailing space is refused.
  for (const char* bad : {"bogusTool", "", "marqueeRectTool "}) {
    EXPECT_EQ(failure(std::string("app.currentTool = '") + bad + "';").rfind("Error 8800: ", 0), 0u)
        << bad;
  }
  EXPECT_EQ(Editor::instance().current_tool(), "moveTool");
}

TEST_F(SimApplication, HistoryStatesDefaultToFiftyAndLastAcrossRelaunches) {
  EXPECT_EQ(run("app.preferences.numberOfHistoryStates"), "50");
  Editor::instance().set_history_states(3);
  EXPECT_EQ(run("app.preferences.numberOfHistoryStates"), "3");
  Editor::instance().relaunch();
  EXPECT_EQ(run("app.preferences.numberOfHistoryStates"), "3");
  run("app.preferences.numberOfHistoryStates = 20;");
  EXPECT_EQ(run("app.preferences.numberOfHistoryStates"), "20");
  // Just below and just above the range 1 to 1000, a fraction, and a string that is not converted
  // to a number.
  for (const char* bad : {"0", "1001", "2.5", "'20'"}) {
    EXPECT_EQ(failure(std::string("app.preferences.numberOfHistoryStates = ") + bad)
                  .rfind("Error 1220: ", 0),
              0u)
        << bad;
  }
  // Unlike the relaunch above, which kept the 3, a restart goes back to the default.
  Editor::instance().restart();
  EXPECT_EQ(run("app.preferences.numberOfHistoryStates"), "50");
}

TEST_F(SimApplication, DisplayDialogsIsOneSettingForScriptsAndTheComProperty) {
  EXPECT_EQ(run("app.displayDialogs"), "DialogModes.ALL");
  run("app.displayDialogs = DialogModes.NO;");
  // The script's constants and the COM numbers are one scale: NO is 3 and ERROR is 2.
  EXPECT_EQ(Editor::instance().display_dialogs(), 3);
  app->set_display_dialogs(2);
  EXPECT_EQ(run("app.displayDialogs"), "DialogModes.ERROR");
  EXPECT_EQ(run("app.displayDialogs == DialogModes.ERROR"), "true");
  // A bare 3 is refused in a script although it is the number behind NO. The value must then still
  // be the 2 set through the COM property.
  EXPECT_EQ(failure("app.displayDialogs = 3;").rfind("Error 1220: ", 0), 0u);
  EXPECT_EQ(Editor::instance().display_dialogs(), 2);
}

TEST_F(SimApplication, PurgeTakesEveryPurgeTarget) {
  for (const char* target : {"ALLCACHES", "CLIPBOARDCACHE", "HISTORYCACHES", "UNDOCACHES"}) {
    // A successful purge returns nothing, which arrives here as empty text.
    EXPECT_EQ(run(std::string("app.purge(PurgeTarget.") + target + ")"), "") << target;
  }
  // The target must be the PurgeTarget constant: its name as a string is refused in the same way
  // as a missing argument.
  EXPECT_EQ(failure("app.purge('ALLCACHES')").rfind("Error 1220: ", 0), 0u);
  EXPECT_EQ(failure("app.purge()").rfind("Error 1220: ", 0), 0u);
}

}  // namespace
}  // namespace vireola::sim
