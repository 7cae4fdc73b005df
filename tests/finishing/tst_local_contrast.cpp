// The local-contrast tool's worker: the order of its scripts, the curve it writes, the
// visibilities it puts back on every way it ends, and the zone file it leaves nowhere.
#include <fstream>

#include "finishing/fixture.h"
#include "finishing/local_contrast.h"
#include "finishing/scripted_photoshop.h"
#include "support/image_files.h"
#include "tone/local_contrast.h"
#include "tone/tiff_reader.h"

namespace vireola::testing {
namespace {

using namespace finishing;
using namespace finishing::local_contrast_scripts;

const std::vector<std::string> BEFORE_HIDE = {"open_doc_ids", "lc_check_color", "lc_read_color_vis",
                                              "lc_read_vis"};
const std::vector<std::string> WORK = {
    "lc_hide_above",           "lc_load_zone", "lc_export", "lc_deselect", "create_local_contrast",
    "verify_Local contrast %", "lc_activate"};
const ZoneBounds ZONE{12, 8, 40, 30};

std::array<std::uint16_t, 3> zone_fill(int x, int y) {
  return {std::uint16_t(600 * x + 300 * y), std::uint16_t(900 * x), std::uint16_t(20000 + 700 * y)};
}

TiffSpec zone_spec() {
  TiffSpec spec;
  spec.width = std::uint32_t(ZONE.width);
  spec.height = std::uint32_t(ZONE.height);
  return spec;
}

std::vector<std::string> concat(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
std::vector<std::string> restores(std::size_t layers) {
  std::vector<std::string> out(layers, "lc_restore_vis");
  out.push_back("lc_restore_color");
  return out;
}

class LocalContrast : public FinishingTest {
 protected:
  void SetUp() override {
    FinishingTest::SetUp();
    app_state()._open_vireola_ids = {7};
    app_state().last_zone_bounds = ZONE;
    ps.answers = {{"open_doc_ids", "7"},
                  {"lc_check_color", "OK"},
                  {"lc_read_color_vis", "0"},
                  {"lc_read_vis", "1,0,1,1,1,0,1,x"},
                  {"verify_Local contrast %", "EXISTS"}};
    // Photoshop's export of the zone: a real 16-bit TIFF where the script says.
    ps.on_step = [this](const std::string& step, const std::string& src) {
      if (step != "lc_export") return;
      exported_to = src;
      if (garbage_export) {
        std::ofstream(zone_file()) << "not a tiff";
      } else {
        write_tiff(zone_file(), zone_spec(), zone_fill);
      }
    };
    ps.install();
  }
  std::filesystem::path zone_file() { return temp_folder() / "lc_zone_temp.tif"; }
  // Installs `one` answering as `ps` does, but `answer` (none: no answer at all) to `step`.
  void install_answering(ScriptedPhotoshop& one, const std::string& step,
                         const photoshop::ScriptValue& answer) {
    one.answers = ps.answers;
    one.answers.erase(step);
    if (!answer.is_none()) one.answers[step] = answer;
    one.install();
  }

  void run() {
    run_local_contrast();
    finish();
    EXPECT_EQ(buttons.states(), std::vector<std::string>(4, "normal"));
    EXPECT_EQ(buttons.fill(ActionButton::local_contrast), "transparent");
    EXPECT_TRUE(buttons.pending().empty());
    EXPECT_FALSE(std::filesystem::exists(zone_file())) << "the zone file was left behind";
  }

  ScriptedPhotoshop ps;
  std::string exported_to;
  bool garbage_export = false;
};

TEST_F(LocalContrast, MakesTheLayerFromTheZoneAndPutsEveryVisibilityBack) {
  // The curve the tool must write: the analysis of the very pixels Photoshop exported.
  const auto reference = base_ / "reference.tif";
  write_tiff(reference, zone_spec(), zone_fill);
  const auto expected_points = tone::local_contrast_points(tone::_read_tiff_16bit(reference));

  run();

  EXPECT_EQ(ps.steps(), concat(concat(BEFORE_HIDE, WORK), restores(8)));
  EXPECT_EQ(ps.source_of("lc_load_zone"), lc_load_zone(ZONE).text);
  EXPECT_EQ(ps.source_of("lc_load_zone"),
            "app.activeDocument.selection.select([[12,8],[52,8],[52,38],[12,38]]);");
  EXPECT_EQ(exported_to, lc_export(zone_file()).text);
  EXPECT_EQ(ps.source_of("create_local_contrast"), create_local_contrast(expected_points).text);

  const std::vector<std::pair<const char*, bool>> was = {
      {"WHITE BALANCE", true}, {"RED/GREEN LUMINANCE", false}, {"MONOCHROMATIC CONTRAST", true},
      {"LOG DENSITY %", true}, {"CONTRAST %", true},           {"PRIMARIES", false},
      {"SATURATION", true},    {"CLIP CONTROL", false}};  // "x": not found counts as hidden
  const auto sources = ps.sources();
  ASSERT_GE(sources.size(), 9u);
  std::vector<std::string> restored(sources.end() - 9, sources.end() - 1);
  std::vector<std::string> expected;
  for (auto [name, visible] : was) expected.push_back(lc_restore_vis(name, visible).text);
  EXPECT_EQ(restored, expected);
  EXPECT_EQ(sources.back(), lc_restore_color(false).text);  // "COLOR" was hidden before

  EXPECT_EQ(console.lines(), std::vector<std::string>{"Local contrast created."});
  const auto calls = buttons.calls();
  auto hide = std::find(calls.begin(), calls.end(), "hide_local_contrast_btn");
  auto back = std::find(calls.begin(), calls.end(), "state local_contrast normal");
  EXPECT_TRUE(hide != calls.end() && hide < back) << "hidden before the buttons come back";
  EXPECT_TRUE(logged("INFO - Local contrast: data dtype=uint16, shape=(30, 40, 3)\n"));
}

struct Failure {
  const char* step;
  const char* message;  // after "Local Contrast failed: "
};
void PrintTo(const Failure& f, std::ostream* os) { *os << f.step; }

class LocalContrastFailure : public LocalContrast, public ::testing::WithParamInterface<Failure> {};

TEST_P(LocalContrastFailure, IsReportedAndRestoresOnceTheLayersWereHidden) {
  const Failure& f = GetParam();
  if (std::string(f.step).rfind("verify_", 0) == 0) {
    ps.answers[f.step] = "NOT_FOUND";
  } else {
    ps.failing.insert(f.step);
  }
  run();
  const auto all = concat(BEFORE_HIDE, WORK);
  auto upto = std::find(all.begin(), all.end(), f.step);
  std::vector<std::string> expected(all.begin(), upto + 1);
  if (upto >= std::find(all.begin(), all.end(), "lc_hide_above")) {
    expected = concat(expected, restores(8));
  }
  EXPECT_EQ(ps.steps(), expected);
  EXPECT_EQ(console.lines(),
            std::vector<std::string>{std::string("\nLocal Contrast failed: ") + f.message});
  EXPECT_FALSE(buttons.called("hide_local_contrast_btn"));
  EXPECT_TRUE(logged("ERROR - Local contrast error: "));
}

INSTANTIATE_TEST_SUITE_P(
    Steps, LocalContrastFailure,
    ::testing::Values(Failure{"lc_read_vis", "Step failed: lc_read_vis"},
                      Failure{"lc_hide_above", "Step failed: lc_hide_above"},
                      Failure{"lc_load_zone", "Step failed: lc_load_zone"},
                      Failure{"lc_export", "Step failed: lc_export"},
                      Failure{"lc_deselect", "Step failed: lc_deselect"},
                      Failure{"create_local_contrast", "Step failed: create_local_contrast"},
                      Failure{"verify_Local contrast %", "Layer 'Local contrast %' not found"},
                      Failure{"lc_activate", "Step failed: lc_activate"}),
    [](const auto& info) {
      std::string name = info.param.step;
      std::replace_if(
          name.begin(), name.end(), [](char c) { return !std::isalnum(c); }, '_');
      return name;
    });

TEST_F(LocalContrast, UnreadableZoneFileIsAFailureAndTheFileStillGoes) {
  garbage_export = true;
  run();
  const auto lines = console.lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].rfind("\nLocal Contrast failed: ", 0), 0u);
  EXPECT_NE(lines[0].find("lc_zone_temp.tif"), std::string::npos);  // the reader names the file
  EXPECT_EQ(ps.steps(), concat(concat(BEFORE_HIDE, {"lc_hide_above", "lc_load_zone", "lc_export"}),
                               restores(8)));
}

TEST_F(LocalContrast, WithoutZoneBoundsItStopsAfterHidingAndRestores) {
  app_state().last_zone_bounds.reset();
  run();
  EXPECT_EQ(ps.steps(), concat(concat(BEFORE_HIDE, {"lc_hide_above"}), restores(8)));
  EXPECT_EQ(console.lines(), std::vector<std::string>{
                                 "\nLocal Contrast failed: zone bounds unavailable (reprocess the "
                                 "file)"});
  EXPECT_FALSE(buttons.called("hide_local_contrast_btn"));
}

TEST_F(LocalContrast, EmptyVisibilityAnswerRestoresOnlyThePairedLayer) {
  ps.answers["lc_read_vis"] = "  ";
  app_state().last_zone_bounds.reset();
  run();
  // An empty answer is still one piece: "WHITE BALANCE" is paired with it, as hidden; the
  // other seven stay hidden.
  EXPECT_EQ(ps.steps(), concat(concat(BEFORE_HIDE, {"lc_hide_above"}), restores(1)));
  EXPECT_EQ(ps.sources().end()[-2], lc_restore_vis("WHITE BALANCE", false).text);
  EXPECT_EQ(finishing::detail::read_lc_visibility("1,0").size(), 2u);
  EXPECT_EQ(finishing::detail::read_lc_visibility("1,1,1,1,1,1,1,1,1,1").size(), 8u);
}

struct VisibilityAnswer {
  const char* what;
  photoshop::ScriptValue answer;
  std::vector<std::pair<const char*, bool>> restored;  // in the order the restores are sent
};

TEST_F(LocalContrast, VisibilityAnswerIsPairedPieceByPieceWithTheLayerNames) {
  const std::vector<VisibilityAnswer> cases = {
      // No answer at all reads as the empty text, which is one piece, and not "1".
      {"none", photoshop::ScriptValue(), {{"WHITE BALANCE", false}}},
      {"empty", photoshop::ScriptValue(""), {{"WHITE BALANCE", false}}},
      {"blank", photoshop::ScriptValue(" \n"), {{"WHITE BALANCE", false}}},
      {"surrounded by blanks",
       photoshop::ScriptValue(" 1,0,1 "),
       {{"WHITE BALANCE", true}, {"RED/GREEN LUMINANCE", false}, {"MONOCHROMATIC CONTRAST", true}}},
      {"blank inside a piece",
       photoshop::ScriptValue("1, 1"),
       {{"WHITE BALANCE", true}, {"RED/GREEN LUMINANCE", false}}},
  };
  app_state().last_zone_bounds.reset();  // the tool ends right after hiding
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedPhotoshop one;
    install_answering(one, "lc_read_vis", c.answer);
    run();
    std::vector<std::string> expected = concat(BEFORE_HIDE, {"lc_hide_above"});
    expected = concat(expected, restores(c.restored.size()));
    ASSERT_EQ(one.steps(), expected);
    const auto sources = one.sources();
    ASSERT_GT(sources.size(), c.restored.size());
    std::vector<std::string> sent(sources.end() - 1 - std::ptrdiff_t(c.restored.size()),
                                  sources.end() - 1);
    std::vector<std::string> wanted;
    for (auto [name, visible] : c.restored) wanted.push_back(lc_restore_vis(name, visible).text);
    EXPECT_EQ(sent, wanted);
  }
}

