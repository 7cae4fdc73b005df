// The base-removal stage against a Photoshop that answers by step name: the scripts in their
// order with the values pasted in, the midtone analysis of the zone TIFF that Photoshop writes,
// the composed COLOR curves, the zone TIFF's life, the zone-size stop and the five cancel points.
#include <gtest/gtest.h>

#include <initializer_list>

#include "conversion/conversion_fixture.h"
#include "conversion/stages/base_removal.h"
#include "core/app_state.h"
#include "host/fake_system.h"
#include "host/temp_path.h"
#include "photoshop/script.h"
#include "stage_run.h"
#include "support/image_files.h"

namespace vireola::testing {
namespace {

using conversion::RunContext;
using conversion::StageResult;
using photoshop::ScriptValue;
namespace fs = std::filesystem;

// 16-bit levels around the middle grey whose midtone offsets are (3, -2, 0).
constexpr std::uint16_t ZONE_R = 33000 - 3 * 257, ZONE_G = 33000 + 2 * 257, ZONE_B = 33000;

// A 16-point curve on the inputs 0, 17, ..., 255 with these outputs.
tone::CurvePoints on_grid(std::initializer_list<int> outputs) {
  tone::CurvePoints points;
  for (int y : outputs) points.push_back({int(points.size()) * 17, y});
  return points;
}

class BaseRemoval : public ConversionTest {
 protected:
  void SetUp() override {
    photoshop_ = std::make_shared<StepPhotoshop>();
    console.clear();
    ConversionTest::SetUp();
    drives = std::make_shared<test::FakeSystem>(dir.path() / "drives");
    drives->add("C:\\", 200ull << 30, false);
    platform::set_current(drives);
    host::detail::reset_temp_path_state();

    app_state().processing = true;
    app_state().current_step = 7;
    app_state().palettes_hidden = true;
    app_state()._vireola_doc_id = 57;
    ctx.app = photoshop_;
    ctx.mask_color = std::array<int, 3>{231, 142, 96};
    ctx.zone = ZoneBounds{105, 125, 970, 750};
    photoshop_->answer("get_res", ScriptValue("240"));
    for (const char* layer : {"T0", "Negative", "T1", "T2", "T3", "COLOR"}) {
      photoshop_->answer(std::string("verify_") + layer, ScriptValue("EXISTS"));
    }
    // Photoshop writes the zone where the run asked: a 40 x 30 grey patch.
    photoshop_->answer("export_tiff", [] {
      write_tiff(*app_state().temp_tiff_path, TiffSpec{.width = 40, .height = 30},
                 flat(ZONE_R, ZONE_G, ZONE_B));
      return ScriptValue();
    });
    photoshop_->answer("read_T1", ScriptValue("red#2:51,0;255,255;|blue#2:0,0;255,255;|"));
    photoshop_->answer("read_T2", ScriptValue("red#3:0,0;124,127;255,255;|"));
    photoshop_->answer("read_T3", ScriptValue("composite#2:0,0;204,255;|"));
  }
  void TearDown() override {
    conversion::detail::set_cancel_point_hook({});
    conversion::stages::detail::set_zone_tiff_hook({});
    platform::set_current(nullptr);
    ConversionTest::TearDown();
  }
  void again() {
    TearDown();
    fs::remove_all(dir.path());
    ctx = RunContext{};
    SetUp();
  }
  StageResult run_stage() {
    StageRun stage([this] { return conversion::stages::run_base_removal(ctx); });
    return stage.finish();
  }
  // The script text sent under `step`.
  std::string text_of(const std::string& step) const {
    const auto calls = photoshop_->calls();  // every call here is a script
    const auto texts = photoshop_->texts();
    for (std::size_t i = 0; i < calls.size() && i < texts.size(); ++i) {
      if (calls[i] == step) return texts[i];
    }
    return {};
  }
  fs::path zone_tiff() const { return host::get_safe_temp_path("selection_temp.tif"); }

