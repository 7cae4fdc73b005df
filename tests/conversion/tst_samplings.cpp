// The samplings stage against a Photoshop that answers by step name, the test acting as the
// user in the two dialogs: the scripts in their order, the mask colour and zone it leaves, the
// refusals that keep a dialog open, every stop of the stage and its two cancel points.
#include <gtest/gtest.h>

#include "conversion/conversion_fixture.h"
#include "conversion/stages/samplings.h"
#include "core/app_state.h"
#include "core/cancel.h"
#include "dialogs/help_image.h"
#include "stage_run.h"
#include "support/image_files.h"

namespace vireola::testing {
namespace {

using conversion::RunContext;
using conversion::StageResult;
using photoshop::ScriptValue;

class Samplings : public ConversionTest {
 protected:
  void SetUp() override {
    // The dialogs of the test before go 50 ms after they close.
    ASSERT_TRUE(no_windows_left());
    photoshop_ = std::make_shared<StepPhotoshop>();
    console.clear();
    ConversionTest::SetUp();
    app_state().processing = true;
    app_state().current_step = 2;
    ctx.app = photoshop_;
    photoshop_->answer("get_doc_info_pre", ScriptValue("6000,4000,BitsPerChannelType.SIXTEEN"));
    photoshop_->answer("check_sel", ScriptValue("OK"));
    photoshop_->answer("get_bounds", ScriptValue("120,80,460,300"));
    photoshop_->answer("get_doc_info", ScriptValue("6000,4000,BitsPerChannelType.SIXTEEN"));
    photoshop_->answer("read_mask", ScriptValue("231,142,96"));
    photoshop_->answer("get_current_tool", ScriptValue("marqueeRectTool"));
    photoshop_->answer("count_samplers", ScriptValue("colorSamplerTool|neg.tif|4"));
    photoshop_->answer("read_samplers", ScriptValue("100,120;1100,100;1080,900;90,880"));
    photoshop_->answer("read_mask_no_border", ScriptValue("200,150,100"));
  }

  // The stage from start to end, the user pressing OK (or SKIP) in each dialog once.
  StageResult run_stage(bool skip = false) {
    StageRun stage([this] { return conversion::stages::run_samplings(ctx); });
    QWidget* mask = wait_for_dialog("Mask sampling", &stage);
    if (!mask) return stage.finish();
    press(mask, skip ? "SKIP" : "OK");
    if (QWidget* zone = wait_for_dialog("Image sampling", &stage)) press(zone, "OK");
    return stage.finish();
  }

  std::vector<std::string> steps() const { return photoshop_->calls(); }
  // A fresh fixture for the next case of a table.
  void again() {
    TearDown();
    std::filesystem::remove_all(dir.path());
    ctx = RunContext{};
    SetUp();
  }

