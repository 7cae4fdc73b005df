// The frame of a run: progress percentages, the orderly stop with its record, the cancel
// points, and a run whose later stages are not built yet.
#include <gtest/gtest.h>

#include "conversion/conversion_fixture.h"
#include "conversion/run_frame.h"
#include "core/app_state.h"
#include "core/console.h"
#include "photoshop/documents.h"

namespace vireola::testing {
namespace {

using conversion::LinkLine;
using conversion::RunContext;
using conversion::Stage;
using conversion::StageResult;

TEST(Progress, ThreePercentAStepThenOneMoreFromStepSeventeen) {
  const std::pair<int, int> cases[] = {{1, 3},   {2, 6},   {4, 12},  {10, 30},
                                       {16, 48}, {17, 52}, {25, 76}, {33, 100}};
  for (const auto& [step, percent] : cases) {
    EXPECT_EQ(conversion::progress_percent(step), percent) << "step " << step;
  }
}

class RunFrame : public ConversionTest {};

TEST_F(RunFrame, StepReportedTwiceGivesTwoRecordsAndOneConsoleLine) {
  log("before");
  conversion::report_step(9);
  conversion::report_step(10);
  conversion::report_step(10);
  EXPECT_EQ(app_state().current_step.load(), 10);
  EXPECT_EQ(console.screen(), (std::vector<std::string>{"before", "Progress: 30%"}));
  EXPECT_EQ(records(), (std::vector<std::string>{"INFO - before", "INFO - Progress: 27%",
                                                 "INFO - Progress: 30%", "INFO - Progress: 30%"}));
}

TEST_F(RunFrame, OrderlyStopWritesTheLinkLineTheRecordAndClearsProcessing) {
  struct Case {
    LinkLine link;
    std::vector<std::string> console;
  } cases[] = {{LinkLine::Write, {ConsoleRecorder::LINK}}, {LinkLine::Leave, {}}};
  for (const auto& c : cases) {
    console.clear();
    app_state().processing = true;
    app_state().current_step = 7;
    EXPECT_EQ(conversion::orderly_stop("corner positions unreadable", c.link),
              StageResult::Stopped);
    EXPECT_FALSE(app_state().processing.load());
    EXPECT_EQ(console.texts(), c.console);
    EXPECT_EQ(last_of(records()), "INFO - STOP: corner positions unreadable (step 7)");
  }
  EXPECT_EQ(conversion::stop_record("no file selected", 1), "STOP: no file selected (step 1)");
}

// Stages as plain functions: each notes that it ran.
std::vector<std::string> g_ran;
StageResult first(RunContext&) {
  g_ran.push_back("first");
  app_state().current_step = 2;
  return StageResult::Continue;
}
StageResult stops(RunContext&) {
  g_ran.push_back("stops");
  return conversion::orderly_stop("no file selected");
}
StageResult never(RunContext&) {
  g_ran.push_back("never");
  return StageResult::Continue;
}

TEST_F(RunFrame, StagesRunInOrderUntilOneStops) {
  g_ran.clear();
  RunContext ctx;
  app_state().processing = true;
  conversion::run_stages(ctx, {{"a", first}, {"b", stops}, {"c", never}});
  EXPECT_EQ(g_ran, (std::vector<std::string>{"first", "stops"}));
  EXPECT_FALSE(app_state().processing.load());
}

TEST_F(RunFrame, StageNotBuiltYetEndsTheRunInTheOrderlyWay) {
  g_ran.clear();
  RunContext ctx;
  app_state().processing = true;
  conversion::run_stages(ctx, {{"a", first}, {"later", nullptr}, {"end", never}});
  EXPECT_EQ(g_ran, std::vector<std::string>{"first"});
  EXPECT_EQ(console.texts(),
            (std::vector<std::string>{"The rest of the conversion is not built yet.",
                                      ConsoleRecorder::LINK}));
  EXPECT_EQ(last_of(records()), "INFO - STOP: rest of the run not built yet (step 2)");
  EXPECT_FALSE(app_state().processing.load());
}

TEST_F(RunFrame, CancelPointWithoutARequestGoesOnWithoutPhotoshop) {
  std::vector<int> points;
  conversion::detail::set_cancel_point_hook([&](int p) { points.push_back(p); });
  app_state().processing = true;
  EXPECT_FALSE(conversion::stop_at_cancel_point(4));
  conversion::detail::set_cancel_point_hook({});
  EXPECT_EQ(points, std::vector<int>{4});
  EXPECT_TRUE(photoshop_->calls().empty());
  EXPECT_TRUE(app_state().processing.load());
  EXPECT_TRUE(records().empty());
}

TEST_F(RunFrame, CancelPointOnARequestClosesThenRunsItsOwnStepThenStops) {
  app_state().processing = true;
  app_state().current_step = 7;
  app_state()._vireola_doc_id = 57;
  app_state().palettes_hidden = true;
  app_state().set_cancel_requested(true);
  std::vector<std::string> before_stop_saw;
  EXPECT_TRUE(conversion::stop_at_cancel_point(3, [&] {
    before_stop_saw = photoshop_->calls();
    EXPECT_TRUE(app_state().processing.load());
  }));
  EXPECT_EQ(before_stop_saw, (std::vector<std::string>{"cancel_close", "cancel_restore_palettes"}));
  EXPECT_FALSE(app_state().processing.load());
  EXPECT_TRUE(app_state().is_cancel_requested());  // the worker clears it before the next run
  EXPECT_EQ(console.texts(),
            (std::vector<std::string>{"Cancelled by user", ConsoleRecorder::LINK}));
  EXPECT_EQ(records(), (std::vector<std::string>{"INFO - Cancelled by user",
                                                 "INFO - STOP: cancelled (step 7)"}));
}

}  // namespace
}  // namespace vireola::testing
