// The adjustment-layer stage against a scripted Photoshop: which scripts go out in which order
// around the progress reports, with the Auto presets measured from the check image the
// "Photoshop" writes; the cancel point; failing steps; the check image never left behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "conversion/stages/auto_presets_scripts.h"
#include "conversion/stages/layer_stack.h"
#include "conversion/stages/layer_stack_scripts.h"
#include "core/app_state.h"
#include "core/console.h"
#include "core/errors.h"
#include "core/log_file.h"
#include "host/fake_system.h"
#include "host/temp_path.h"
#include "photoshop/bridge.h"
#include "photoshop/documents.h"
#include "support/image_files.h"
#include "support/log_capture.h"
#include "support/scratch_dir.h"

namespace vireola::conversion {
namespace {

namespace scripts = stages::layer_stack_scripts;
using photoshop::ScriptValue;

constexpr ZoneBounds ZONE{40, 30, 200, 100};
constexpr double RESOLUTION = 239.5;
constexpr std::int64_t DOC_ID = 57;

// What the check image holds.
enum class CheckImage { Grey100, Float100, Dark, OneChannel, Garbage, Folder };

struct Presets {
  int sat, con, den;
};

// Console lines and scripts in the order they happened.
class Events : public ConsoleSink {
 public:
  void write_line(const std::string& text, bool) override { list.push_back(text); }
  void write_progress(const std::string& text) override { list.push_back(text); }
  void write_about_link() override { list.push_back("<link>"); }
  std::vector<std::string> list;
};

class LayerStackStage : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_app_state();
    log.emplace(dir.file("test.log"));
    set_console_sink(&events);
    host::detail::reset_temp_path_state();
    sys = std::make_shared<test::FakeSystem>(dir.file("drives"));
    sys->add("C:\\", 500ULL << 30, false);
    platform::set_current(sys);
    lum_path = host::get_safe_temp_path("lum_temp.tif");
    auto& s = app_state();
    s.processing = true;
    s.palettes_hidden = true;
    s._vireola_doc_id = DOC_ID;
    app = std::make_shared<Fake>(*this);
    photoshop::set_factory([this] { return app; });
  }
  void TearDown() override {
    photoshop::set_factory({});
    platform::set_current(nullptr);
    set_console_sink(nullptr);
    log.reset();
  }

  // The scripts the stage may send, by text, for the presets the check image should give.
  std::map<std::string, std::string> known_scripts(const Presets& p) {
    std::map<std::string, std::string> k;
    for (const Script& s :
         {scripts::create_wb_rg(scripts::white_balance_points()), scripts::prep_contrast(),
          scripts::create_contrast(), scripts::hide_color(), scripts::fill_mask(),
          stages::auto_presets_scripts::export_lum_tiff(ZONE, lum_path),
          scripts::create_dcs(p.den, p.con), scripts::auto_saturation(p.sat),
          scripts::create_primaries(), scripts::create_clip_ctrl(), scripts::remove_channel(),
          scripts::show_layers(scripts::layers_to_show()), scripts::final_cleanup(),
          scripts::restore_res(RESOLUTION), scripts::final_fit(), scripts::final_wb(),
          scripts::final_refresh()}) {
      k[s.text] = s.step;
    }
    // The cancel check shows the palettes with the same script as the stage's end.
    k[photoshop::TOGGLE_PALETTES_JSX] = "toggle_palettes";
    k[photoshop::close_doc_jsx(DOC_ID)] = "cancel_close";
    for (const char* name :
         {"WHITE BALANCE", "RED/GREEN LUMINANCE", "MONOCHROMATIC CONTRAST", "LOG DENSITY %",
          "CONTRAST %", "SATURATION", "PRIMARIES", "CLIP CONTROL"}) {
      k[photoshop::verify_layer_jsx(name)] = std::string("verify_") + name;
    }
    return k;
  }