TEST_F(LocalContrast, ColorVisibilityAnswerDecidesHowColorIsLeft) {
  // The reading script answers "1" where it cannot find "COLOR"; an answer of nothing at all
  // is taken the same way, so that "COLOR" is never left hidden for want of an answer.
  const struct {
    const char* what;
    photoshop::ScriptValue answer;
    bool visible;
  } cases[] = {
      {"none", photoshop::ScriptValue(), true},
      {"empty", photoshop::ScriptValue(""), true},
      {"visible", photoshop::ScriptValue("1"), true},
      {"visible, with blanks", photoshop::ScriptValue(" 1\n"), true},
      {"hidden", photoshop::ScriptValue("0"), false},
  };
  app_state().last_zone_bounds.reset();  // the tool ends right after hiding
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedPhotoshop one;
    install_answering(one, "lc_read_color_vis", c.answer);
    run();
    const auto steps = one.steps();
    ASSERT_FALSE(steps.empty());
    EXPECT_EQ(steps.back(), "lc_restore_color");
    EXPECT_EQ(one.sources().back(), lc_restore_color(c.visible).text);
  }
}

TEST_F(LocalContrast, FailedRestoreSkipsTheRestAndIsRecorded) {
  ps.failing.insert("lc_restore_vis");
  run();
  EXPECT_EQ(ps.steps(), concat(concat(BEFORE_HIDE, WORK), {"lc_restore_vis"}));
  EXPECT_TRUE(logged("ERROR - Local contrast restore error: "));
  EXPECT_EQ(console.lines(), std::vector<std::string>{"Local contrast created."});
}

