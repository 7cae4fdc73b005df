// The three tools on a processed document in the simulated editor, every script run for real
// on real pixels.
#include <QLayout>
#include <cmath>

#include "conversion/curve_scripts.h"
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

// The curves of the layers named `name`, top-most first.
std::vector<sim::CurvePoints> composite_curves(const sim::Document& m, const std::string& name) {
  std::vector<sim::CurvePoints> out;
  for (auto it = m.layers.rbegin(); it != m.layers.rend(); ++it) {
    if (it->name != name || !it->adjustment) continue;
    const auto& curves = std::get<sim::CurvesParams>(*it->adjustment);
    out.push_back(curves.channels[sim::index(sim::CurveChannel::Composite)]);
  }
  return out;
}

sim::CurvePoints sim_points(const tone::CurvePoints& points) {
  sim::CurvePoints out;
  for (const auto& p : points) out.push_back({double(p.x), double(p.y)});
  return out;
}

// The curve the tool must write when it measures `fill` over the zone.
tone::CurvePoints zone_curve(const std::filesystem::path& file, const Fill& fill) {
  TiffSpec spec;
  spec.width = std::uint32_t(ZONE.width);
  spec.height = std::uint32_t(ZONE.height);
  write_tiff(file, spec, [&](int x, int y) { return fill(x + ZONE.x, y + ZONE.y); });
  return tone::local_contrast_points(tone::_read_tiff_16bit(file));
}

void run_in_editor(const std::string& script) { sim::make_application()->do_javascript(script); }

struct Earlier {
  const char* what;
  std::vector<std::string> points;  // earlier "Local contrast %" layers, made in this order
  std::vector<std::string> left;    // the earlier ones left afterwards, top-most first
};

TEST_F(ToolsInEditor, EarlierLocalContrastLayerIsReplacedFirstFoundOnly) {
  const sim::CurvePoints fresh = sim_points(zone_curve(base_ / "zone.tif", positive));
  const std::vector<Earlier> cases = {
      {"one", {"[0,0],[128,90],[255,255]"}, {}},
      // The one made last lies on top and is found first.
      {"two",
       {"[0,0],[128,170],[255,255]", "[0,0],[128,90],[255,255]"},
       {"[0,0],[128,170],[255,255]"}},
  };
  auto curve = [](const std::string& text) {
    sim::CurvePoints out;
    int x = 0, y = 0;
    for (std::size_t at = 0; (at = text.find('[', at)) != std::string::npos; ++at) {
      std::sscanf(text.c_str() + at, "[%d,%d]", &x, &y);
      out.push_back({double(x), double(y)});
    }
    return out;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto d = build_processed_document(base_ / (std::string(c.what) + ".tif"), base_ / "x.CR2",
                                            W, H, positive, ZONE);
    // Hidden, so that they leave the measured picture alone; told apart by their curves.
    std::string script(conversion::CURVES_LAYER_PRELUDE);
    for (const auto& points : c.points) {
      script +=
          "createCurvesLayer();applyCurves([createChannelAdj(stringIDToTypeID("
          "\"composite\"),[" +
          points +
          "])]);var l=app.activeDocument.activeLayer;"
          "l.name=\"Local contrast %\";l.visible=false;";
    }
    run_in_editor(script);

    finishing::run_local_contrast();
    finish();
    ASSERT_EQ(console.lines().back(), "Local contrast created.");
    const sim::Document m = sim::Editor::instance().document_model(d.id);
    std::vector<sim::CurvePoints> expected;
    for (const auto& points : c.left) expected.push_back(curve(points));
    expected.push_back(fresh);  // the new one, directly above "COLOR"
    EXPECT_EQ(composite_curves(m, "Local contrast %"), expected);
    // The new layer is the one shown and made active; an earlier one left stays hidden.
    const sim::Layer& made = m.layers.at(2);  // bottom up: the background, "COLOR", the new one
    ASSERT_EQ(m.layers.at(1).name, "COLOR");
    EXPECT_EQ(made.name, "Local contrast %");
    EXPECT_TRUE(made.visible);
    EXPECT_EQ(m.active_layer_id, made.id);
    for (const auto& layer : m.layers) {
      if (layer.name == "Local contrast %" && layer.id != made.id) EXPECT_FALSE(layer.visible);
    }
  }
}