  RunContext ctx;
};

TEST_F(Samplings, FilmBaseAndCornersGiveTheMaskColourAndTheZone) {
  ASSERT_EQ(run_stage(), StageResult::Continue);
  EXPECT_EQ(steps(),
            (std::vector<std::string>{"get_doc_info_pre", "fit_on_screen_mask", "check_sel",
                                      "hide_palettes", "get_bounds", "get_doc_info", "read_mask",
                                      "deselect_mask", "set_marquee_tool", "fit_on_screen",
                                      "show_palettes_zone", "clear_samplers", "get_current_tool",
                                      "set_sampler_tool", "count_samplers", "hide_palettes_zone",
                                      "restore_tool", "read_samplers", "clear_samplers_done"}));
  EXPECT_EQ(ctx.mask_color, (std::array<int, 3>{231, 142, 96}));
  EXPECT_EQ(ctx.zone, (ZoneBounds{105, 125, 970, 750}));
  EXPECT_EQ(app_state().last_zone_bounds, (ZoneBounds{105, 125, 970, 750}));
  EXPECT_EQ(ctx.prev_tool, "marqueeRectTool");
  EXPECT_EQ(app_state()._img_bytes, 144000000);
  EXPECT_TRUE(app_state().palettes_hidden);
  EXPECT_EQ(app_state().current_step.load(), 7);
  EXPECT_TRUE(app_state().processing.load());
  EXPECT_EQ(photoshop_->texts()[16], "app.currentTool=\"marqueeRectTool\";");
  EXPECT_EQ(
      records(),
      (std::vector<std::string>{
          "INFO - Document (w,h,bits): 6000,4000,BitsPerChannelType.SIXTEEN",
          "INFO - Image size (16-bit uncompressed): 0.13 GB", "INFO - Mask selection check: OK",
          "INFO - Mask sampling: OK clicked -> accepted", "INFO - Progress: 12%",
          "INFO - Progress: 15%", "INFO - Mask selection bounds: [120, 80, 460, 300]",
          "INFO - Progress: 18%", "INFO - Mask RGB: [231, 142, 96]", "INFO - Progress: 21%",
          "INFO - Corners check (tool|document|samplers): colorSamplerTool|neg.tif|4",
          "INFO - Image sampling: OK clicked -> accepted",
          "INFO - Samplers (x,y px): 100,120;1100,100;1080,900;90,880",
          "INFO - Zone: x=105 y=125 w=970 h=750"}));
  EXPECT_EQ(console.screen(), std::vector<std::string>{"Progress: 21%"});
}

TEST_F(Samplings, EachDialogShowsItsOwnTextsAndHelpPicture) {
  // Pictures of different shapes tell the two apart.
  const auto grey = [](int, int) { return std::array<std::uint16_t, 3>{30000, 30000, 30000}; };
  write_qt_image(app_paths().select_mask_path, 40, 20, 8, grey);
  write_qt_image(app_paths().select_zone_path, 24, 36, 8, grey);
  struct Expected {
    QString title;
    std::string instruction;
    std::string error;
    bool skip;
    QSize picture;
  } dialogs[] = {
      {"Mask sampling",
       "Select a zone with orange/grey mask.\n"
       "Avoid white areas (scanner glass, holes) and black areas (holders).\n"
       "If no mask border, click SKIP.",
       "No selection made.", true, {40, 20}},
      {"Image sampling",
       "Click the 4 corners of the image area (analysis).\n"
       "Avoid orange/grey borders, scratches, white areas (scanner glass, holes) and black "
       "areas (holders).",
       "Place 4 corners.", false, {24, 36}},
  };
  StageRun stage([this] { return conversion::stages::run_samplings(ctx); });
  for (const auto& e : dialogs) {
    SCOPED_TRACE(e.title.toStdString());
    QPointer<QWidget> dialog = wait_for_dialog(e.title);
    ASSERT_TRUE(dialog);
    std::vector<std::string> texts;
    for (auto* label : dialog->findChildren<QLabel*>()) {
      if (label->isVisible()) texts.push_back(label->text().toStdString());
    }
    EXPECT_EQ(texts, std::vector<std::string>{e.instruction});
    auto* error = dialog->findChild<QLabel*>("error");
    ASSERT_TRUE(error);
    EXPECT_EQ(error->text().toStdString(), e.error) << "the error line, hidden until a refusal";
    EXPECT_EQ(find_button(dialog, "SKIP") != nullptr, e.skip);
    press(dialog, "i");
    ASSERT_TRUE(pump_until([] { return dialogs::help_window() != nullptr; }));
    EXPECT_EQ(dialogs::help_window()->windowTitle().toStdString(), e.title.toStdString());
    auto* picture = dialogs::help_window()->findChild<QLabel*>();
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->pixmap().size(), e.picture);
    press(dialog, "OK");
    ASSERT_TRUE(dialog_gone(dialog));
  }
  EXPECT_EQ(stage.finish(), StageResult::Continue);
}

TEST_F(Samplings, SkipTakesTheZoneColourAndAnEightBitDocumentIsConverted) {
  photoshop_->answer("get_doc_info", ScriptValue("6000,4000,BitsPerChannelType.EIGHT"));
  photoshop_->answer("get_current_tool", ScriptValue());
  ASSERT_EQ(run_stage(/*skip=*/true), StageResult::Continue);
  EXPECT_EQ(steps(), (std::vector<std::string>{
                         "get_doc_info_pre", "fit_on_screen_mask", "hide_palettes", "get_doc_info",
                         "convert_16bit", "set_marquee_tool", "fit_on_screen", "show_palettes_zone",
                         "clear_samplers", "get_current_tool", "set_sampler_tool", "count_samplers",
                         "hide_palettes_zone", "read_samplers", "clear_samplers_done",
                         "select_zone_for_mask", "read_mask_no_border", "deselect_zone_mask"}));
  EXPECT_EQ(ctx.mask_color, (std::array<int, 3>{200, 150, 100}));
  EXPECT_EQ(photoshop_->texts()[15],
            "app.activeDocument.selection.select([[105,125],[1075,125],[1075,875],[105,875]]);\n");
  EXPECT_TRUE(logged("INFO - Mask sampling: SKIP clicked"));
  EXPECT_TRUE(logged("INFO - Zone RGB (no mask border): [200, 150, 100]"));
  EXPECT_EQ(console.screen(),
            (std::vector<std::string>{"Progress: 18%", "Conversion 8 bits → 16 bits...",
                                      "Progress: 21%"}));
  EXPECT_EQ(ctx.prev_tool, "");
}

TEST_F(Samplings, RefusedAnswersKeepTheDialogOpenWithTheirError) {
  std::atomic<int> mask_checks{0}, corner_checks{0};
  photoshop_->answer("check_sel",
                     [&] { return ScriptValue(mask_checks++ == 0 ? "NO_SELECTION" : "OK"); });
  const char* counts[] = {"colorSamplerTool|neg.tif|3", "colorSamplerTool|roll|7.tif|5",
                          "colorSamplerTool|neg.tif|0", "colorSamplerTool|neg.tif|4"};
  photoshop_->answer("count_samplers", [&] { return ScriptValue(counts[corner_checks++]); });

  StageRun stage([this] { return conversion::stages::run_samplings(ctx); });
  QPointer<QWidget> mask = wait_for_dialog("Mask sampling");
  ASSERT_TRUE(mask);
  press(mask, "OK");
  EXPECT_TRUE(pump_until([&] { return error_line(mask) == "No selection made."; }));
  press(mask, "OK");
  ASSERT_TRUE(dialog_gone(mask));
  QPointer<QWidget> zone = wait_for_dialog("Image sampling");
  ASSERT_TRUE(zone);
  for (const char* shown :
       {"Place 4 corners (3 found).", "Place 4 corners (5 found).", "Place 4 corners (0 found)."}) {
    press(zone, "OK");
    EXPECT_TRUE(pump_until([&] { return error_line(zone) == shown; })) << shown;
  }
  press(zone, "OK");
  EXPECT_EQ(stage.finish(), StageResult::Continue);
  EXPECT_TRUE(logged("INFO - Mask selection check: NO_SELECTION"));
  EXPECT_TRUE(
      logged("INFO - Corners check (tool|document|samplers): colorSamplerTool|roll|7.tif|5"));
  EXPECT_EQ(corner_checks.load(), 4);
}

TEST_F(Samplings, UnreadableAnswersStopTheRunWithTheirRecords) {
  struct Case {
    const char* step;
    ScriptValue answer;
    bool skip;
    const char* error_record;
    const char* console_line;
    const char* stop;
  } cases[] = {
      {"get_bounds", ScriptValue("120,80,460"), false,
       "ERROR - Failed to parse selection bounds: Invalid bounds format",
       "Error: Could not read selection bounds", "selection bounds unreadable (step 5)"},
      {"get_bounds", ScriptValue(), false, "ERROR - Failed to parse selection bounds: ",
       "Error: Could not read selection bounds", "selection bounds unreadable (step 5)"},
      {"get_doc_info", ScriptValue("6000,4000"), false, "ERROR - Failed to parse document info: ",
       "Error: Could not read document properties", "document info unreadable (step 5)"},
      {"read_mask", ScriptValue("231,142"), false,
       "ERROR - Failed to parse mask RGB: Invalid mask RGB format",
       "Error: Could not read mask color", "mask color unreadable (step 6)"},
      {"read_samplers", ScriptValue("100,120;1100,100;1080,900"), false,
       "ERROR - Failed to parse sampler positions: Expected 4 points",
       "Error: Could not read corner positions", "corner positions unreadable (step 7)"},
      {"read_samplers", ScriptValue("100,100;100,300;100,500;100,700"), false,
       "ERROR - Failed to parse sampler positions: ", "Error: Could not read corner positions",
       "corner positions unreadable (step 7)"},
      {"read_samplers", ScriptValue(), true, "ERROR - Failed to parse sampler positions: ",
       "Error: Could not read corner positions", "corner positions unreadable (step 7)"},
      {"read_mask_no_border", ScriptValue("pale"), true,
       "ERROR - Failed to parse mask RGB (no border): ", "Error: Could not read zone color",
       "zone color unreadable (step 7)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.step) + " " + c.stop);
    again();
    photoshop_->answer(c.step, c.answer);
    EXPECT_EQ(run_stage(c.skip), StageResult::Stopped);
    const auto r = records();
    EXPECT_TRUE(std::any_of(r.begin(), r.end(),
                            [&](const std::string& x) { return x.rfind(c.error_record, 0) == 0; }));
    EXPECT_EQ(r.back(), std::string("INFO - STOP: ") + c.stop);
    const auto lines = console.texts();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2], c.console_line);
    EXPECT_EQ(lines.back(), ConsoleRecorder::LINK);
    EXPECT_FALSE(app_state().processing.load());
    // The document stays open and the palettes hidden.
    EXPECT_FALSE(photoshop_->sent("cancel_close"));
    EXPECT_TRUE(app_state().palettes_hidden);
  }
}