  std::shared_ptr<test::FakeSystem> drives;
  RunContext ctx;
};

const std::vector<std::string> ALL_STEPS{
    "get_res",       "set_300dpi",      "create_T0",    "verify_T0",       "division_mode",
    "create_invert", "verify_Negative", "flatten",      "create_zone_sel", "save_selection",
    "create_T1",     "verify_T1",       "restore_sel1", "export_tiff",     "read_T1",
    "create_T2",     "verify_T2",       "read_T2",      "restore_sel2",    "create_T3",
    "verify_T3",     "read_T3",         "delete_T123",  "create_COLOR",    "verify_COLOR"};

TEST_F(BaseRemoval, DividesInvertsAnalysesAndWritesTheComposedColourLayer) {
  ASSERT_EQ(run_stage(), StageResult::Continue);
  EXPECT_EQ(photoshop_->calls(), ALL_STEPS);
  EXPECT_EQ(ctx.original_resolution, 240.0);

  // The values pasted into the scripts.
  EXPECT_NE(text_of("create_T0")
                .find("color.rgb.red = 231;\ncolor.rgb.green = 142;\n"
                      "color.rgb.blue = 96;"),
            std::string::npos);
  EXPECT_NE(text_of("create_zone_sel").find("select([[105,125],[1075,125],[1075,875],[105,875]])"),
            std::string::npos);
  EXPECT_NE(text_of("export_tiff").find("if (100 < 100)"), std::string::npos);
  EXPECT_NE(text_of("export_tiff").find(photoshop::js_path(zone_tiff())), std::string::npos);
  // Midtone offsets (3, -2, 0): midpoints 124, 129, 127.
  for (const char* channel :
       {"\"Rd  \"), [[0,0],[124,127],[255,255]]", "\"Grn \"), [[0,0],[129,127],[255,255]]",
        "\"Bl  \"), [[0,0],[127,127],[255,255]]"}) {
    EXPECT_NE(text_of("create_T2").find(channel), std::string::npos) << channel;
  }

  // T1 then T2 then T3, channel by channel: red is T1's stretch from 51 (T2's red read-back
  // is its own midpoint curve), green and blue T3's identity, the composite T3's.
  ASSERT_TRUE(ctx.color_curves);
  const tone::CurveSet& c = *ctx.color_curves;
  EXPECT_EQ(c[tone::composite], (tone::CurvePoints{{0, 0}, {255, 255}}));
  for (std::size_t ch = 1; ch < 4; ++ch) {
    ASSERT_EQ(c[ch].size(), 16u);
    for (std::size_t i = 0; i < 16; ++i) EXPECT_EQ(c[ch][i].x, int(i) * 17);
  }
  EXPECT_EQ(c[tone::green],
            on_grid({0, 17, 34, 51, 68, 85, 102, 119, 136, 153, 170, 187, 204, 221, 238, 255}));
  EXPECT_NE(text_of("create_COLOR").find("stringIDToTypeID(\"composite\"), [[0,0],[255,255]])"),
            std::string::npos);
  EXPECT_NE(text_of("create_COLOR").find("charIDToTypeID(\"Grn \"), [[0,0],[17,17],[34,34],"),
            std::string::npos);

  // The zone TIFF is gone and forgotten; the progress of steps 8 to 25, 30 % twice.
  EXPECT_FALSE(fs::exists(zone_tiff()));
  EXPECT_FALSE(app_state().temp_tiff_path);
  std::vector<std::string> progress;
  for (const auto& r : records()) {
    if (r.rfind("INFO - Progress: ", 0) == 0) progress.push_back(r.substr(17));
  }
  EXPECT_EQ(progress, (std::vector<std::string>{"24%", "27%", "30%", "30%", "33%", "36%", "39%",
                                                "42%", "45%", "48%", "52%", "55%", "58%", "61%",
                                                "64%", "67%", "70%", "73%", "76%"}));
  EXPECT_EQ(app_state().current_step.load(), 25);
  EXPECT_TRUE(app_state().processing.load());
}

TEST_F(BaseRemoval, EachChannelIsT1ThenT2ThenT3) {
  // Red: T1 stretches from 51, T2 leaves it, T3 lifts black to 51. In this order the stretch's
  // clipped shadows come out at 51 and the rest unchanged; the other way round it would be the
  // identity.
  photoshop_->answer("read_T2", ScriptValue());
  photoshop_->answer("read_T3", ScriptValue("red#2:0,51;255,255;|"));
  ASSERT_EQ(run_stage(), StageResult::Continue);
  EXPECT_EQ((*ctx.color_curves)[tone::red],
            on_grid({51, 51, 51, 51, 68, 85, 102, 119, 136, 153, 170, 187, 204, 221, 238, 255}));
  // T1 alone, rounded halves to even on the way (42.5 -> 42, 127.5 -> 128, 212.5 -> 212).
  EXPECT_EQ(conversion::stages::detail::compose_color_curves(
                tone::parse_curve_data("red#2:51,0;255,255;|"), tone::parse_curve_data(""),
                tone::parse_curve_data(""))[tone::red],
            on_grid({0, 0, 0, 0, 21, 42, 64, 85, 106, 128, 149, 170, 191, 212, 234, 255}));
}

TEST_F(BaseRemoval, ResolutionThatCannotBeReadCountsAsSeventyTwo) {
  const std::pair<ScriptValue, double> cases[] = {
      {ScriptValue("300"), 300.0}, {ScriptValue("239.5"), 239.5}, {ScriptValue(" 72 "), 72.0},
      {ScriptValue(""), 72.0},     {ScriptValue(), 72.0},         {ScriptValue("dpi"), 72.0},
  };
  for (const auto& [answer, ppi] : cases) {
    EXPECT_EQ(conversion::stages::detail::read_resolution(answer), ppi) << answer.text();
  }
}

TEST_F(BaseRemoval, EmptyZoneStopsBeforeAnyScript) {
  for (const ZoneBounds zone : {ZoneBounds{105, 125, 0, 750}, ZoneBounds{105, 125, 970, -4}}) {
    again();
    ctx.zone = zone;
    EXPECT_EQ(run_stage(), StageResult::Stopped);
    EXPECT_TRUE(photoshop_->calls().empty());
    EXPECT_EQ(console.texts(),
              (std::vector<std::string>{"Progress: 24%", "Error: Invalid zone dimensions",
                                        ConsoleRecorder::LINK}));
    EXPECT_EQ(records().back(), "INFO - STOP: invalid zone dimensions (step 8)");
    EXPECT_FALSE(app_state().processing.load());
  }
}

TEST_F(BaseRemoval, CancelAtEachPointClosesTheDocumentAndLeavesNoZoneTiff) {
  struct Case {
    int point;
    int step;
    const char* last_step;  // the last script before the cancel check
  } cases[] = {{4, 11, "flatten"},
               {5, 14, "verify_T1"},
               {6, 19, "verify_T2"},
               {7, 21, "verify_T3"},
               {8, 25, "verify_COLOR"}};
  for (const auto& c : cases) {
    SCOPED_TRACE("cancel point " + std::to_string(c.point));
    again();
    conversion::detail::set_cancel_point_hook([&](int point) {
      if (point == c.point) app_state().set_cancel_requested(true);
    });
    EXPECT_EQ(run_stage(), StageResult::Stopped);
    const auto calls = photoshop_->calls();
    ASSERT_GE(calls.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(calls.end() - 3, calls.end()),
              (std::vector<std::string>{c.last_step, "cancel_close", "cancel_restore_palettes"}));
    EXPECT_EQ(records().back(), "INFO - STOP: cancelled (step " + std::to_string(c.step) + ")");
    EXPECT_FALSE(fs::exists(zone_tiff()));
    EXPECT_FALSE(app_state().temp_tiff_path);
    EXPECT_FALSE(app_state().palettes_hidden);
  }
}

TEST_F(BaseRemoval, ZoneTiffThatCannotBeDeletedIsLeftForTheWorker) {
  fs::path seen;
  conversion::stages::detail::set_zone_tiff_hook([&](const fs::path& p) {
    seen = p;
    // In its place a folder that is not empty: the system refuses to delete it.
    fs::remove(p);
    fs::create_directories(p / "held");
  });
  EXPECT_EQ(run_stage(), StageResult::Continue);
  EXPECT_EQ(seen, zone_tiff());
  EXPECT_EQ(app_state().temp_tiff_path, zone_tiff());
  const auto r = records();
  EXPECT_TRUE(std::any_of(r.begin(), r.end(), [](const std::string& x) {
    return x.rfind("WARNING - Failed to delete temp file ", 0) == 0 &&
           x.find("selection_temp.tif: ") != std::string::npos;
  }));
}

TEST_F(BaseRemoval, FailuresLeaveTheStageForTheWorker) {
  struct Case {
    std::function<void(StepPhotoshop&)> arrange;
    const char* error;
    bool zone_tiff_named;
  } cases[] = {
      {[](StepPhotoshop& ps) { ps.fail("create_invert"); }, "Step failed: create_invert", false},
      {[](StepPhotoshop& ps) { ps.answer("verify_T1", ScriptValue("NOT_FOUND")); },
       "Layer 'T1' not found", false},
      {[](StepPhotoshop& ps) { ps.answer("export_tiff", ScriptValue()); }, "", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    again();
    c.arrange(*photoshop_);
    std::string error;
    try {
      (void)run_stage();
    } catch (const std::exception& e) {
      error = e.what();
    }
    EXPECT_FALSE(error.empty());
    if (*c.error) EXPECT_EQ(error, c.error);
    // A zone TIFF that may exist stays named for the worker's clean-up.
    EXPECT_EQ(app_state().temp_tiff_path.has_value(), c.zone_tiff_named);
    EXPECT_TRUE(app_state().processing.load());
  }
}

TEST_F(BaseRemoval, FastModeExportsAQuarterOfTheZone) {
  app_state().quality_pct = 25;
  ASSERT_EQ(run_stage(), StageResult::Continue);
  const std::string text = text_of("export_tiff");
  EXPECT_NE(text.find("if (25 < 100)"), std::string::npos);
  EXPECT_NE(text.find("doc.resizeImage(UnitValue(25, \"%\"), UnitValue(25, \"%\"), null, "
                      "ResampleMethod.NEARESTNEIGHBOR);"),
            std::string::npos);
}

}  // namespace
}  // namespace vireola::testing
