// The saturation-mask tool's worker: what it checks, tells and hides on each way it ends.
#include "finishing/fixture.h"
#include "finishing/sat_mask.h"
#include "finishing/scripted_photoshop.h"

namespace vireola::testing {
namespace {

// One way the tool can end: how the scripted Photoshop is prepared, and what the user and the
// program should see afterwards. The vectors are compared whole, so an extra entry, a missing one
// or a changed order fails the case.
struct SatCase {
  const char* name;
  std::function<void(ScriptedPhotoshop&)> setup;
  // In a case stopped by a check, the last entry is the script that stopped it, which also proves
  // that no later script was sent.
  std::vector<std::string> steps;
  std::vector<Box> boxes;
  std::vector<std::string> console;
  bool hidden;  // the button is hidden afterwards
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of SatCase.
// Without it a failure would print the parameter as raw bytes.
void PrintTo(const SatCase& c, std::ostream* os) { *os << c.name; }

// Expected in the cases that get as far as the sat_mask script, and absent from those that an
// earlier check stops.
const Box NOTICE{"Sat Mask", "Sat Mask: +40% file size (if not flattened)."};
const std::vector<std::string> ALL_STEPS = {"open_doc_ids", "check_color_visible",
                                            "check_saturation", "sat_mask"};

// The answers of a run in which everything succeeds. The failing cases call this first and then
// change one thing, so that change alone explains the different ending.
void processed_doc(ScriptedPhotoshop& ps) {
  ps.answers["open_doc_ids"] = "7";
  ps.answers["check_color_visible"] = "VISIBLE";
  ps.answers["check_saturation"] = "OK";
  ps.answers["sat_mask"] = "OK";
}

class SatMask : public FinishingTest, public ::testing::WithParamInterface<SatCase> {};

TEST_P(SatMask, EndsAsExpectedAndGivesTheButtonsBack) {
  const SatCase& c = GetParam();
  // Matches the "7" that processed_doc() answers. NoProcessedDocument answers "3", which is not in
  // this set, so that case ends after one step with the button hidden and no message.
  app_state()._open_vireola_ids = {7};
  ScriptedPhotoshop ps;
  // The case prepares its answers before the install, so they are complete when the tool starts
  // asking.
  c.setup(ps);
  ps.install();

  finishing::run_sat_mask();
  finish();

  EXPECT_EQ(ps.steps(), c.steps);
  EXPECT_EQ(boxes, c.boxes);
  EXPECT_EQ(console.lines(), c.console);
  EXPECT_EQ(buttons.called("hide_sat_mask_btn"), c.hidden);
  // Checked for failures as well as successes: however the tool ends, the buttons must not stay
  // locked.
  EXPECT_EQ(buttons.states(), std::vector<std::string>(4, "normal"));
  EXPECT_EQ(buttons.fill(ActionButton::sat_mask), "transparent");
  EXPECT_TRUE(buttons.pending().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SatMask,
    ::testing::Values(SatCase{"NoPhotoshop",
                              [](ScriptedPhotoshop& ps) { ps.unavailable = true; },
                              {},
                              {{"Error", "Photoshop is not available."}},
                              {},
                              false},
                      SatCase{"NoProcessedDocument",
                              [](ScriptedPhotoshop& ps) { ps.answers["open_doc_ids"] = "3"; },
                              {"open_doc_ids"},
                              {},
                              {},
                              true},
                      SatCase{"ColorHidden",
                              [](ScriptedPhotoshop& ps) {
                                processed_doc(ps);
                                ps.answers["check_color_visible"] = "HIDDEN";
                              },
                              {"open_doc_ids", "check_color_visible"},
                              {{"Error", "COLOR layer must be visible before applying Sat Mask."}},
                              {},
                              false},
                      SatCase{"ColorMissing",
                              [](ScriptedPhotoshop& ps) {
                                processed_doc(ps);
                                // A missing layer gets the same box as a hidden one, so a change
                                // to that text has to suit both situations.
                                ps.answers["check_color_visible"] = "NOT_FOUND";
                              },
                              {"open_doc_ids", "check_color_visible"},
                              {{"Error", "COLOR layer must be visible before applying Sat Mask."}},
                              {},
                              false},
                      SatCase{"SaturationMissing",
                              [](ScriptedPhotoshop& ps) {
                                processed_doc(ps);
                                ps.answers["check_saturation"] = "NOT_FOUND";
                              },
                              {"open_doc_ids", "check_color_visible", "check_saturation"},
                              {{"Error", "Saturation layer not found."}},
                              {},
                              false},
                      SatCase{"Made",
                              processed_doc,
                              ALL_STEPS,
                              {NOTICE},
                              {"Creating Saturation mask...", "Saturation mask created."},
                              true},
                      SatCase{"OtherAnswer",
                              [](ScriptedPhotoshop& ps) {
                                processed_doc(ps);
                                // The comparison with "OK" is case-sensitive. This lower-case
                                // answer counts as an error, is quoted in the console line and
                                // leaves the button in place.
                                ps.answers["sat_mask"] = "ok";
                              },
                              ALL_STEPS,
                              {NOTICE},
                              {"Creating Saturation mask...", "Sat Mask error: ok"},
                              false},
                      SatCase{
                          "ScriptFails",
                          [](ScriptedPhotoshop& ps) {
                            processed_doc(ps);
                            // The failure wins over the "OK" that processed_doc() stored for the
                            // same step, so the console names the step instead of quoting an
                            // answer.
                            ps.failing.insert("sat_mask");
                          },
                          ALL_STEPS,
                          {NOTICE},
                          {"Creating Saturation mask...", "Sat Mask error: Step failed: sat_mask"},
                          false}),
    [](const auto& info) { return std::string(info.param.name); });

// The ScriptFails case covers what the user sees of this failure; here the same failure is
// followed into the log, which has to keep the underlying cause.
TEST_F(FinishingTest, FailedMaskScriptIsRecordedWithItsTraceback) {
  app_state()._open_vireola_ids = {7};
  ScriptedPhotoshop ps;
  processed_doc(ps);
  ps.failing.insert("sat_mask");
  ps.install();
  finishing::run_sat_mask();
  finish();
  const std::string text = log_text();
  // Only the start of the entry is matched, so the rest of its wording may change without breaking
  // this test.
  EXPECT_NE(text.find("ERROR - Sat Mask error: "), std::string::npos);
  EXPECT_NE(text.find("Error 8800: sat_mask"), std::string::npos);  // the COM failure, chained
  // The console's text is logged too, at INFO, separately from the ERROR entry.
  EXPECT_NE(text.find("INFO - Sat Mask error: Step failed: sat_mask"), std::string::npos);
}

}  // namespace
}  // namespace vireola::testing