TEST_F(Samplings, PaletteToggleThatFailsIsOnlyAWarning) {
  photoshop_->fail("hide_palettes");
  photoshop_->answer("get_bounds", ScriptValue("bad"));
  EXPECT_EQ(run_stage(), StageResult::Stopped);
  EXPECT_TRUE(logged("WARNING - Could not toggle palettes: Step failed: hide_palettes"));
  EXPECT_FALSE(app_state().palettes_hidden);
  EXPECT_FALSE(logged("Progress: 15%"));
  EXPECT_EQ(records().back(), "INFO - STOP: selection bounds unreadable (step 4)");
}

TEST_F(Samplings, PalettesShownForTheCornersAndHiddenAfterWhateverTheFirstToggleDid) {
  for (const bool first_hide_fails : {false, true}) {
    SCOPED_TRACE(first_hide_fails);
    again();
    // Photoshop's palettes: every toggle that goes through flips them.
    auto visible = std::make_shared<std::atomic<bool>>(true);
    auto at_corners = std::make_shared<std::atomic<bool>>(false);
    auto toggle = [visible] {
      *visible = !*visible;
      return ScriptValue();
    };
    for (const char* step : {"hide_palettes", "show_palettes_zone", "hide_palettes_zone"}) {
      photoshop_->answer(step, toggle);
    }
    if (first_hide_fails) photoshop_->fail("hide_palettes");
    photoshop_->answer("count_samplers", [visible, at_corners] {
      *at_corners = visible->load();
      return ScriptValue("colorSamplerTool|neg.tif|4");
    });
    ASSERT_EQ(run_stage(), StageResult::Continue);
    EXPECT_TRUE(at_corners->load()) << "shown while the user places the corners";
    EXPECT_FALSE(visible->load());
    EXPECT_TRUE(app_state().palettes_hidden) << "the run hid them and knows it";
  }
}

