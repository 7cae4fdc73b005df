// The command line of vireola-simrun.
#include <gtest/gtest.h>

#include <stdexcept>

#include "options.h"

namespace vireola::simrun {
namespace {

TEST(SimrunOptions, EveryOptionIsRead) {
  const Options o = parse_options({"in.tif",
                                   "--out",
                                   "d",
                                   "--mask",
                                   "1,2,30,40",
                                   "--corners",
                                   "1,2;3,4;5,6;7,8",
                                   "--fast",
                                   "--linear",
                                   "--history-states",
                                   "3",
                                   "--convert-on-open",
                                   "--cancel-at-point",
                                   "9",
                                   "--fail-step",
                                   "check_mode",
                                   "--quit-at-step",
                                   "doc_id",
                                   "--stall-at-step",
                                   "read_mask",
                                   "--faults-in-run",
                                   "2",
                                   "--time-limit",
                                   "90",
                                   "--runs",
                                   "11"});
  EXPECT_EQ(o.input, "in.tif");
  EXPECT_EQ(o.out, "d");
  ASSERT_TRUE(o.mask);
  EXPECT_EQ(o.mask->right, 30);
  ASSERT_TRUE(o.corners);
  EXPECT_EQ((*o.corners)[3].y, 8);
  EXPECT_TRUE(o.fast && o.linear && o.convert_on_open);
  EXPECT_EQ(o.history_states, 3);
  EXPECT_EQ(o.cancel_at_point, 9);
  EXPECT_EQ(o.fail_step, "check_mode");
  EXPECT_EQ(o.quit_at_step, "doc_id");
  EXPECT_EQ(o.stall_at_step, "read_mask");
  EXPECT_EQ(o.faults_in_run, 2);
  EXPECT_EQ(o.time_limit_seconds, 90);
  EXPECT_EQ(o.runs, 11);
  EXPECT_EQ(parse_options({"--out", "d", "--", "-dash.tif"}).input, "-dash.tif");
  EXPECT_EQ(parse_options({"-dash.tif", "--out", "d"}).input, "-dash.tif");
}

TEST(SimrunOptions, FinishingToolsAndTheExportsAnswer) {
  struct Case {
    std::vector<std::string> args;
    bool sat_mask, local_contrast;
    std::optional<std::string> export_answer;
    bool replace = false;
  };
  const std::vector<Case> cases = {
      {{"in.tif", "--out", "d"}, false, false, std::nullopt},
      {{"in.tif", "--out", "d", "--sat-mask", "--local-contrast"}, true, true, std::nullopt},
      {{"in.tif", "--out", "d", "--export"}, false, false, ""},  // the file offered
      {{"in.tif", "--export", "--out", "d"}, false, false, ""},
      {{"in.tif", "--out", "d", "--export", "cancel"}, false, false, "cancel"},
      {{"in.tif", "--export", "/x/y.psd", "--out", "d"}, false, false, "/x/y.psd"},
      {{"in.tif", "--export", "/x/y.psd", "--replace", "--out", "d"},
       false,
       false,
       "/x/y.psd",
       true},
      {{"in.tif", "--out", "d", "--export", "--replace"}, false, false, "", true},
  };
  for (const Case& c : cases) {
    const Options o = parse_options(c.args);
    EXPECT_EQ(o.sat_mask, c.sat_mask);
    EXPECT_EQ(o.local_contrast, c.local_contrast);
    EXPECT_EQ(o.export_answer, c.export_answer);
    EXPECT_EQ(o.replace, c.replace);
    EXPECT_EQ(o.input, "in.tif");
  }
}

TEST(SimrunOptions, BadCommandLinesAreRefused) {
  const std::vector<std::vector<std::string>> cases{
      {},
      {"in.tif"},
      {"--out", "d"},
      {"in.tif", "--out"},
      {"a.tif", "b.tif", "--out", "d"},
      {"in.tif", "--out", "d", "--bogus"},
      {"in.tif", "--out", "d", "--mask", "1,2,3"},
      {"in.tif", "--out", "d", "--mask", "5,5,5,9"},
      {"in.tif", "--out", "d", "--mask", "1,2,30,40", "--skip-mask"},
      {"in.tif", "--out", "d", "--corners", "1,2;3,4;5,6"},
      {"in.tif", "--out", "d", "--corners", "1,2;3,4;5,6;7,8;9,9"},
      {"in.tif", "--out", "d", "--runs", "0"},
      {"in.tif", "--out", "d", "--cancel-at-point", "10"},
      {"in.tif", "--out", "d", "--history-states", "many"},
      {"in.tif", "--out", "d", "--time-limit", "0"},
      {"in.tif", "--out", "d", "--time-limit", "1.5"},
      {"in.tif", "--out", "d", "--faults-in-run", "0"},
      {"in.tif", "--out", "d", "--runs", "2", "--faults-in-run", "3"},
  };
  for (const auto& args : cases) {
    std::string line;
    for (const auto& a : args) line += a + " ";
    EXPECT_THROW(parse_options(args), std::invalid_argument) << line;
  }
}

}  // namespace
}  // namespace vireola::simrun
