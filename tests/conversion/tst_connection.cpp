// The Photoshop connection and the document checks, against a Photoshop that answers each
// script by its step name: the workspace flags, the header refusal before Open, the document
// record, the mode, history and profile checks with their stops, and the last preparations.
#include <gtest/gtest.h>

#include "conversion/conversion_fixture.h"
#include "conversion/stages/connection.h"
#include "conversion/stages/connection_scripts.h"
#include "core/app_state.h"
#include "core/cancel.h"
#include "core/path_text.h"
#include "support/image_files.h"
#include "support/scratch_dir.h"

namespace vireola::testing {
namespace {

namespace fs = std::filesystem;
namespace detail = conversion::stages::detail;
using photoshop::ScriptValue;

const std::string NOT_RGB_BOX =
    "info Error: This file is not in RGB mode.\nPlease convert to RGB before processing.";

class Connection : public ConversionTest {
 protected:
  void SetUp() override {
    ConversionTest::SetUp();
    answer_a_good_document();
    write_file(app_paths().workspace_path, std::string("workspace"));
  }
  // The steps sent after `first`, up to and with `last`.
  std::vector<std::string> steps_between(const std::string& first, const std::string& last) {
    const auto calls = photoshop_->calls();
    auto a = std::find(calls.begin(), calls.end(), first);
    auto b = std::find(a, calls.end(), last);
    if (a == calls.end() || b == calls.end()) return {};
    return {a, b + 1};
  }
  std::size_t count(const std::string& step) {
    const auto calls = photoshop_->calls();
    return static_cast<std::size_t>(std::count(calls.begin(), calls.end(), step));
  }
};

TEST_F(Connection, PhotoshopNotAvailableStopsBeforeAnyScript) {
  use_photoshop(nullptr);
  run({.input = rgb_negative()});
  const auto lines = run_lines();
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(std::vector<std::string>(lines.end() - 3, lines.end()),
            (std::vector<std::string>{"Error: Photoshop is not available.",
                                      "Please ensure Photoshop is installed and accessible.",
                                      ConsoleRecorder::LINK}));
  EXPECT_TRUE(logged(" - ERROR - Photoshop not available: "));
  EXPECT_EQ(last_stop(), "INFO - STOP: Photoshop not available (step 1)");
  EXPECT_EQ(window.button_text(), "Select file");
}

TEST_F(Connection, GoodDocumentGoesThroughEveryStepInOrder) {
  const auto file = rgb_negative();
  run({.input = file});
  // The stage's own calls come first; the samplings follow (the scripted user cancels there).
  const auto all_calls = photoshop_->calls();
  ASSERT_GE(all_calls.size(), 14u);
  EXPECT_EQ(
      std::vector<std::string>(all_calls.begin(), all_calls.begin() + 14),
      (std::vector<std::string>{
          "ps_version", "initial_purge", "check_ws_marker", "select_workspace", "display_dialogs 3",
          "open " + path_text(file), "doc_id", "doc_name", "set_marquee_tool_on_open", "check_mode",
          "check_history", "read_profile", "remove_profile", "disable_dialogs"}));
  EXPECT_EQ(app_state()._vireola_doc_id, std::optional<std::int64_t>(57));
  EXPECT_EQ(app_state()._export_sources.at("neg.tif"), file);
  EXPECT_TRUE(app_state()._workspace_selected);
  const auto recs = records();
  for (const char* r :
       {"INFO - Photoshop version: 26.0.0", "INFO - Workspace Vireola select: ok, reset ok (Rset)",
        "INFO - Progress: 6%", "INFO - Embedded profile in file: none",
        "INFO - Color mode in file header: RGB"}) {
    EXPECT_NE(std::find(recs.begin(), recs.end(), r), recs.end()) << r;
  }
  const auto lines = run_lines();
  const std::vector<std::string> stage_lines{"No profile attached", "Native device RGB",
                                             "Working space: see Edit > Color Settings"};
  const auto at = std::search(lines.begin(), lines.end(), stage_lines.begin(), stage_lines.end());
  EXPECT_NE(at, lines.end()) << "the stage's three closing console lines, in order";
  // The button read "Cancel" from the open document on; the worker gave it back.
  const auto calls = window.calls();
  EXPECT_NE(std::find(calls.begin(), calls.end(), "set_main_button Cancel"), calls.end());
  EXPECT_EQ(window.button_text(), "Select file");
  EXPECT_FALSE(logged("CRASH"));
}

TEST_F(Connection, WorkspaceIsSelectedOnlyWhenTheTwoFlagsSaySo) {
  struct Case {
    const char* name;
    bool file_there;
    bool selected_before;
    std::function<ScriptValue()> marker;
    std::function<ScriptValue()> select;
    bool checks;
    bool selects;
    bool selected_after;
    const char* record;  // nullptr: none about the selection
  } cases[] = {
      {"first run", true, false, [] { return ScriptValue("new"); },
       [] { return ScriptValue("ok, reset ok (Rset)"); }, true, true, true,
       "INFO - Workspace Vireola select: ok, reset ok (Rset)"},
      {"first run, marker set", true, false, [] { return ScriptValue("set"); },
       [] { return ScriptValue("ok, reset ok (reset)"); }, true, true, true,
       "INFO - Workspace Vireola select: ok, reset ok (reset)"},
      {"both flags", true, true, [] { return ScriptValue("set"); }, nullptr, true, false, true,
       nullptr},
      {"Photoshop restarted", true, true, [] { return ScriptValue("new"); },
       [] { return ScriptValue("ok, reset ok (Rset)"); }, true, true, true,
       "INFO - Workspace Vireola select: ok, reset ok (Rset)"},
      {"marker unreadable", true, true,
       []() -> ScriptValue { throw photoshop::ComError(photoshop::HRESULT_DISP_E_EXCEPTION, "x"); },
       [] { return ScriptValue("ok, reset ok (Rset)"); }, true, true, true,
       "INFO - Workspace Vireola select: ok, reset ok (Rset)"},
      {"workspace missing", true, false, [] { return ScriptValue("new"); },
       [] { return ScriptValue("select failed: Error: no such workspace"); }, true, true, false,
       "INFO - Workspace Vireola select: select failed: Error: no such workspace"},
      {"reset failed counts", true, false, [] { return ScriptValue("new"); },
       [] { return ScriptValue("ok, reset failed: Error: 8800"); }, true, true, true,
       "INFO - Workspace Vireola select: ok, reset failed: Error: 8800"},
      {"script fails", true, false, [] { return ScriptValue("new"); },
       []() -> ScriptValue { throw photoshop::ComError(photoshop::HRESULT_DISP_E_EXCEPTION, "x"); },
       true, true, false, "WARNING - Workspace select error: Step failed: select_workspace"},
      {"no workspace file", false, false, nullptr, nullptr, false, false, false, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    reset_app_state();
    app_state()._workspace_selected = c.selected_before;
    photoshop_ = std::make_shared<StepPhotoshop>();
    use_photoshop(photoshop_);
    answer_a_good_document();
    if (c.marker) photoshop_->answer("check_ws_marker", c.marker);
    if (c.select) photoshop_->answer("select_workspace", c.select);
    std::error_code ec;
    fs::remove(app_paths().workspace_path, ec);
    if (c.file_there) write_file(app_paths().workspace_path, std::string("workspace"));
    const std::size_t before = records().size();

    run({.input = rgb_negative()});
    EXPECT_EQ(photoshop_->sent("check_ws_marker"), c.checks);
    EXPECT_EQ(photoshop_->sent("select_workspace"), c.selects);
    EXPECT_EQ(app_state()._workspace_selected, c.selected_after);
    auto recs = records();
    recs.erase(recs.begin(), recs.begin() + static_cast<std::ptrdiff_t>(before));
    const auto about = std::count_if(recs.begin(), recs.end(), [](const std::string& r) {
      return r.find("Workspace") != std::string::npos;
    });
    EXPECT_EQ(about, c.record ? 1 : 0);
    if (c.record) EXPECT_NE(std::find(recs.begin(), recs.end(), c.record), recs.end());
  }
}

TEST_F(Connection, RefusedHeaderModesStopBeforeOpen) {
  struct Case {
    const char* name;
    std::function<fs::path()> write;
    const char* mode;
  } cases[] = {
      {"grey JPEG", [&] { return write_grey_jpeg(dir.path()); }, "L"},
      {"CMYK TIFF", [&] { return write_cmyk_tiff(dir.path()); }, "CMYK"},
      {"Lab TIFF", [&] { return write_lab_tiff(dir.path()); }, "LAB"},
      {"16-bit grey TIFF",
       [&] {
         write_tiff(dir.file("grey16.tif"), TiffSpec{.width = 4, .height = 2, .channels = 1},
                    nullptr);
         return dir.file("grey16.tif");
       },
       "I;16"},
      {"TIFF without a photometric tag",
       [&] {
         write_tiff(
             dir.file("bare.tif"),
             TiffSpec{.width = 4, .height = 2, .bits = 8, .photometric = PHOTOMETRIC_OMITTED},
             nullptr);
         return dir.file("bare.tif");
       },
       "L"},
      {"palette PNG",
       [&] {
         write_png(dir.file("p.png"), {.color_type = 3});
         return dir.file("p.png");
       },
       "P"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    photoshop_ = std::make_shared<StepPhotoshop>();
    use_photoshop(photoshop_);
    answer_a_good_document();
    console.clear();
    run({.input = c.write()});
    EXPECT_EQ(last_of(user_seen), NOT_RGB_BOX);
    EXPECT_FALSE(photoshop_->sent("doc_id"));
    const auto calls = photoshop_->calls();
    EXPECT_EQ(std::count_if(calls.begin(), calls.end(),
                            [](const std::string& s) { return s.rfind("open ", 0) == 0; }),
              0);
    EXPECT_TRUE(logged("INFO - Color mode in file header: " + std::string(c.mode) + "\n"));
    EXPECT_EQ(last_stop(),
              "INFO - STOP: not RGB (" + std::string(c.mode) + ", read from file header) (step 2)");
    EXPECT_EQ(last_of(console.texts()), ConsoleRecorder::LINK);
  }
}

TEST_F(Connection, DocumentChecksThatStopCloseTheDocument) {
  struct Case {
    const char* name;
    const char* step;
    ScriptValue answer;
    const char* box;  // nullptr: none
    const char* close_step;
    const char* reason;
  } cases[] = {
      {"greyscale document", "check_mode", ScriptValue("DocumentMode.GRAYSCALE"),
       NOT_RGB_BOX.c_str(), "close_non_rgb", "not RGB"},
      {"CMYK document", "check_mode", ScriptValue("DocumentMode.CMYK"), NOT_RGB_BOX.c_str(),
       "close_non_rgb", "not RGB"},
      {"three history states", "check_history", ScriptValue("3"),
       "info Error: Photoshop history states must be at least 4.\nPreferences > Performance > "
       "History States",
       "close_low_history", "history states < 4"},
      {"no answer on history states", "check_history", ScriptValue(""),
       "info Error: Photoshop history states must be at least 4.\nPreferences > Performance > "
       "History States",
       "close_low_history", "history states < 4"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    photoshop_ = std::make_shared<StepPhotoshop>();
    use_photoshop(photoshop_);
    answer_a_good_document();
    photoshop_->answer(c.step, c.answer);
    console.clear();
    run({.input = rgb_negative()});
    EXPECT_EQ(last_of(user_seen), c.box);
    const auto calls = photoshop_->calls();
    EXPECT_EQ(last_of(calls), c.close_step);
    EXPECT_NE(last_of(photoshop_->texts()).value_or("").find("var id=57;"), std::string::npos);
    EXPECT_EQ(last_stop(), "INFO - STOP: " + std::string(c.reason) + " (step 2)");
    EXPECT_EQ(last_of(console.texts()), ConsoleRecorder::LINK);
    EXPECT_FALSE(logged("CRASH"));
  }
}

TEST_F(Connection, HistoryStatesAnswers) {
  const std::pair<ScriptValue, long long> whole[] = {
      {ScriptValue("50"), 50}, {ScriptValue(" 4 "), 4}, {ScriptValue("3"), 3},
      {ScriptValue(""), 0},    {ScriptValue(), 0},      {ScriptValue(20.0), 20}};
  for (const auto& [answer, n] : whole)
    EXPECT_EQ(detail::history_states(answer), n) << answer.text();
  for (const char* bad : {"abc", "4.5", "4 states", "+-4"}) {
    EXPECT_THROW(detail::history_states(ScriptValue(bad)), Error) << bad;
  }
  // An answer that is no whole number is recorded and passes.
  photoshop_->answer("check_history", ScriptValue("many"));
  run({.input = rgb_negative()});
  EXPECT_TRUE(logged("WARNING - Could not check history states: "));
  EXPECT_TRUE(photoshop_->sent("read_profile"));
}

TEST_F(Connection, ProfileConvertedOnOpeningStopsWithTheRedWarningLast) {
  const auto file = rgb_negative("tagged.tif", icc_profile("sRGB IEC61966-2.1"));
  photoshop_->answer("read_profile", ScriptValue("  Adobe RGB (1998) \n"));
  photoshop_->fail("close_converted");  // ignored
  run({.input = file});
  EXPECT_TRUE(logged("INFO - Embedded profile in file: sRGB IEC61966-2.1\n"));
  EXPECT_TRUE(
      logged("WARNING - Profile converted on open: file=sRGB IEC61966-2.1 "
             "document=Adobe RGB (1998)\n"));
  EXPECT_EQ(last_of(console.texts()),
            "WARNING WARNING: Photoshop converted this file from sRGB IEC61966-2.1 to Adobe RGB "
            "(1998) when opening it. Pixel values are no longer raw. Set Edit > Color Settings > "
            "RGB to \"Preserve Embedded Profiles\", then process again.");
  EXPECT_EQ(last_of(photoshop_->calls()), "close_converted");
  EXPECT_EQ(last_stop(), "INFO - STOP: profile converted on open (step 2)");
  EXPECT_FALSE(logged("CRASH"));
}

TEST_F(Connection, ProfileComparisonAndTheConsoleLines) {
  struct Case {
    const char* name;
    std::string file_icc;  // empty: untagged file
    std::function<ScriptValue()> document;
    bool stops;
    const char* line;  // the first console line of the profile step
    const char* warning;
  } cases[] = {
      {"same name", "sRGB IEC61966-2.1", [] { return ScriptValue("sRGB IEC61966-2.1"); }, false,
       "Profile removed: sRGB IEC61966-2.1", nullptr},
      {"differs in case only", "Adobe RGB (1998)", [] { return ScriptValue("ADOBE rgb (1998)"); },
       false, "Profile removed: ADOBE rgb (1998)", nullptr},
      {"full case folding",
       "Stra\xC3\x9F"
       "e RGB",
       [] { return ScriptValue("STRASSE RGB"); }, false, "Profile removed: STRASSE RGB", nullptr},
      {"tagged file, untagged document", "sRGB IEC61966-2.1", [] { return ScriptValue(""); }, false,
       "No profile attached", nullptr},
      {"untagged file", "", [] { return ScriptValue("Display P3"); }, false,
       "Profile removed: Display P3", nullptr},
      {"profile unreadable", "sRGB IEC61966-2.1",
       []() -> ScriptValue { throw photoshop::ComError(photoshop::HRESULT_DISP_E_EXCEPTION, "x"); },
       false, "No profile attached", "WARNING - Could not read profile: Step failed: read_profile"},
      {"answer not text", "sRGB IEC61966-2.1", [] { return ScriptValue(7.0); }, false,
       "No profile attached", "WARNING - Could not read profile: "},
      {"different name", "sRGB IEC61966-2.1", [] { return ScriptValue("ProPhoto RGB"); }, true,
       nullptr, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    photoshop_ = std::make_shared<StepPhotoshop>();
    use_photoshop(photoshop_);
    answer_a_good_document();
    photoshop_->answer("read_profile", c.document);
    console.clear();
    const std::size_t before = records().size();
    std::vector<std::uint8_t> icc;
    if (!c.file_icc.empty()) icc = icc_profile(c.file_icc);
    run({.input = rgb_negative("p.tif", icc)});
    EXPECT_EQ(photoshop_->sent("remove_profile"), !c.stops);
    auto recs = records();
    recs.erase(recs.begin(), recs.begin() + static_cast<std::ptrdiff_t>(before));
    if (c.warning) {
      EXPECT_NE(std::find_if(recs.begin(), recs.end(),
                             [&](const std::string& r) { return r.rfind(c.warning, 0) == 0; }),
                recs.end());
    }
    if (c.line) {
      const auto lines = run_lines();
      auto at = std::find(lines.begin(), lines.end(), c.line);
      ASSERT_NE(at, lines.end());
      ASSERT_GE(lines.end() - at, 3);
      EXPECT_EQ(*(at + 1), "Native device RGB");
      EXPECT_EQ(*(at + 2), "Working space: see Edit > Color Settings");
    }
  }
}

TEST(CaseFolding, FullFoldingAsUnicodeDefines) {
  EXPECT_TRUE(detail::same_after_case_folding("sRGB", "SRGB"));
  EXPECT_TRUE(
      detail::same_after_case_folding("Stra\xC3\x9F"
                                      "e",
                                      "STRASSE"));
  EXPECT_TRUE(detail::same_after_case_folding("\xEF\xAC\x81le", "FILE"));  // the fi ligature
  EXPECT_TRUE(detail::same_after_case_folding("\xCE\xA3\xCE\xB1", "\xCF\x83\xCE\x91"));
  EXPECT_FALSE(detail::same_after_case_folding("sRGB", "sRGB "));  // nothing else normalised
  EXPECT_FALSE(detail::same_after_case_folding("Adobe RGB", "Adobe RGB (1998)"));
}

TEST(HeaderModes, TheTwelveRefusedModes) {
  for (const char* m :
       {"LAB", "CMYK", "L", "LA", "1", "P", "PA", "I", "I;16", "I;16B", "I;16L", "F"}) {
    EXPECT_TRUE(detail::is_refused_header_mode(m)) << m;
  }
  for (const char* m : {"", "RGB", "RGBA", "RGBX", "YCbCr", "l", "cmyk"}) {
    EXPECT_FALSE(detail::is_refused_header_mode(m)) << m;
  }
}

TEST(DocumentId, ReadAsANumberAndTruncated) {
  const std::pair<ScriptValue, std::int64_t> cases[] = {{ScriptValue("57"), 57},
                                                        {ScriptValue(" 57.9 "), 57},
                                                        {ScriptValue(12.0), 12},
                                                        {ScriptValue("1e3"), 1000}};
  for (const auto& [answer, id] : cases)
    EXPECT_EQ(detail::document_id(answer), id) << answer.text();
  for (const auto& bad :
       {ScriptValue(), ScriptValue(""), ScriptValue("x57"), ScriptValue("1e400")}) {
    EXPECT_THROW(detail::document_id(bad), Error) << bad.text();
  }
}

TEST_F(Connection, UnreadableIdAndNameAreRecordedAndTheRunGoesOn) {
  photoshop_->fail("doc_id");
  photoshop_->fail("doc_name");
  run({.input = rgb_negative()});
  EXPECT_TRUE(logged("WARNING - Document id not read: Step failed: doc_id\n"));
  EXPECT_TRUE(logged("WARNING - Document name not read: Step failed: doc_name\n"));
  EXPECT_FALSE(app_state()._vireola_doc_id.has_value());
  EXPECT_TRUE(app_state()._export_sources.empty());
  EXPECT_TRUE(photoshop_->sent("disable_dialogs"));
}

TEST_F(Connection, LinearScanAndTheDialogsSwitchedOff) {
  window.set_options("Quality", true);
  photoshop_->fail("disable_dialogs");
  run({.input = rgb_negative()});
  EXPECT_EQ(steps_between("remove_profile", "disable_dialogs"),
            (std::vector<std::string>{"remove_profile", "linear_gamma", "disable_dialogs"}));
  const auto lines = run_lines();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "Linear scan: gamma 2.2 applied"), lines.end());
  EXPECT_TRUE(logged("WARNING - Could not disable dialogs: Step failed: disable_dialogs\n"));
  EXPECT_FALSE(logged("CRASH"));
}

TEST_F(Connection, FailuresThePartLetsThroughEndInTheCrashReport) {
  for (const char* step : {"initial_purge", "set_marquee_tool_on_open", "check_mode",
                           "check_history", "remove_profile"}) {
    SCOPED_TRACE(step);
    reset_app_state();
    photoshop_ = std::make_shared<StepPhotoshop>();
    use_photoshop(photoshop_);
    answer_a_good_document();
    photoshop_->fail(step);
    const std::size_t before = logs->text().size();
    run({.input = rgb_negative()});
    const std::string text = logs->text().substr(before);
    EXPECT_NE(text.find("CRASH: "), std::string::npos);
    EXPECT_NE(text.find("Step failed: " + std::string(step)), std::string::npos);
    EXPECT_EQ(text.find("STOP: "), std::string::npos);
  }
}

TEST_F(Connection, CancelBeforeTheFirstCancelPointTakesEffectThere) {
  // The main window's close box during the file's opening.
  photoshop_->answer("set_marquee_tool_on_open", [] {
    app_state().set_cancel_requested(true);
    return ScriptValue();
  });
  run({.input = rgb_negative()});
  const auto calls = photoshop_->calls();
  EXPECT_EQ(last_of(calls), "cancel_close");
  EXPECT_FALSE(photoshop_->sent("check_mode"));
  EXPECT_EQ(last_stop(), "INFO - STOP: cancelled (step 2)");
  const auto lines = console.texts();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(std::vector<std::string>(lines.end() - 2, lines.end()),
            (std::vector<std::string>{"Cancelled by user", ConsoleRecorder::LINK}));
  EXPECT_FALSE(logged("CRASH"));
}

TEST_F(Connection, TheIntermediateTiffOfARawFileIsDeletedAfterTheOpening) {
  for (const bool there : {true, false}) {
    SCOPED_TRACE(there);
    const fs::path tiff = dir.file(there ? "frame.tiff" : "gone.tiff");
    if (there) write_file(tiff, std::string("linear"));
    conversion::RunContext ctx;
    ctx.is_from_raw = true;
    ctx.source_file = dir.file("frame.NEF");
    ctx.file_to_open = tiff;
    const std::size_t before = records().size();
    EXPECT_EQ(conversion::stages::run_connection(ctx), conversion::StageResult::Continue);
    EXPECT_FALSE(fs::exists(tiff));
    auto recs = records();
    recs.erase(recs.begin(), recs.begin() + static_cast<std::ptrdiff_t>(before));
    const auto deleted =
        std::find(recs.begin(), recs.end(), "INFO - Intermediate TIFF deleted: " + path_text(tiff));
    EXPECT_EQ(deleted != recs.end(), there) << "only a real deletion is reported";
    const std::string not_deleted =
        "INFO - Intermediate TIFF not deleted now (cleaned at next start): ";
    EXPECT_EQ(std::any_of(recs.begin(), recs.end(),
                          [&](const std::string& r) { return r.rfind(not_deleted, 0) == 0; }),
              !there);
  }
}

TEST(ConnectionScripts, ValuesEnterThroughTheEscapingHelper) {
  namespace scripts = conversion::stages::connection_scripts;
  EXPECT_EQ(scripts::set_marquee_tool_on_open().text, "app.currentTool=\"marqueeRectTool\";");
  EXPECT_NE(scripts::check_ws_marker().text.find("getCustomOptions(\"vireolaWorkspace\")"),
            std::string::npos);
  EXPECT_NE(scripts::select_workspace().text.find("var WS=\"Vireola\";"), std::string::npos);
  EXPECT_NE(scripts::linear_gamma().text.find("var GAMMA=2.2;"), std::string::npos);
}

}  // namespace
}  // namespace vireola::testing
