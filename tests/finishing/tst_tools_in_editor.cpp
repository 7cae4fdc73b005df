// The three tools on a processed document in the simulated editor, every script run for real
// on real pixels.
#include <cmath>

#include "core/path_text.h"
#include "finishing/export.h"
#include "finishing/fixture.h"
#include "finishing/local_contrast.h"
#include "finishing/processed_document.h"
#include "finishing/sat_mask.h"
#include "finishing_tools.h"
#include "sim/editor.h"
#include "sim/psd_reader.h"
#include "sim/sim_application.h"
#include "tone/local_contrast.h"
#include "tone/tiff_reader.h"

namespace vireola::testing {
namespace {

constexpr int W = 48;
constexpr int H = 32;
const ZoneBounds ZONE{6, 4, 30, 20};

// Every grey from black to white somewhere, in differing colours.
std::array<std::uint16_t, 3> positive(int x, int y) {
  return {std::uint16_t(x * 1390), std::uint16_t((x + y) * 820), std::uint16_t(65535 - y * 2000)};
}

const std::vector<std::string> AS_THE_RUN_LEFT_IT = {
    "CLIP CONTROL=1",        "SATURATION=1",    "PRIMARIES=0",
    "CONTRAST %=1",          "LOG DENSITY %=1", "MONOCHROMATIC CONTRAST=1",
    "RED/GREEN LUMINANCE=0", "WHITE BALANCE=1", "COLOR=1",
    "Background=1"};

class ToolsInEditor : public FinishingTest {
 protected:
  void SetUp() override {
    FinishingTest::SetUp();
    sim::Editor::instance().restart();
    photoshop::set_factory(&sim::make_application);
    const auto folder = base_ / "scans";
    std::filesystem::create_directories(folder);
    doc = build_processed_document(base_ / "roll1_05.tif", folder / "roll1_05.CR2", W, H, positive,
                                   ZONE);
    ASSERT_EQ(visibilities(doc.id), AS_THE_RUN_LEFT_IT);
  }
  void TearDown() override {
    sim::Editor::instance().cancel_save_dialog();
    FinishingTest::TearDown();
    sim::Editor::instance().restart();
  }
  sim::Document model() { return sim::Editor::instance().document_model(doc.id); }