TEST_F(Samplings, UnreadableDocumentSizeIsNoFailure) {
  photoshop_->answer("get_doc_info_pre", ScriptValue("wide,tall,x"));
  app_state()._img_bytes = 5;
  EXPECT_EQ(run_stage(), StageResult::Continue);
  EXPECT_EQ(app_state()._img_bytes, 0);
  EXPECT_TRUE(logged("INFO - Image size (16-bit uncompressed): 0.00 GB"));
}

TEST_F(Samplings, CancelInEitherDialogClosesTheDocumentAndStops) {
  struct Case {
    const char* dialog;
    ScriptValue prev_tool;
    bool restore_fails;
    std::vector<std::string> tail;  // the last steps sent
    int step;
  } cases[] = {
      {"Mask sampling",
       ScriptValue("marqueeRectTool"),
       false,
       {"get_doc_info_pre", "fit_on_screen_mask", "cancel_close"},
       2},
      {"Image sampling",
       ScriptValue("marqueeRectTool"),
       false,
       {"set_sampler_tool", "cancel_close", "restore_tool_cancel"},
       7},
      {"Image sampling",
       ScriptValue("marqueeRectTool"),
       true,
       {"set_sampler_tool", "cancel_close", "restore_tool_cancel"},
       7},
      {"Image sampling",
       ScriptValue(""),
       false,
       {"get_current_tool", "set_sampler_tool", "cancel_close"},
       7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.dialog) + " " + c.prev_tool.text());
    again();
    app_state()._vireola_doc_id = 57;
    photoshop_->answer("get_current_tool", c.prev_tool);
    if (c.restore_fails) photoshop_->fail("restore_tool_cancel");
    StageRun stage([this] { return conversion::stages::run_samplings(ctx); });
    if (std::string(c.dialog) == "Image sampling") {
      QWidget* mask = wait_for_dialog("Mask sampling");
      ASSERT_TRUE(mask);
      press(mask, "OK");
    }
    QWidget* dialog = wait_for_dialog(c.dialog);
    ASSERT_TRUE(dialog);
    dialog->close();  // the close box cancels the run
    EXPECT_EQ(stage.finish(), StageResult::Stopped);
    const auto sent = steps();
    ASSERT_GE(sent.size(), c.tail.size());
    EXPECT_EQ(std::vector<std::string>(sent.end() - std::ptrdiff_t(c.tail.size()), sent.end()),
              c.tail);
    EXPECT_EQ(records().back(), "INFO - STOP: cancelled (step " + std::to_string(c.step) + ")");
    EXPECT_EQ(console.texts().back(), ConsoleRecorder::LINK);
    EXPECT_TRUE(logged("INFO - Cancelled by user"));
    EXPECT_FALSE(app_state().processing.load());
  }
}

}  // namespace
}  // namespace vireola::testing