struct Early {
  const char* name;
  std::function<void(ScriptedPhotoshop&)> setup;
  std::vector<std::string> steps;
  std::vector<Box> boxes;
  bool hidden = false;  // the finishing buttons go: no processed document is open any more
};
void PrintTo(const Early& e, std::ostream* os) { *os << e.name; }

class LocalContrastEarly : public LocalContrast, public ::testing::WithParamInterface<Early> {};

TEST_P(LocalContrastEarly, ShowsItsBoxAndTouchesNothing) {
  GetParam().setup(ps);
  run();
  EXPECT_EQ(ps.steps(), GetParam().steps);
  EXPECT_EQ(boxes, GetParam().boxes);
  EXPECT_TRUE(console.lines().empty());
  EXPECT_EQ(buttons.called("hide_local_contrast_btn"), GetParam().hidden);
}

INSTANTIATE_TEST_SUITE_P(
    Ends, LocalContrastEarly,
    ::testing::Values(Early{"NoPhotoshop",
                            [](ScriptedPhotoshop& p) { p.unavailable = true; },
                            {},
                            {{"Error", "Photoshop is not available."}}},
                      Early{"NoColor",
                            [](ScriptedPhotoshop& p) { p.answers["lc_check_color"] = "NOT_FOUND"; },
                            {"open_doc_ids", "lc_check_color"},
                            {{"Error", "COLOR layer not found."}}},
                      Early{"NoProcessedDocument",
                            [](ScriptedPhotoshop& p) { p.answers["open_doc_ids"] = ""; },
                            {"open_doc_ids"},
                            {},
                            true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LocalContrastText, PointArrayTextHasItsOuterBrackets) {
  EXPECT_EQ(lc_points_text({{0, 0}, {57, 50}, {255, 255}}), "[[0,0],[57,50],[255,255]]");
  EXPECT_EQ(lc_points_text(tone::identity_curve()), "[[0,0],[255,255]]");
}

}  // namespace
}  // namespace vireola::testing
