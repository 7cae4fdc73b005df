// The run's start: the open-document guard, the log file's reopening with its reset, the
// first console lines, the file choice and the RAW decision.
#include <gtest/gtest.h>

#include <fstream>
#include <stdexcept>

#include "conversion/conversion_fixture.h"
#include "conversion/stages/intake.h"
#include "core/app_state.h"
#include "core/log_file.h"
#include "core/path_text.h"
#include "support/scratch_dir.h"

namespace vireola::testing {
namespace {

namespace fs = std::filesystem;
namespace intake = conversion::stages::detail;

const std::string SEPARATOR = "\n" + std::string(40, '-') + "\n";

class Intake : public ConversionTest {};

// An error of the scripted user's own may not leave its event handler (the process would
// abort): the user gives up, cancelling the run, which stops at its first cancel point.
TEST_F(Intake, AnErrorOfTheScriptedUserEndsTheRunAndIsReported) {
  answer_a_good_document();
  simrun::UserPlan plan;
  plan.input = rgb_negative();
  plan.after_file_choice = [] { throw std::runtime_error("the hands slipped"); };
  run(std::move(plan));
  EXPECT_EQ(user_failure, "the hands slipped");
  EXPECT_EQ(user_seen, (std::vector<std::string>{"file dialog", "failed: the hands slipped"}));
  EXPECT_EQ(last_stop(), "INFO - STOP: cancelled (step 2)");
  EXPECT_FALSE(logged("CRASH"));
}

TEST_F(Intake, NothingRecordedMeansNoPhotoshopBeforeTheFileDialog) {
  run({});  // the dialog is cancelled
  EXPECT_TRUE(photoshop_->calls().empty());
  EXPECT_EQ(user_seen, std::vector<std::string>{"file dialog"});
  EXPECT_EQ(console.texts(),
            (std::vector<std::string>{SEPARATOR, "Processing full-resolution data", "Progress: 3%",
                                      "No file selected.", ConsoleRecorder::LINK}));
  EXPECT_EQ(last_stop(), "INFO - STOP: no file selected (step 1)");
  // Hidden only once a file is chosen.
  EXPECT_EQ(window.calls(),
            (std::vector<std::string>{"options_disabled", "set_main_button Select file",
                                      "options_enabled"}));
}

TEST_F(Intake, OpenDocumentGuard) {
  struct Case {
    const char* name;
    std::set<std::int64_t> recorded;
    bool photoshop_there;
    std::function<photoshop::ScriptValue()> open_ids;
    bool stops;
    const char* warning;  // nullptr: none
  } cases[] = {
      {"still open", {12}, true, [] { return photoshop::ScriptValue("12,57"); }, true, nullptr},
      {"blank item and spaces",
       {57},
       true,
       [] { return photoshop::ScriptValue(" 12, , 57 "); },
       true,
       nullptr},
      {"closed since", {12}, true, [] { return photoshop::ScriptValue("57"); }, false, nullptr},
      {"none open", {12}, true, [] { return photoshop::ScriptValue(""); }, false, nullptr},
      {"no Photoshop", {12}, false, nullptr, false, nullptr},
      {"not a number",
       {12},
       true,
       [] { return photoshop::ScriptValue("12,abc"); },
       false,
       "WARNING - Open documents not read: not a document id: 'abc'"},
      {"script fails",
       {12},
       true,
       []() -> photoshop::ScriptValue {
         throw photoshop::ComError(photoshop::HRESULT_DISP_E_EXCEPTION, "Error 21");
       },
       false,
       "WARNING - Open documents not read: Step failed: open_doc_ids"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    reset_app_state();
    console.clear();
    window.clear();
    photoshop_ = std::make_shared<StepPhotoshop>();
    use_photoshop(c.photoshop_there ? photoshop_ : nullptr);
    if (c.open_ids) photoshop_->answer("open_doc_ids", c.open_ids);
    app_state()._open_vireola_ids = c.recorded;
    const std::size_t records_before = records().size();

    run({});
    auto recs = records();
    recs.erase(recs.begin(), recs.begin() + static_cast<std::ptrdiff_t>(records_before));
    if (c.stops) {
      EXPECT_EQ(
          user_seen,
          (std::vector<std::string>{"info Vireola: Export or close the current document first."}));
      EXPECT_TRUE(console.texts().empty());  // no separator, no link line
      EXPECT_EQ(app_state()._open_vireola_ids, c.recorded);
      // Appended to the log as it was: the run's header never came.
      EXPECT_EQ(last_stop(), "INFO - STOP: processed document still open (step 0)");
      EXPECT_EQ(logs->text().find(conversion::stages::RUN_HEADER_MARK), std::string::npos);
      EXPECT_EQ(window.calls(),
                (std::vector<std::string>{"options_disabled", "set_main_button Select file",
                                          "options_enabled"}));
    } else {
      EXPECT_TRUE(app_state()._open_vireola_ids.empty());
      EXPECT_EQ(user_seen, std::vector<std::string>{"file dialog"});
      EXPECT_EQ(first_of(console.texts()), SEPARATOR);
      const bool warned = std::find_if(recs.begin(), recs.end(), [](const std::string& r) {
                            return r.rfind("WARNING - Open documents", 0) == 0;
                          }) != recs.end();
      EXPECT_EQ(warned, c.warning != nullptr);
      if (c.warning) EXPECT_NE(std::find(recs.begin(), recs.end(), c.warning), recs.end());
    }
  }
}

TEST_F(Intake, LogFileIsEmptiedAtTheEleventhRunHeader) {
  const auto header = std::string(60, '=') + "\nNEW PROCESSING STARTED";
  auto old_log = [&](int headers, const std::string& extra) {
    std::string text = extra;
    for (int i = 0; i < headers; ++i) text += "2026-01-01 10:00:00 - INFO - " + header + "\n";
    return text;
  };
  struct Case {
    const char* name;
    std::optional<std::string> before;  // none: no file
    int headers_after;
    bool old_kept;
  } cases[] = {
      {"nine headers: appended", old_log(9, "old\n"), 10, true},
      {"ten headers: emptied", old_log(10, "old\n"), 1, false},
      {"eleven headers: emptied", old_log(11, "old\n"), 1, false},
      {"no file: created", std::nullopt, 1, false},
      {"not UTF-8: appended", old_log(10, "old \xff\xfe\n"), 11, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    logs.reset();
    fs::remove(app_paths().log_file);
    if (c.before) write_file(app_paths().log_file, *c.before);
    logs = std::make_unique<LogCapture>(app_paths().log_file);

    run({});
    const std::string text = logs->text();
    EXPECT_EQ(conversion::stages::detail::count_run_headers(text), c.headers_after);
    EXPECT_EQ(text.rfind("old", 0) == 0, c.old_kept);
    EXPECT_NE(text.find("STOP: no file selected (step 1)"), std::string::npos);
  }
}

TEST(RunHeaders, CountedWithoutOverlap) {
  EXPECT_EQ(intake::count_run_headers(""), 0);
  EXPECT_EQ(intake::count_run_headers("NEW PROCESSING STARTEDNEW PROCESSING STARTED"), 2);
  EXPECT_EQ(intake::count_run_headers("NEW PROCESSING START"), 0);
}

TEST_F(Intake, FastModeAndTheRunHeaderRecords) {
  window.set_options("Fast", false);
  run({});
  EXPECT_EQ(first_of(run_lines()), "Processing 1/4-resolution analysis");
  const auto recs = records();
  const std::string header = "INFO - " + std::string(60, '=') + "\nNEW PROCESSING STARTED";
  auto at = std::find(recs.begin(), recs.end(), header);
  ASSERT_NE(at, recs.end());
  // The separator's record comes just before the header, the disk monitor's just after.
  EXPECT_EQ(*(at - 1), "INFO - " + SEPARATOR);
  EXPECT_EQ((at + 1)->rfind("INFO - Disk free at start: ", 0), 0u) << *(at + 1);
}

TEST_F(Intake, ChosenFileIsRecordedAndTheFinishingButtonsHidden) {
  const auto file = rgb_negative("scan 'one' -x.tif");
  use_photoshop(nullptr);  // the run then stops at the connection
  run({.input = file});
  EXPECT_TRUE(logged("INFO - File: " + path_text(file) + "\n"));
  const auto calls = window.calls();
  const std::vector<std::string> hides{"hide_sat_mask_btn", "hide_local_contrast_btn",
                                       "hide_export_btn"};
  EXPECT_NE(std::search(calls.begin(), calls.end(), hides.begin(), hides.end()), calls.end());
  const auto lines = run_lines();
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[2], "Loading TIFF file...");
}

TEST(RawExtensions, EightExtensionsInAnyCaseFromTheLastDot) {
  const std::pair<const char*, bool> cases[] = {
      {"a.nef", true}, {"a.NEF", true},  {"a.DnG", true},      {"b.tar.cr3", true},
      {"c.rw2", true}, {"d.pef", false}, {"e.tif", false},     {"f.jpg", false},
      {".dng", false}, {"noext", false}, {"g.dng.tif", false}, {"h.raw", false},
      // Dots that open a name are part of it.
      {"..cr2", false}, {"...NEF", false}, {"..x.arw", true}, {"..", false}, {"a.", false},
      // Every letter of the eight in capitals.
      {"p.CR2", true}, {"p.CR3", true}, {"p.NEF", true}, {"p.ARW", true}, {"p.RAF", true},
      {"p.ORF", true}, {"p.RW2", true}, {"p.DNG", true},
  };
  for (const auto& [name, raw] : cases) {
    EXPECT_EQ(intake::counts_as_raw(fs::path("/scans") / name), raw) << name;
  }
}

TEST_F(Intake, RawFileWithoutItsConvertersStopsInTheOrderlyWay) {
  const auto file = dir.file("frame.NEF");
  write_file(file, std::string("not really a raw file"));
  run({.input = file});
  const auto lines = run_lines();
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(std::vector<std::string>(lines.end() - 3, lines.end()),
            (std::vector<std::string>{"Demosaicing RAW file...", "RAW conversion failed.",
                                      ConsoleRecorder::LINK}));
  EXPECT_EQ(last_stop(), "INFO - STOP: RAW conversion failed (step 1)");
  EXPECT_FALSE(logged("CRASH"));
}

TEST_F(Intake, FileGoneAfterTheDialogEndsInTheCrashReport) {
  const auto file = rgb_negative("gone.tif");
  run({.input = file, .after_file_choice = [file] { fs::remove(file); }});
  EXPECT_TRUE(logged(" - ERROR - CRASH: "));
  EXPECT_FALSE(app_state().processing.load());
}

}  // namespace
}  // namespace vireola::testing
