// The fault matrix: whole runs through the real run worker against the simulated editor, each
// meeting one fault — a cancel at a cancel point, a script that Photoshop refuses, Photoshop
// quitting, a script failing after a cancel request — and then a second run in the same process
// that must finish. After each fault: the
// STOP record or crash report, the document closed or left, nothing of ours left in the
// temporary folders, the negative untouched.
//
// The failing-script rows come from the program's own script registry, so a script added to the
// run is a row without anyone listing it here; TheRowsAreTheStepsTheRunSends keeps the registry
// and the run's real steps in step with the rows.
#include <gtest/gtest.h>

#include <QApplication>
#include <QWidget>
#include <algorithm>
#include <cctype>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "conversion/conversion_fixture.h"
#include "conversion/run_frame.h"
#include "conversion/script_registry.h"
#include "conversion/whole_run_fixture.h"
#include "core/app_state.h"
#include "core/path_text.h"
#include "core/window_registry.h"
#include "host/fake_system.h"
#include "host/temp_path.h"
#include "run_driver.h"
#include "scripted_user.h"
#include "sim/editor.h"
#include "sim/sim_application.h"
#include "support/negatives.h"

namespace vireola::testing {
namespace {

namespace fs = std::filesystem;

// How the run goes: a marquee on the film base of an 8-bit scan (so the 16-bit conversion runs
// too), SKIP at the mask sampling, "Linear scan" ticked, or a scan of a scene without colour (the
// Auto presets then raise the saturation, which only a dull picture gets).
enum class Road { Marquee, Skip, Linear, Grey };

const char* road_name(Road road) {
  static constexpr const char* names[] = {"marquee", "skip", "linear scan", "grey scene"};
  return names[static_cast<int>(road)];
}

// FailureAfterCancel: the user asks to cancel and a script fails before the next cancel point.
enum class Fault { Cancel, FailingScript, Quit, FailureAfterCancel };

struct Row {
  Fault fault = Fault::FailingScript;
  std::string step;  // the script that fails, or at which Photoshop quits
  int point = 0;     // the cancel point
  Road road = Road::Marquee;
};

// --- what the run makes of each fault -----------------------------------------------------------

// Script failures the run absorbs, with the prefix of the warning record each leaves; the run
// then finishes. Every other failing script ends the run in the worker's crash report.
const std::map<std::string, std::string>& absorbed() {
  static const std::map<std::string, std::string> m{
      {"ps_version", "Photoshop version not read: "},
      {"select_workspace", "Workspace select error: "},
      {"doc_id", "Document id not read: "},
      {"doc_name", "Document name not read: "},
      {"read_profile", "Could not read profile: "},
      {"disable_dialogs", "Could not disable dialogs: "},
      {"hide_palettes", "Could not toggle palettes: "},
      {"auto_saturation", "Auto saturation not applied: "},
      {"final_toggle_palettes", "Final togglePalettes error: "},
      {"final_fit", "Final fitOnScreen error: "},
      {"final_wb", "Final WB error: "},
      {"final_refresh", "Final refresh error: "},
  };
  return m;
}

// Failures ignored without a word; the run finishes.
const std::set<std::string>& ignored() {
  static const std::set<std::string> s{"check_ws_marker", "restore_tool", "restore_tool_end"};
  return s;
}

// The step a cancel at each point stops at (index: point - 1).
constexpr int CANCEL_STEP[9] = {2, 2, 7, 11, 14, 19, 21, 25, 26};

// One step of each stage at which Photoshop quits, and whether the run had hidden the palettes
// then (the recovery cannot show them again: Photoshop is gone).
struct QuitRow {
  const char* step;
  bool palettes_hidden;
};
constexpr QuitRow QUITS[] = {{"remove_profile", false}, {"read_mask", true},
                             {"export_tiff", true},     {"create_contrast", true},
                             {"export_lum_tiff", true}, {"restore_tool_end", false}};

// Registry entries that a converting run does not send: the open-document guard, the cancel
// check and the crash recovery, the stops' close scripts, the tool restore of a cancel, and the
// registry's own samples of the layer check and of the curve read-back.
const std::set<std::string>& off_the_road() {
  static const std::set<std::string> s{
      "open_doc_ids",      "cancel_close",      "cancel_restore_palettes", "close_crash",
      "close_non_rgb",     "close_low_history", "close_converted",         "restore_tool_cancel",
      "verify_Background", "read_T1_prelude"};
  return s;
}

Road road_of(const std::string& step) {
  if (step == "linear_gamma") return Road::Linear;
  if (step == "auto_saturation") return Road::Grey;
  if (step == "select_zone_for_mask" || step == "read_mask_no_border" ||
      step == "deselect_zone_mask") {
    return Road::Skip;
  }
  return Road::Marquee;
}

// The layer check is one script for every layer: one row per stage that checks layers.
constexpr const char* LAYER_CHECKS[] = {"verify_T0", "verify_WHITE BALANCE"};

std::vector<Row> matrix() {
  std::vector<Row> rows;
  for (int p = 1; p <= 9; ++p) rows.push_back({Fault::Cancel, "", p, Road::Marquee});
  for (const auto& entry : conversion::script_registry()) {
    if (off_the_road().count(entry.step)) continue;
    rows.push_back({Fault::FailingScript, entry.step, 0, road_of(entry.step)});
  }
  for (const char* step : LAYER_CHECKS) rows.push_back({Fault::FailingScript, step});
  for (const auto& q : QUITS) rows.push_back({Fault::Quit, q.step});
  // Between cancel points, with the palettes hidden.
  rows.push_back({Fault::FailureAfterCancel, "read_T1"});
  return rows;
}

std::string row_name(const Row& r) {
  std::string name = r.fault == Fault::Cancel ? "cancel_at_point_" + std::to_string(r.point)
                     : r.fault == Fault::FailingScript ? "failing_" + r.step
                     : r.fault == Fault::Quit          ? "quitting_at_" + r.step
                                                       : "cancel_then_failing_" + r.step;
  for (char& c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return name;
}

// CTest names each row by this text (gtest itself numbers them).
void PrintTo(const Row& r, std::ostream* os) { *os << row_name(r); }

// --- the test bed -------------------------------------------------------------------------------

// What one run left: its console lines and log records, and each script step it sent with the
// step of the run at that moment.
struct RunSeen {
  std::vector<std::string> console;
  std::vector<std::string> records;
  std::vector<std::pair<std::string, int>> steps;
  std::vector<std::string> user_saw;  // what the scripted user met

  bool recorded(const std::string& piece) const {
    return std::any_of(records.begin(), records.end(),
                       [&](const std::string& r) { return r.find(piece) != std::string::npos; });
  }
  std::vector<std::string> stops() const {
    std::vector<std::string> out;
    for (const auto& r : records) {
      if (r.rfind("INFO - STOP: ", 0) == 0) out.push_back(r);
    }
    return out;
  }
  bool crashed() const { return recorded("ERROR - CRASH: "); }
  // The crash record comes before the record of the console message that explains it.
  bool crash_before_message() const {
    auto crash = std::find_if(records.begin(), records.end(), [](const std::string& r) {
      return r.rfind("ERROR - CRASH: ", 0) == 0;
    });
    return std::any_of(crash, records.end(),
                       [](const std::string& r) { return r.rfind("INFO - \n", 0) == 0; });
  }
  bool done() const {
    return std::any_of(console.begin(), console.end(),
                       [](const std::string& l) { return l.rfind("\nDone in ", 0) == 0; });
  }
  bool sent(const std::string& step) const {
    return std::any_of(steps.begin(), steps.end(), [&](const auto& s) { return s.first == step; });
  }
  // The run's step when `step` was first sent; -1 when it was not sent.
  int step_at(const std::string& step) const {
    for (const auto& s : steps) {
      if (s.first == step) return s.second;
    }
    return -1;
  }
};

class FaultMatrixBed : public WholeRun {
 protected:
  void SetUp() override {
    WholeRun::SetUp();
    drives->system_temp = dir.file("system temp");
    // The program's workspace beside it and installed in Photoshop, so the workspace scripts
    // are sent.
    write_file(editor().settings_folder() / "WorkSpaces" / "Vireola.psw", std::string("workspace"));
    write_file(app_paths().workspace_path, std::string("workspace"));
    photoshop::set_step_observer([this](const std::string& step) { on_step(step); });

    const NegativeSpec spec{.width = 120, .height = 80, .border = 8};
    const Fill colour = synthetic_negative(spec);
    write_tiff(negative, {.width = 120, .height = 80, .bits = 8}, colour);
    // The grey patches of the scene's upper half, repeated in its lower half.
    write_tiff(grey_negative, {.width = 120, .height = 80, .bits = 8},
               [colour](int x, int y) { return colour(x, y >= 40 && y < 72 ? y - 32 : y); });
    negative_bytes = read_file(negative);
    grey_negative_bytes = read_file(grey_negative);
  }

  void TearDown() override {
    photoshop::set_step_observer({});
    conversion::detail::set_cancel_point_hook({});
    WholeRun::TearDown();
  }

  static sim::Editor& editor() { return sim::Editor::instance(); }

  // The fault that the next run meets (none: a run without faults).
  void arm(const std::optional<Row>& row) {
    {
      std::lock_guard lock(mutex_);
      armed_ = row;
      fired_ = false;
    }
    if (row && row->fault == Fault::Cancel) {
      conversion::detail::set_cancel_point_hook([this, point = row->point](int p) {
        if (p != point) return;
        std::lock_guard lock(mutex_);
        fired_ = true;
        app_state().set_cancel_requested(true);
      });
    } else {
      conversion::detail::set_cancel_point_hook({});
    }
  }
  bool fired() {
    std::lock_guard lock(mutex_);
    return fired_;
  }

  // One whole run as "Select file" starts it, the user taking `road`.
  RunSeen run_once(Road road) {
    window.set_options("Fast", road == Road::Linear);
    const std::size_t lines_before = console.texts().size();
    const std::size_t records_before = records().size();
    {
      std::lock_guard lock(mutex_);
      steps_.clear();
    }
    simrun::UserPlan plan = user_of(input_of(road));
    if (road == Road::Skip) {
      plan.mask.reset();
      plan.skip_mask = true;
    }
    bool ended = false;
    std::vector<std::string> user_saw;
    {
      simrun::ScriptedUser user(std::move(plan), hands());
      ended = simrun::run_to_end(std::chrono::minutes(5));
      user_saw = user.seen();
    }
    EXPECT_TRUE(ended) << "the run did not end";
    for (QWidget* w : QApplication::topLevelWidgets()) destroy_window(w);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    RunSeen seen;
    seen.user_saw = std::move(user_saw);
    const auto lines = console.texts();
    seen.console.assign(lines.begin() + static_cast<std::ptrdiff_t>(lines_before), lines.end());
    const auto recs = records();
    seen.records.assign(recs.begin() + static_cast<std::ptrdiff_t>(records_before), recs.end());
    std::lock_guard lock(mutex_);
    seen.steps = steps_;
    return seen;
  }

  // What the user does between the runs: start Photoshop again when it has gone, and close
  // whatever the first run left open.
  void tidy_up_photoshop() {
    if (editor().has_quit()) editor().relaunch();
    sim::make_application()->do_javascript(
        "while (app.documents.length) app.documents[0].close(SaveOptions.DONOTSAVECHANGES);");
  }

  // Files of ours in the temporary folders: everything under a "Vireola_temp" folder and
  // every file named as one of the run's temporary files, anywhere in the test's folders, the
  // system's temporary folder too (WholeRun's own looks at the drive's "Vireola_temp" only).
  std::vector<std::string> temp_files_left() const {
    std::vector<std::string> left;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(dir.path(), ec); !ec && it != fs::end(it);
         it.increment(ec)) {
      if (!it->is_regular_file(ec)) continue;
      const std::string text = path_text(it->path());
      const std::string name = it->path().filename().string();
      if (text.find("Vireola_temp") != std::string::npos ||
          name.find("_temp") != std::string::npos) {
        left.push_back(text);
      }
    }
    return left;
  }

  // A run without faults that finished: the closing line, no stop or crash, the stack done.
  void expect_finished(const RunSeen& run) {
    EXPECT_FALSE(run.crashed()) << joined(run.records);
    EXPECT_EQ(run.stops(), std::vector<std::string>{});
    EXPECT_TRUE(run.done()) << joined(run.console) << "the user met:\n" << joined(run.user_saw);
    EXPECT_EQ(app_state().current_step, 33);
    EXPECT_FALSE(app_state().processing);
    EXPECT_EQ(window.button_text(), "Select file");
    EXPECT_TRUE(window.finishing_buttons_shown());
    EXPECT_EQ(temp_files_left(), std::vector<std::string>{});
  }

  static std::string joined(const std::vector<std::string>& lines) {
    std::string out;
    for (const auto& l : lines) out += l + "\n";
    return out;
  }

  fs::path negative = dir.file("negative.tif");
  fs::path grey_negative = dir.file("grey negative.tif");
  std::string negative_bytes;
  std::string grey_negative_bytes;

  const fs::path& input_of(Road road) const {
    return road == Road::Grey ? grey_negative : negative;
  }
  const std::string& input_bytes(Road road) const {
    return road == Road::Grey ? grey_negative_bytes : negative_bytes;
  }

 private:
  void on_step(const std::string& step) {
    std::lock_guard lock(mutex_);
    steps_.emplace_back(step, app_state().current_step.load());
    if (!armed_ || fired_ || armed_->step != step) return;
    if (armed_->fault == Fault::FailingScript) {
      fired_ = true;
      editor().fail_next_call(photoshop::HRESULT_DISP_E_EXCEPTION,
                              "Error 8800: General Photoshop error occurred.");
    } else if (armed_->fault == Fault::Quit) {
      fired_ = true;
      editor().quit();
    } else if (armed_->fault == Fault::FailureAfterCancel) {
      fired_ = true;
      app_state().set_cancel_requested(true);
      editor().fail_next_call(photoshop::HRESULT_DISP_E_EXCEPTION,
                              "Error 8800: General Photoshop error occurred.");
    }
  }

  std::mutex mutex_;
  std::optional<Row> armed_;
  bool fired_ = false;
  std::vector<std::pair<std::string, int>> steps_;
};

// --- the rows -----------------------------------------------------------------------------------

class FaultMatrix : public FaultMatrixBed, public ::testing::WithParamInterface<Row> {};

TEST_P(FaultMatrix, TheFaultEndsTheRunAsItShouldAndTheNextRunFinishes) {
  const Row& row = GetParam();
  auto& state = app_state();
  arm(row);
  const RunSeen first = run_once(row.road);
  const bool reached = fired();
  arm(std::nullopt);
  ASSERT_TRUE(reached) << "the run never reached the fault\n" << joined(first.records);
  const bool doc_recorded = state._vireola_doc_id.has_value();
  const auto docs_after_first = editor().documents();
  const bool palettes_hidden_after_first = state.palettes_hidden;
  const bool palettes_shown_after_first = editor().palettes_visible();
  const std::string tool_after_first = editor().current_tool();
  const std::size_t ids_after_first = state._open_vireola_ids.snapshot().size();
  // However the run ended, the worker has put the window back to rest and cleaned up; the next
  // run would overwrite a temporary file left now, so they are looked for before it.
  EXPECT_FALSE(state.processing);
  EXPECT_EQ(window.button_text(), "Select file");
  EXPECT_EQ(window.finishing_buttons_shown(), first.done());
  EXPECT_EQ(temp_files_left(), std::vector<std::string>{});

  tidy_up_photoshop();
  const RunSeen second = run_once(row.road);
  {
    SCOPED_TRACE("the second run");
    expect_finished(second);
    ASSERT_EQ(editor().documents().size(), 1u);
    EXPECT_EQ(editor().layer_names(editor().documents().front().id).front(), "CLIP CONTROL");
    // The workspace is selected again only when no run has selected it yet or Photoshop has
    // started anew since.
    EXPECT_TRUE(second.sent("check_ws_marker"));
    EXPECT_EQ(second.sent("select_workspace"),
              !first.recorded("INFO - Workspace Vireola select: ok") || row.fault == Fault::Quit);
  }

  // The first run, as its fault should have ended it.
  SCOPED_TRACE("the run with the fault");
  EXPECT_EQ(read_file(input_of(row.road)), input_bytes(row.road)) << "the negative changed";
  const std::string failed = "Step failed: " + row.step;
  const std::string link = ConsoleRecorder::LINK;
  ASSERT_FALSE(first.console.empty());
  switch (row.fault) {
    case Fault::Cancel: {
      EXPECT_EQ(first.stops(),
                std::vector<std::string>{"INFO - STOP: cancelled (step " +
                                         std::to_string(CANCEL_STEP[row.point - 1]) + ")"});
      EXPECT_FALSE(first.crashed());
      ASSERT_GE(first.console.size(), 2u);
      EXPECT_EQ(first.console[first.console.size() - 2], "Cancelled by user");
      EXPECT_EQ(first.console.back(), link);
      EXPECT_EQ(docs_after_first.size(), 0u) << "the document is closed";
      EXPECT_FALSE(palettes_hidden_after_first);
      EXPECT_TRUE(palettes_shown_after_first);
      EXPECT_EQ(tool_after_first, "marqueeRectTool") << "the tool the run found";
      EXPECT_EQ(ids_after_first, 0u);
      break;
    }
    case Fault::FailingScript: {
      EXPECT_EQ(first.stops(), std::vector<std::string>{});
      if (auto it = absorbed().find(row.step); it != absorbed().end()) {
        EXPECT_TRUE(first.recorded("WARNING - " + it->second + failed)) << joined(first.records);
        EXPECT_FALSE(first.crashed()) << joined(first.records);
        EXPECT_TRUE(first.done());
        EXPECT_EQ(docs_after_first.size(), 1u) << "the finished document stays open";
        EXPECT_EQ(ids_after_first, doc_recorded ? 1u : 0u) << "recorded for the tools";
        EXPECT_EQ(doc_recorded, row.step != "doc_id");
      } else if (ignored().count(row.step)) {
        EXPECT_FALSE(first.recorded(failed)) << joined(first.records);
        EXPECT_FALSE(first.crashed());
        EXPECT_TRUE(first.done());
        EXPECT_EQ(docs_after_first.size(), 1u) << "the finished document stays open";
        EXPECT_EQ(ids_after_first, 1u) << "recorded for the tools";
      } else {
        EXPECT_TRUE(first.recorded(failed)) << joined(first.records);
        ASSERT_TRUE(first.crashed());
        EXPECT_TRUE(first.recorded("HRESULT 0x80020009")) << "Photoshop's refusal, as the cause";
        EXPECT_TRUE(first.crash_before_message());
        const int step = second.step_at(row.step);
        ASSERT_GE(step, 0) << row.step << " is not sent on this road";
        const std::string message = "\nUnexpected error at step " + std::to_string(step) +
                                    "/33 - please send the log file to " + SUPPORT_ADDRESS + "\n" +
                                    path_text(app_paths().log_file);
        EXPECT_NE(std::find(first.console.begin(), first.console.end(), message),
                  first.console.end())
            << joined(first.console);
        EXPECT_EQ(first.console.back(), link);
        EXPECT_EQ(docs_after_first.size(), 0u) << "the document is closed";
        EXPECT_EQ(first.recorded("INFO - Document closed (crash)"), doc_recorded);
        EXPECT_FALSE(palettes_hidden_after_first);
        EXPECT_TRUE(palettes_shown_after_first);
        EXPECT_EQ(ids_after_first, 0u);
      }
      break;
    }
    case Fault::Quit: {
      const auto* quit = std::find_if(std::begin(QUITS), std::end(QUITS),
                                      [&](const QuitRow& q) { return q.step == row.step; });
      EXPECT_EQ(docs_after_first.size(), 0u) << "the documents went with Photoshop";
      EXPECT_EQ(first.stops(), std::vector<std::string>{});
      if (ignored().count(row.step)) {
        EXPECT_FALSE(first.crashed());
        EXPECT_TRUE(first.done());
        EXPECT_EQ(ids_after_first, 1u) << "recorded before Photoshop went";
        break;
      }
      EXPECT_TRUE(first.recorded(failed)) << joined(first.records);
      ASSERT_TRUE(first.crashed());
      EXPECT_TRUE(first.recorded("HRESULT 0x80010108")) << "the disconnection, as the cause";
      EXPECT_NE(std::find(first.console.begin(), first.console.end(),
                          "\nPhotoshop stopped responding or was closed."),
                first.console.end())
          << joined(first.console);
      EXPECT_EQ(first.console.back(), link);
      EXPECT_FALSE(first.recorded("Document closed (crash)"));
      EXPECT_EQ(first.recorded("WARNING - Could not restore palettes: "), quit->palettes_hidden);
      EXPECT_EQ(palettes_hidden_after_first, quit->palettes_hidden);
      break;
    }
    case Fault::FailureAfterCancel: {
      // A failure after a cancel request counts as the cancel: no report, yet the recovery.
      EXPECT_EQ(first.stops(), std::vector<std::string>{});
      EXPECT_FALSE(first.crashed());
      EXPECT_FALSE(first.recorded(failed));
      EXPECT_EQ(std::count(first.console.begin(), first.console.end(), link), 0)
          << joined(first.console);
      EXPECT_TRUE(first.recorded("INFO - Document closed (crash)"));
      EXPECT_EQ(docs_after_first.size(), 0u) << "the document is closed";
      EXPECT_FALSE(palettes_hidden_after_first);
      EXPECT_TRUE(palettes_shown_after_first);
      break;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Rows, FaultMatrix, ::testing::ValuesIn(matrix()));

// --- the rows against the run -------------------------------------------------------------------

// Every step a fault-free run sends on each road is a row of the matrix on that road, and every
// row's step is one the run sends there; the layer check stands in once per stage.
TEST_F(FaultMatrixBed, TheRowsAreTheStepsTheRunSends) {
  std::map<Road, std::set<std::string>> rows;
  for (const Row& r : matrix()) {
    if (r.fault != Fault::Cancel) rows[r.road].insert(r.step);
  }
  for (Road road : {Road::Marquee, Road::Skip, Road::Linear, Road::Grey}) {
    SCOPED_TRACE(road_name(road));
    tidy_up_photoshop();
    const RunSeen run = run_once(road);
    expect_finished(run);
    std::set<std::string> sent;
    for (const auto& [step, at] : run.steps) {
      if (at == 0) continue;  // the open-document guard, before the run's first step
      if (step.rfind("verify_", 0) != 0 ||
          std::count(std::begin(LAYER_CHECKS), std::end(LAYER_CHECKS), step)) {
        sent.insert(step);
      }
    }
    // The rows of the road: its own and the marquee road's, which the other roads share.
    std::set<std::string> road_rows = rows[Road::Marquee];
    road_rows.insert(rows[road].begin(), rows[road].end());
    std::vector<std::string> not_rows;
    std::set_difference(sent.begin(), sent.end(), road_rows.begin(), road_rows.end(),
                        std::back_inserter(not_rows));
    EXPECT_EQ(not_rows, std::vector<std::string>{}) << "sent, but no row fails them";
    // A row that the run does not send on its road would fault nothing.
    std::vector<std::string> unsent;
    std::set_difference(rows[road].begin(), rows[road].end(), sent.begin(), sent.end(),
                        std::back_inserter(unsent));
    EXPECT_EQ(unsent, std::vector<std::string>{}) << "rows the run never sends";
  }
}

}  // namespace
}  // namespace vireola::testing