TEST_F(ToolsInEditor, HiddenColorIsShownForTheZoneAndHiddenAgain) {
  // A bent "COLOR" changes what the zone looks like: measured without it, the curve differs.
  const auto bent = build_processed_document(base_ / "bent.tif", base_ / "bent.CR2", W, H, positive,
                                             ZONE, "[0,0],[40,150],[255,255]");
  std::string hide_all = "var d=app.activeDocument;";
  for (const auto& c : CORRECTIONS) {
    hide_all += "d.artLayers.getByName(\"" + std::string(c.name) + "\").visible=false;";
  }
  run_in_editor(hide_all);
  Fill seen = [&](int x, int y) {
    const auto p = sim::Editor::instance().composite_pixel(bent.id, x, y);
    return std::array<std::uint16_t, 3>{std::uint16_t(p[0]), std::uint16_t(p[1]),
                                        std::uint16_t(p[2])};
  };
  const tone::CurvePoints with_color = zone_curve(base_ / "with_color.tif", seen);
  const tone::CurvePoints without_color = zone_curve(base_ / "without_color.tif", positive);
  ASSERT_NE(with_color, without_color);

  std::string as_before = "var d=app.activeDocument;";
  for (const auto& c : CORRECTIONS) {
    as_before += "d.artLayers.getByName(\"" + std::string(c.name) +
                 "\").visible=" + (c.visible ? "true;" : "false;");
  }
  run_in_editor(as_before + "d.artLayers.getByName(\"COLOR\").visible=false;");

  finishing::run_local_contrast();
  finish();
  ASSERT_EQ(console.lines(), std::vector<std::string>{"Local contrast created."});
  const sim::Document m = sim::Editor::instance().document_model(bent.id);
  EXPECT_EQ(composite_curves(m, "Local contrast %"),
            std::vector<sim::CurvePoints>{sim_points(with_color)});
  auto expected_layers = AS_THE_RUN_LEFT_IT;
  expected_layers.insert(expected_layers.end() - 2, "Local contrast %=1");
  expected_layers[expected_layers.size() - 2] = "COLOR=0";
  EXPECT_EQ(visibilities(bent.id), expected_layers);
}

struct Compatibility {
  const char* before;
  bool saved;  // the dialog is answered, else cancelled
};

TEST_F(ToolsInEditor, ExportGivesTheCompatibilityPreferenceBackHoweverTheDialogEnds) {
  const std::vector<Compatibility> cases = {
      {"ALWAYS", true}, {"ALWAYS", false}, {"ASK", true}, {"ASK", false}};
  const std::string read = "String(app.preferences.maximizeCompatibility);";
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.before) + (c.saved ? " saved" : " cancelled"));
    const std::string name = "c" + std::to_string(++n);
    build_processed_document(base_ / (name + ".tif"), base_ / (name + ".CR2"), W, H, positive,
                             ZONE);
    run_in_editor(std::string("app.preferences.maximizeCompatibility=QueryStateType.") + c.before +
                  ";");
    finishing::run_export();
    ASSERT_TRUE(pump_until([] { return sim::Editor::instance().save_dialog().has_value(); }));
    if (c.saved) {
      sim::Editor::instance().answer_save_dialog(base_ / (name + "_vireola.psd"));
    } else {
      sim::Editor::instance().cancel_save_dialog();
    }
    finish();
    EXPECT_EQ(std::filesystem::exists(base_ / (name + "_vireola.psd")), c.saved);
    EXPECT_EQ(sim::make_application()->do_javascript(read).text(),
              std::string("QueryStateType.") + c.before);
  }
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
    const auto odd = build_processed_document(opened, base_ / (c.source ? c.source : "unused"), W,
                                              H, positive, ZONE);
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

TEST_F(ToolsInEditor, SimrunLeavesABoxAnsweredBeforeItsButtonAlone) {
  answerer_.stop();  // the session answers the boxes itself
  // A box of the run, pressed OK a moment ago and still on screen until its timer takes it.
  auto* earlier = dialogs::create_dialog("Error");
  earlier->layout()->addWidget(new QLabel("This file is not in RGB mode.", earlier));
  int clicks = 0;
  auto* ok = new QPushButton("OK", earlier);
  QObject::connect(ok, &QPushButton::clicked, [&clicks] { ++clicks; });
  earlier->layout()->addWidget(ok);
  earlier->show();

  const auto records = simrun::press_finishing_buttons({true, false, {}}, std::chrono::minutes(2));
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].boxes,
            std::vector<std::string>{"Sat Mask: Sat Mask: +40% file size (if not flattened)."});
  EXPECT_EQ(clicks, 0);
}

}  // namespace
}  // namespace vireola::testing