  // A scripted Photoshop: names each script it gets, writes the check image when asked to
  // save it, fails the steps in `failing` and says a layer in `missing` is not there.
  class Fake : public photoshop::Application {
   public:
    explicit Fake(LayerStackStage& t) : t_(t) {}
    std::string version() override { return "26.0.0"; }
    ScriptValue do_javascript(const std::string& source) override {
      auto it = t_.known.find(source);
      if (it == t_.known.end()) {
        ADD_FAILURE() << "unexpected script:\n" << source;
        throw photoshop::ComError(photoshop::HRESULT_DISP_E_EXCEPTION, "Error 8800: unknown");
      }
      const std::string& step = it->second;
      t_.events.list.push_back(step);
      if (step == "export_lum_tiff") t_.write_check_image();
      if (t_.failing.count(step)) {
        throw photoshop::ComError(photoshop::HRESULT_DISP_E_EXCEPTION, "Error 8800: failed");
      }
      if (step.rfind("verify_", 0) == 0) {
        return t_.missing.count(step.substr(7)) ? "NOT_FOUND" : "EXISTS";
      }
      return step == "create_WB_RG" ? ScriptValue("OK") : ScriptValue();
    }
    void open(const std::filesystem::path&) override {}
    void set_display_dialogs(int) override {}

   private:
    LayerStackStage& t_;
  };

  void write_check_image() {
    using vireola::testing::flat;
    using vireola::testing::TiffSpec;
    using vireola::testing::write_tiff;
    switch (check_image) {
      case CheckImage::Grey100:
        write_tiff(lum_path, TiffSpec{.width = 20, .height = 10, .bits = 8},
                   flat(100 * 257, 100 * 257, 100 * 257));
        break;
      case CheckImage::Float100:
        write_tiff(lum_path, TiffSpec{.width = 20, .height = 10, .bits = 32, .format = 3},
                   std::vector<float>(20 * 10 * 3, 100.0f));
        break;
      case CheckImage::Dark:
        write_tiff(lum_path, TiffSpec{.width = 20, .height = 10}, flat(2570, 2570, 2570));
        break;
      case CheckImage::OneChannel:
        write_tiff(lum_path, TiffSpec{.width = 20, .height = 10, .channels = 1},
                   flat(25700, 25700, 25700));
        break;
      case CheckImage::Garbage:
        std::ofstream(lum_path, std::ios::binary) << "not a picture";
        break;
      case CheckImage::Folder:
        std::filesystem::create_directories(lum_path / "inside");
        break;
    }
  }

  bool run(const Presets& expected) {
    known = known_scripts(expected);
    RunContext ctx;
    ctx.app = app;
    ctx.original_resolution = RESOLUTION;
    ctx.zone = ZONE;
    return stages::run_layer_stack(ctx) == StageResult::Continue;
  }

  std::vector<std::string> records() { return log->records(); }
  bool has_record(const std::string& record) {
    const auto r = records();
    return std::find(r.begin(), r.end(), record) != r.end();
  }

  vireola::testing::ScratchDir dir{"stack"};
  std::optional<vireola::testing::LogCapture> log;
  std::filesystem::path lum_path;
  std::shared_ptr<test::FakeSystem> sys;
  std::shared_ptr<Fake> app;
  Events events;
  std::map<std::string, std::string> known;
  std::set<std::string> failing, missing;
  CheckImage check_image = CheckImage::Grey100;
};

// The whole stage with the Auto saturation sent (when `saturation`) or not.
std::vector<std::string> full_stage(bool saturation) {
  std::vector<std::string> out{"Progress: 79%",
                               "create_WB_RG",
                               "verify_WHITE BALANCE",
                               "verify_RED/GREEN LUMINANCE",
                               "prep_contrast",
                               "create_contrast",
                               "verify_MONOCHROMATIC CONTRAST",
                               "Progress: 82%",
                               "hide_color",
                               "fill_mask",
                               "Progress: 85%",
                               "export_lum_tiff",
                               "Progress: 88%",
                               "create_DCS"};
  if (saturation) out.push_back("auto_saturation");
  for (const char* s : {"verify_LOG DENSITY %", "verify_CONTRAST %", "verify_SATURATION",
                        "create_primaries", "verify_PRIMARIES", "Progress: 91%", "create_clip_ctrl",
                        "verify_CLIP CONTROL", "Progress: 94%", "remove_channel", "show_layers",
                        "Progress: 97%", "final_cleanup", "Progress: 100%", "restore_res",
                        "toggle_palettes", "final_fit", "final_wb", "final_refresh"}) {
    out.push_back(s);
  }
  return out;
}

