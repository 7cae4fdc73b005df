// The end of a finished run, and the tool script it shares with the samplings.
#include <gtest/gtest.h>

#include "conversion/conversion_fixture.h"
#include "conversion/frame_scripts.h"
#include "conversion/stages/run_end.h"
#include "core/app_state.h"

namespace vireola::testing {
namespace {

using conversion::RunContext;
using conversion::stages::run_end;

TEST(DoneLine, SecondsWithTwoDecimalsAndMegabytesWithOne) {
  EXPECT_EQ(conversion::stages::detail::done_line(83.456, 25000000 / 1048576.0),
            "\nDone in 83.46s - Source: 23.8MB");
  EXPECT_EQ(conversion::stages::detail::done_line(0.004, 0.04), "\nDone in 0.00s - Source: 0.0MB");
}

class RunEnd : public ConversionTest {
 protected:
  RunContext finished_run(std::string prev_tool) {
    RunContext ctx;
    ctx.app = photoshop_;
    ctx.prev_tool = std::move(prev_tool);
    ctx.source_size_mb = 2.5;
    ctx.t_global_start = std::chrono::steady_clock::now();
    app_state().processing = true;
    app_state()._vireola_doc_id = 57;
    app_state()._open_vireola_ids = {12};
    return ctx;
  }
};

TEST_F(RunEnd, ShowsTheButtonsRecordsTheDocumentAndSetsTheToolBack) {
  RunContext ctx = finished_run("marqueeRectTool");
  EXPECT_EQ(run_end(ctx), conversion::StageResult::Continue);
  const auto lines = console.texts();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].rfind("\nDone in 0.", 0), 0u) << lines[0];
  const std::string tail = "s - Source: 2.5MB";
  EXPECT_EQ(lines[0].substr(lines[0].size() - tail.size()), tail);
  EXPECT_EQ(lines[1], ConsoleRecorder::LINK);
  EXPECT_EQ(window.calls(),
            (std::vector<std::string>{"show_sat_mask_btn", "show_local_contrast_btn",
                                      "show_export_btn"}));
  EXPECT_EQ(app_state()._open_vireola_ids, (std::set<std::int64_t>{12, 57}));
  EXPECT_EQ(photoshop_->calls(), std::vector<std::string>{"restore_tool_end"});
  EXPECT_EQ(photoshop_->texts(), std::vector<std::string>{"app.currentTool=\"marqueeRectTool\";"});
  EXPECT_FALSE(app_state().processing.load());
}

TEST_F(RunEnd, NoToolNoIdAndAFailingToolScript) {
  RunContext ctx = finished_run("");
  app_state()._vireola_doc_id.reset();
  EXPECT_EQ(run_end(ctx), conversion::StageResult::Continue);
  EXPECT_TRUE(photoshop_->calls().empty());
  EXPECT_EQ(app_state()._open_vireola_ids, (std::set<std::int64_t>{12}));

  RunContext failing = finished_run("colorSamplerTool");
  photoshop_->fail("restore_tool_end");
  EXPECT_EQ(run_end(failing), conversion::StageResult::Continue);
  EXPECT_FALSE(app_state().processing.load());
  EXPECT_TRUE(photoshop_->sent("restore_tool_end"));
}

TEST(RestoreTool, TheToolIdIsEscapedLikeEveryValue) {
  const std::pair<const char*, const char*> cases[] = {
      {"marqueeRectTool", "app.currentTool=\"marqueeRectTool\";"},
      {"colorSamplerTool", "app.currentTool=\"colorSamplerTool\";"},
      {"a';app.quit();'", "app.currentTool=\"a';app.quit();'\";"},
      {"x\";app.quit();\"", "app.currentTool=\"x\\\";app.quit();\\\"\";"},
  };
  for (const auto& [tool, text] : cases) {
    const auto script = conversion::restore_tool_script("restore_tool_cancel", tool);
    EXPECT_EQ(script.step, "restore_tool_cancel");
    EXPECT_EQ(script.text, text);
  }
}

}  // namespace
}  // namespace vireola::testing