  ProcessedDocument doc;
};

// The saturation mask of one pixel by the arithmetic the tool promises: the merged copy's grey
// m, then min(m, 1 - m), then 1 - (1 - x)^2 twice, each rounded to a 16-bit level.
std::uint16_t expected_mask(int x, int y) {
  const auto c = positive(x, y);
  auto level = [](double fraction) { return double(std::lround(fraction * 65535.0)) / 65535.0; };
  double m = level((0.3 * c[0] + 0.59 * c[1] + 0.11 * c[2]) / 65535.0);
  m = level(std::min(m, 1.0 - m));
  m = level(1.0 - (1.0 - m) * (1.0 - m));
  m = level(1.0 - (1.0 - m) * (1.0 - m));
  return std::uint16_t(std::lround(m * 65535.0));
}

TEST_F(ToolsInEditor, SatMaskIsTheThreePassesOfTheCorrectedPicture) {
  finishing::run_sat_mask();
  finish();
  EXPECT_EQ(console.lines(),
            (std::vector<std::string>{"Creating Saturation mask...", "Saturation mask created."}));
  EXPECT_TRUE(buttons.called("hide_sat_mask_btn"));
  const sim::Document m = model();
  const sim::Layer& saturation = m.layer_by_name("SATURATION");
  ASSERT_TRUE(saturation.mask);
  for (int y = 0; y < H; ++y) {
    for (int x = 0; x < W; ++x) {
      ASSERT_EQ(saturation.mask->at(x, y), expected_mask(x, y)) << x << "," << y;
    }
  }
  EXPECT_EQ(visibilities(doc.id), AS_THE_RUN_LEFT_IT);
  EXPECT_FALSE(m.selection);
  EXPECT_FALSE(m.mask_target.has_value());
  EXPECT_EQ(boxes,
            (std::vector<Box>{{"Sat Mask", "Sat Mask: +40% file size (if not flattened)."}}));
}

TEST_F(ToolsInEditor, SatMaskWhoseCopyFailsPutsEveryVisibilityBack) {
  sim::Editor::instance().fail_next_event("CpyM", "Copy Merged refused.");
  finishing::run_sat_mask();
  finish();
  EXPECT_EQ(visibilities(doc.id), AS_THE_RUN_LEFT_IT);
  EXPECT_EQ(console.lines(), (std::vector<std::string>{"Creating Saturation mask...",
                                                       "Sat Mask error: Step failed: sat_mask"}));
  EXPECT_FALSE(buttons.called("hide_sat_mask_btn"));
  EXPECT_TRUE(logged("Copy Merged refused."));  // the editor's error, in the traceback
}

TEST_F(ToolsInEditor, LocalContrastLayerSitsAboveColorWithTheZonesCurve) {
  // The curve of the zone as the tool must measure it: the background's pixels there.
  const auto reference = base_ / "zone.tif";
  TiffSpec spec;
  spec.width = std::uint32_t(ZONE.width);
  spec.height = std::uint32_t(ZONE.height);
  write_tiff(reference, spec, [](int x, int y) { return positive(x + ZONE.x, y + ZONE.y); });
  const tone::CurvePoints expected = tone::local_contrast_points(tone::_read_tiff_16bit(reference));

  finishing::run_local_contrast();
  finish();
  EXPECT_EQ(console.lines(), std::vector<std::string>{"Local contrast created."});
  EXPECT_TRUE(buttons.called("hide_local_contrast_btn"));
  auto layers = visibilities(doc.id);
  auto expected_layers = AS_THE_RUN_LEFT_IT;
  expected_layers.insert(expected_layers.end() - 2, "Local contrast %=1");
  EXPECT_EQ(layers, expected_layers);

  const sim::Document m = model();
  const sim::Layer& lc = m.layer_by_name("Local contrast %");
  EXPECT_EQ(m.active_layer_id, lc.id);
  EXPECT_EQ(lc.opacity, 20.0);
  EXPECT_EQ(lc.blend, sim::BlendMode::Luminosity);
  EXPECT_EQ(lc.label, sim::LayerLabel::Blue);
  ASSERT_TRUE(lc.adjustment);
  const auto& curves = std::get<sim::CurvesParams>(*lc.adjustment);
  sim::CurvePoints want;
  for (const auto& p : expected) want.push_back({double(p.x), double(p.y)});
  EXPECT_EQ(curves.channels[sim::index(sim::CurveChannel::Composite)], want);
  EXPECT_FALSE(m.selection);
  EXPECT_FALSE(std::filesystem::exists(temp_folder() / "lc_zone_temp.tif"));
  EXPECT_TRUE(logged("Local contrast: data dtype=uint16, shape=(20, 30, 3)"));
}

TEST_F(ToolsInEditor, ExportSavesWhereTheDialogSaysClosesAndForgets) {
  finishing::run_export();
  ASSERT_TRUE(pump_until([] { return sim::Editor::instance().save_dialog().has_value(); }));
  const sim::SaveRequest request = *sim::Editor::instance().save_dialog();
  EXPECT_EQ(request.proposed, base_ / "scans" / "roll1_05_vireola.psd");
  const auto chosen = base_ / "out.psd";
  sim::Editor::instance().answer_save_dialog(chosen);
  finish();

  EXPECT_EQ(console.lines(), std::vector<std::string>{"Exported: " + path_text(chosen)});
  const auto psd = sim::testing::read_psd(chosen);
  EXPECT_EQ(psd.width, W);
  EXPECT_EQ(psd.depth, 16);
  EXPECT_EQ(psd.resources.count(1039), 1u);  // the working profile, embedded
  EXPECT_TRUE(sim::Editor::instance().documents().empty());
  EXPECT_TRUE(app_state()._open_vireola_ids.empty());
  EXPECT_EQ(buttons.calls_starting("hide_"),
            (std::vector<std::string>{"hide_sat_mask_btn", "hide_local_contrast_btn",
                                      "hide_export_btn"}));
  EXPECT_EQ(buttons.calls().back(), "export_dot normal transparent");
}

TEST_F(ToolsInEditor, CancelledExportShowsNothingAndKeepsTheDocument) {
  finishing::run_export();
  ASSERT_TRUE(pump_until([] { return sim::Editor::instance().save_dialog().has_value(); }));
  sim::Editor::instance().cancel_save_dialog();
  finish();
  EXPECT_TRUE(console.lines().empty());
  EXPECT_EQ(sim::Editor::instance().documents().size(), 1u);
  EXPECT_EQ(app_state()._open_vireola_ids.count(doc.id), 1u);
  EXPECT_TRUE(buttons.calls_starting("hide_").empty());
  EXPECT_TRUE(logged("INFO - Export: CANCEL"));
  EXPECT_EQ(buttons.calls().back(), "export_dot normal transparent");
}

TEST_F(ToolsInEditor, DocumentTooLargeForPsdGetsTheLargeDocumentHint) {
  const auto wide =
      build_processed_document(base_ / "wide.tif", base_ / "wide.CR2", 30001, 2, positive, ZONE);
  finishing::run_export();
  ASSERT_TRUE(pump_until([] { return sim::Editor::instance().save_dialog().has_value(); }));
  sim::Editor::instance().answer_save_dialog(base_ / "wide_vireola.psd");
  finish();
  EXPECT_EQ(console.lines(),
            std::vector<std::string>{"Export failed: if the file is too large for PSD (2 GB "
                                     "max), export again and choose PSB."});
  EXPECT_FALSE(std::filesystem::exists(base_ / "wide_vireola.psd"));
  EXPECT_EQ(app_state()._open_vireola_ids.count(wide.id), 1u);
}

TEST_F(ToolsInEditor, ExportProposalWithAQuoteInItsFolderReachesTheDialogUnchanged) {
  const auto odd = base_ / "my \"best\" scans";
  std::filesystem::create_directories(odd);
  app_state()._export_sources["roll1_05.tif"] = odd / "roll1_05.CR2";
  finishing::run_export();
  ASSERT_TRUE(pump_until([] { return sim::Editor::instance().save_dialog().has_value(); }));
  EXPECT_EQ(sim::Editor::instance().save_dialog()->proposed, odd / "roll1_05_vireola.psd");
  sim::Editor::instance().answer_save_dialog(odd / "roll1_05_vireola.psd");
  finish();
  EXPECT_TRUE(std::filesystem::exists(odd / "roll1_05_vireola.psd"));
}

struct OddName {
  const char* opened;  // the file the editor opened
  const char* source;  // the file the run was started from, none: not recorded
  const char* proposed;
};

TEST_F(ToolsInEditor, ExportProposalForNamesWithBarsAndBackslashes) {
  const std::vector<OddName> cases = {
      {"roll|05.tif", "scans/roll|05.CR2", "scans/roll|05_vireola.psd"},
      {"back\\slash.tif", "scans/neg\\1.CR2", "scans/neg\\1_vireola.psd"},
      {"odd|na\\me.tif", nullptr, "odd|na\\me_vireola.psd"},
      {"two||bars|.tif", nullptr, "two||bars|_vireola.psd"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.opened);
    const auto opened = base_ / c.opened;
    const auto odd = build_processed_document(opened, base_ / (c.source ? c.source : "unused"),
                                              W, H, positive, ZONE);
    if (!c.source) app_state()._export_sources.erase(path_text(opened.filename()));
    finishing::run_export();
    ASSERT_TRUE(pump_until([] { return sim::Editor::instance().save_dialog().has_value(); }));
    const auto offered = sim::Editor::instance().save_dialog()->proposed;
    EXPECT_EQ(offered, base_ / c.proposed);
    sim::Editor::instance().answer_save_dialog(offered);
    finish();
    EXPECT_TRUE(std::filesystem::exists(base_ / c.proposed));
    EXPECT_EQ(app_state()._open_vireola_ids.count(odd.id), 0u);
  }
}

TEST_F(ToolsInEditor, SimrunPressesTheButtonsOneAfterTheOtherAndAnswersAsTold) {
  answerer_.stop();  // the session answers the boxes itself
  const auto records =
      simrun::press_finishing_buttons({true, true, "cancel"}, std::chrono::minutes(2));
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0].tool, "sat_mask");
  EXPECT_EQ(records[0].boxes,
            std::vector<std::string>{"Sat Mask: Sat Mask: +40% file size (if not flattened)."});
  EXPECT_EQ(records[1].tool, "local_contrast");
  EXPECT_EQ(records[2].tool, "export");
  EXPECT_EQ(records[2].offered, path_text(base_ / "scans" / "roll1_05_vireola.psd"));
  for (const auto& r : records) EXPECT_TRUE(r.ended) << r.tool;
  EXPECT_EQ(console.lines(),
            (std::vector<std::string>{"Creating Saturation mask...", "Saturation mask created.",
                                      "Local contrast created."}));
  EXPECT_EQ(sim::Editor::instance().documents().size(), 1u);  // the export was cancelled
  EXPECT_TRUE(model().layer_by_name("SATURATION").mask);
}

}  // namespace
}  // namespace vireola::testing