TEST_F(LayerStackStage, TheStageSendsItsScriptsAroundItsStepsWithTheMeasuredPresets) {
  struct Case {
    CheckImage image;
    Presets presets;
    const char* record;
    bool warning;  // the measurement fails
  } cases[] = {
      // Grey 100: no colour at all (the boost is at its limit), no spread, a dark mean.
      {CheckImage::Grey100,
       {26, 60, 16},
       "INFO - Auto presets: chroma=0.000 colorfulness=0.0 -> SATURATION +26 | spread=0 -> "
       "CONTRAST % 60% | mean=100.0 -> LOG DENSITY % 16%",
       false},
      // Float samples as they are: the same grey 100.
      {CheckImage::Float100,
       {26, 60, 16},
       "INFO - Auto presets: chroma=0.000 colorfulness=0.0 -> SATURATION +26 | spread=0 -> "
       "CONTRAST % 60% | mean=100.0 -> LOG DENSITY % 16%",
       false},
      // No midtone pixel: chroma 0.2 and colourfulness 45 by default, so no saturation.
      {CheckImage::Dark,
       {0, 60, 3},
       "INFO - Auto presets: chroma=0.200 colorfulness=45.0 -> SATURATION +0 | spread=0 -> "
       "CONTRAST % 60% | mean=10.0 -> LOG DENSITY % 3%",
       false},
      {CheckImage::OneChannel, {0, 20, 23}, "", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.image));
    events.list.clear();
    check_image = c.image;
    app_state().palettes_hidden = true;
    app_state().processing = true;
    ASSERT_TRUE(run(c.presets));
    EXPECT_EQ(events.list, full_stage(c.presets.sat > 0));
    const auto r = records();
    const bool failed = std::any_of(r.begin(), r.end(), [](const std::string& rec) {
      return rec.rfind("WARNING - Auto presets failed, defaults kept: ", 0) == 0;
    });
    EXPECT_EQ(failed, c.warning);
    if (!c.warning) EXPECT_TRUE(has_record(c.record));
    EXPECT_FALSE(std::filesystem::exists(lum_path)) << "the check image is deleted";
    EXPECT_FALSE(app_state().palettes_hidden);
    EXPECT_EQ(app_state().current_step, 33);
    EXPECT_TRUE(app_state().processing) << "the run's end clears it";
    log.emplace(dir.file("test" + std::to_string(int(c.image)) + ".log"));
  }
}

TEST_F(LayerStackStage, CancelPointAfterTheContrastLayerStopsAtStep26) {
  app_state().set_cancel_requested(true);
  EXPECT_FALSE(run({26, 60, 16}));
  // The stage up to and including the contrast layer's check, then the cancel.
  const auto all = full_stage(true);
  const auto contrast_checked = std::find(all.begin(), all.end(), "verify_MONOCHROMATIC CONTRAST");
  ASSERT_NE(contrast_checked, all.end());
  std::vector<std::string> expected(all.begin(), contrast_checked + 1);
  for (const char* s : {"cancel_close", "toggle_palettes", "Cancelled by user", "<link>"}) {
    expected.push_back(s);
  }
  EXPECT_EQ(events.list, expected);
  EXPECT_TRUE(has_record("INFO - STOP: cancelled (step 26)"));
  EXPECT_FALSE(app_state().processing);
  EXPECT_FALSE(app_state().palettes_hidden);
}

TEST_F(LayerStackStage, AFailingStepEndsTheRunWithItsNameAndNothingAfterIt) {
  const auto all = full_stage(true);
  for (const char* step :
       {"create_WB_RG", "prep_contrast", "create_contrast", "hide_color", "fill_mask",
        "export_lum_tiff", "create_DCS", "create_primaries", "create_clip_ctrl", "remove_channel",
        "show_layers", "final_cleanup", "restore_res"}) {
    SCOPED_TRACE(step);
    events.list.clear();
    failing = {step};
    try {
      run({26, 60, 16});
      ADD_FAILURE() << "no failure";
    } catch (const RunError& e) {
      EXPECT_EQ(std::string(e.what()), std::string("Step failed: ") + step);
    }
    ASSERT_FALSE(events.list.empty());
    EXPECT_EQ(events.list.back(), step);
    const auto at = std::find(all.begin(), all.end(), step);
    EXPECT_EQ(events.list, std::vector<std::string>(all.begin(), at + 1));
    EXPECT_FALSE(std::filesystem::exists(lum_path)) << "the check image is deleted";
  }
  failing.clear();
  events.list.clear();
  missing = {"PRIMARIES"};
  try {
    run({26, 60, 16});
    ADD_FAILURE() << "no failure";
  } catch (const RunError& e) {
    EXPECT_EQ(std::string(e.what()), "Layer 'PRIMARIES' not found");
  }
  EXPECT_EQ(events.list.back(), "verify_PRIMARIES");
}

TEST_F(LayerStackStage, HarmlessStepsFailWithAWarningAndTheRunGoesOn) {
  struct Case {
    const char* step;
    const char* warning;
  } cases[] = {
      {"auto_saturation", "WARNING - Auto saturation not applied: Step failed: auto_saturation"},
      {"toggle_palettes",
       "WARNING - Final togglePalettes error: Step failed: final_toggle_palettes"},
      {"final_fit", "WARNING - Final fitOnScreen error: Step failed: final_fit"},
      {"final_wb", "WARNING - Final WB error: Step failed: final_wb"},
      {"final_refresh", "WARNING - Final refresh error: Step failed: final_refresh"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.step);
    events.list.clear();
    failing = {c.step};
    app_state().palettes_hidden = true;
    EXPECT_TRUE(run({26, 60, 16}));
    EXPECT_EQ(events.list, full_stage(true)) << "every later script is still sent";
    EXPECT_TRUE(has_record(c.warning));
    EXPECT_EQ(app_state().palettes_hidden, std::string(c.step) == "toggle_palettes");
  }
  // Palettes the run did not hide are not toggled at the end.
  failing.clear();
  events.list.clear();
  app_state().palettes_hidden = false;
  EXPECT_TRUE(run({26, 60, 16}));
  auto expected = full_stage(true);
  expected.erase(std::find(expected.begin(), expected.end(), "toggle_palettes"));
  EXPECT_EQ(events.list, expected);
}

TEST_F(LayerStackStage, AnUnreadableCheckImageEndsTheRunAndIsStillDeleted) {
  check_image = CheckImage::Garbage;
  EXPECT_ANY_THROW(run({26, 60, 16}));
  EXPECT_EQ(events.list.back(), "export_lum_tiff");
  EXPECT_FALSE(std::filesystem::exists(lum_path));

  // Something that cannot be deleted stands at the path: a warning record, the failure passes.
  check_image = CheckImage::Folder;
  EXPECT_ANY_THROW(run({26, 60, 16}));
  const auto r = records();
  EXPECT_TRUE(std::any_of(r.begin(), r.end(), [](const std::string& rec) {
    return rec.rfind("WARNING - Failed to delete lum temp file: ", 0) == 0;
  }));
}

TEST(LayerStackScripts, ResolutionIsWrittenAsAFloatingPointNumber) {
  struct Case {
    double value;
    const char* text;
  } cases[] = {{300.0, "300.0"},
               {72.0, "72.0"},
               {239.5, "239.5"},
               {0.1, "0.1"},
               {1.0 / 3.0, "0.3333333333333333"}};
  for (const auto& c : cases) EXPECT_EQ(scripts::resolution_text(c.value), c.text);
  EXPECT_EQ(scripts::point_list_text({{0, 0}, {127, 127}, {255, 255}}),
            "[[0, 0], [127, 127], [255, 255]]");
}

}  // namespace
}  // namespace vireola::conversion
