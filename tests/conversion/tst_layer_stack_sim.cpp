// The adjustment-layer stage in the simulated editor, on a document left as the base removal
// leaves it (the positive, the hidden "COLOR" Curves layer, the channel "Image Zone", 300 ppi):
// the finished stack, layer by layer, and the document around it.
#include <gtest/gtest.h>

#include <regex>
#include <variant>

#include "conversion/curve_scripts.h"
#include "conversion/stages/auto_presets_scripts.h"
#include "conversion/stages/layer_stack.h"
#include "conversion/stages/layer_stack_scripts.h"
#include "core/app_state.h"
#include "core/console.h"
#include "host/fake_system.h"
#include "host/temp_path.h"
#include "photoshop/script.h"
#include "sim/editor.h"
#include "sim/sim_application.h"
#include "support/console_recorder.h"
#include "support/image_files.h"
#include "support/log_capture.h"
#include "support/negatives.h"
#include "support/scratch_dir.h"

namespace vireola::conversion {
namespace {

using sim::CurvePoint;
using sim::CurvePoints;
using sim::Layer;
using sim::LayerLabel;

constexpr double FILE_RESOLUTION = 240.0;

// The document as the base removal leaves it, made by a script of the test's own: 300 ppi, the
// zone stored as "Image Zone" and deselected, a hidden "COLOR" Curves layer labelled red, and
// Photoshop's palettes hidden.
std::string base_removal_end(const ZoneBounds& z) {
  using photoshop::js_number;
  const std::string x0 = js_number(z.x), y0 = js_number(z.y), x1 = js_number(z.x + z.width),
                    y1 = js_number(z.y + z.height);
  return std::string(CURVES_LAYER_PRELUDE) + R"JSX(
var doc = app.activeDocument;
doc.resizeImage(undefined, undefined, 300, ResampleMethod.NONE);
doc.selection.select([[)JSX" +
         x0 + "," + y0 + "],[" + x1 + "," + y0 + "],[" + x1 + "," + y1 + "],[" + x0 + "," + y1 +
         R"JSX(]]);
var zone = doc.channels.add();
zone.name = "Image Zone";
doc.selection.store(zone);
doc.selection.deselect();
createCurvesLayer();
applyCurves([createChannelAdj(stringIDToTypeID("composite"), [[0,0],[255,255]]),
             createChannelAdj(charIDToTypeID("Rd  "), [[0,6],[128,120],[255,250]]),
             createChannelAdj(charIDToTypeID("Grn "), [[0,2],[128,130],[255,252]]),
             createChannelAdj(charIDToTypeID("Bl  "), [[0,0],[128,136],[255,255]])]);
doc.activeLayer.name = "COLOR";
doc.activeLayer.visible = false;
var label = new ActionDescriptor();
var target = new ActionReference();
target.putEnumerated(charIDToTypeID("Lyr "), charIDToTypeID("Ordn"), charIDToTypeID("Trgt"));
label.putReference(charIDToTypeID("null"), target);
var red = new ActionDescriptor();
red.putEnumerated(charIDToTypeID("Clr "), charIDToTypeID("Clr "), charIDToTypeID("Rd  "));
label.putObject(charIDToTypeID("T   "), charIDToTypeID("Lyr "), red);
executeAction(charIDToTypeID("setd"), label, DialogModes.NO);
app.togglePalettes();
)JSX";
}

CurvePoints points(std::initializer_list<std::pair<double, double>> pts) {
  CurvePoints out;
  for (auto [x, y] : pts) out.push_back({x, y});
  return out;
}

class LayerStackInTheEditor : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_app_state();
    set_console_sink(&console);
    host::detail::reset_temp_path_state();
    sys = std::make_shared<test::FakeSystem>(dir.file("drives"));
    sys->add("C:\\", 500ULL << 30, false);
    platform::set_current(sys);
    sim::Editor::instance().restart();
    app = sim::make_application();
  }
  void TearDown() override {
    platform::set_current(nullptr);
    set_console_sink(nullptr);
    sim::Editor::instance().restart();
  }

  // Opens a `width` x `height` positive in the state the stage starts from; returns its id.
  int prepare(int width, int height, const ZoneBounds& zone) {
    sim::Editor::instance().restart();
    reset_app_state();
    const auto file = dir.file("positive" + std::to_string(width) + ".tif");
    vireola::testing::TiffSpec spec{.width = std::uint32_t(width), .height = std::uint32_t(height)};
    spec.resolution = float(FILE_RESOLUTION);
    vireola::testing::write_tiff(
        file, spec,
        vireola::testing::synthetic_negative({.width = width, .height = height, .border = 4}));
    app->open(file);
    (void)app->do_javascript(base_removal_end(zone));
    auto& state = app_state();
    state.palettes_hidden = true;
    state.processing = true;
    ctx.app = app;
    ctx.zone = zone;
    ctx.original_resolution = FILE_RESOLUTION;
    return sim::Editor::instance().documents().back().id;
  }

  vireola::testing::ScratchDir dir{"stack-sim"};
  vireola::testing::LogCapture log{dir.file("test.log")};
  vireola::testing::ConsoleRecorder console;
  std::shared_ptr<test::FakeSystem> sys;
  photoshop::ApplicationPtr app;
  RunContext ctx;
};

// The three presets as the log record reports them.
struct Presets {
  int sat = -1, con = -1, den = -1;
};
Presets presets_in(const std::vector<std::string>& records) {
  const std::regex re(R"(SATURATION \+(\d+) \| .* CONTRAST % (\d+)% \| .* LOG DENSITY % (\d+)%)");
  Presets p;
  for (const auto& r : records) {
    std::smatch m;
    if (std::regex_search(r, m, re)) p = {std::stoi(m[1]), std::stoi(m[2]), std::stoi(m[3])};
  }
  return p;
}

TEST_F(LayerStackInTheEditor, TheFinishedStackIsTheNamedTable) {
  struct Case {
    int width, height;
    ZoneBounds zone;
  } cases[] = {
      {120, 80, {10, 8, 100, 64}},
      // Longer than the check image's limit: the check image is reduced first.
      {1800, 120, {30, 10, 1700, 100}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.width);
    const int id = prepare(c.width, c.height, c.zone);
    const Layer color_before = sim::Editor::instance().document_model(id).layers.back();
    ASSERT_EQ(stages::run_layer_stack(ctx), StageResult::Continue);

    const sim::Document doc = sim::Editor::instance().document_model(id);
    const Presets p = presets_in(log.records());
    ASSERT_GE(p.sat, 0) << "the Auto presets record is written";

    struct Expected {
      const char* name;
      bool visible;
      double opacity;
      sim::BlendMode blend;
      LayerLabel label;
    };
    const Expected table[] = {
        {"CLIP CONTROL", true, 100, sim::BlendMode::Normal, LayerLabel::Red},
        {"SATURATION", true, 100, sim::BlendMode::Color, LayerLabel::Green},
        {"PRIMARIES", false, 100, sim::BlendMode::Normal, LayerLabel::None},
        {"CONTRAST %", true, double(p.con), sim::BlendMode::Normal, LayerLabel::Blue},
        {"LOG DENSITY %", true, double(p.den), sim::BlendMode::Normal, LayerLabel::Blue},
        {"MONOCHROMATIC CONTRAST", true, 95, sim::BlendMode::Normal, LayerLabel::Red},
        {"RED/GREEN LUMINANCE", false, 50, sim::BlendMode::Luminosity, LayerLabel::None},
        {"WHITE BALANCE", true, 100, sim::BlendMode::Normal, LayerLabel::Green},
        {"COLOR", true, 100, sim::BlendMode::Normal, LayerLabel::Red},
    };
    ASSERT_EQ(doc.layers.size(), std::size(table) + 1);
    for (std::size_t i = 0; i < std::size(table); ++i) {
      const Layer& l = doc.layers[doc.layers.size() - 1 - i];
      const Expected& e = table[i];
      SCOPED_TRACE(e.name);
      EXPECT_EQ(l.name, e.name);
      EXPECT_EQ(l.kind, sim::LayerKind::AdjustmentLayer);
      EXPECT_EQ(l.visible, e.visible);
      EXPECT_DOUBLE_EQ(l.opacity, e.opacity);
      EXPECT_EQ(l.blend, e.blend);
      EXPECT_EQ(l.label, e.label);
      ASSERT_TRUE(l.adjustment);
    }
    const Layer& background = doc.layers.front();
    EXPECT_EQ(background.kind, sim::LayerKind::Background);
    EXPECT_TRUE(background.visible);

    auto layer = [&](const char* name) -> const Layer& { return doc.layer_by_name(name); };
    auto curves = [&](const char* name) {
      return std::get<sim::CurvesParams>(*layer(name).adjustment).channels;
    };
    using sim::CurveChannel;
    using sim::index;
    // Settings.
    EXPECT_EQ(std::get<sim::LevelsParams>(*layer("CLIP CONTROL").adjustment), sim::LevelsParams{});
    const auto hue_sat = std::get<sim::HueSaturationParams>(*layer("SATURATION").adjustment);
    EXPECT_EQ(hue_sat, (sim::HueSaturationParams{0, double(p.sat), 0}));
    const auto mixer = std::get<sim::ChannelMixerParams>(*layer("PRIMARIES").adjustment);
    EXPECT_EQ(mixer,
              (sim::ChannelMixerParams{{103, -2, -1, 0}, {-19, 126, -7, 0}, {-7, -9, 116, 0}}));
    const auto contrast = curves("CONTRAST %");
    EXPECT_EQ(contrast[index(CurveChannel::Composite)],
              points({{0, 0}, {63, 38}, {127, 127}, {191, 216}, {255, 255}}));
    const auto density = curves("LOG DENSITY %");
    const int outputs[] = {0, 3, 7, 11, 16, 23, 31, 41, 53, 67, 85, 107, 134, 167, 206, 255};
    CurvePoints log_density;
    for (int i = 0; i < 16; ++i) log_density.push_back({17.0 * i, double(outputs[i])});
    EXPECT_EQ(density[index(CurveChannel::Composite)], log_density);
    for (const auto& set : {contrast, density}) {
      for (auto ch : {CurveChannel::Red, CurveChannel::Green, CurveChannel::Blue}) {
        EXPECT_TRUE(set[index(ch)].empty());
      }
    }
    const auto mono = curves("MONOCHROMATIC CONTRAST");
    EXPECT_FALSE(mono[index(CurveChannel::Composite)].empty() &&
                 mono[index(CurveChannel::Red)].empty())
        << "the auto contrast stored a curve";
    const auto rg = curves("RED/GREEN LUMINANCE");
    EXPECT_EQ(rg[index(CurveChannel::Red)], points({{0, 0}, {127, 97}, {255, 255}}));
    EXPECT_EQ(rg[index(CurveChannel::Green)], points({{0, 0}, {127, 157}, {255, 255}}));
    EXPECT_TRUE(rg[index(CurveChannel::Blue)].empty());
    EXPECT_TRUE(rg[index(CurveChannel::Composite)].empty());
    const auto wb = curves("WHITE BALANCE");
    for (auto ch : {CurveChannel::Red, CurveChannel::Green, CurveChannel::Blue}) {
      EXPECT_EQ(wb[index(ch)], points({{0, 0}, {127, 127}, {255, 255}}));
    }
    EXPECT_TRUE(wb[index(CurveChannel::Composite)].empty());
    EXPECT_EQ(std::get<sim::CurvesParams>(*layer("COLOR").adjustment),
              std::get<sim::CurvesParams>(*color_before.adjustment));

    // Masks: the zone on "CLIP CONTROL", white on "MONOCHROMATIC CONTRAST", none elsewhere.
    const sim::Mask* clip = layer("CLIP CONTROL").mask.get();
    ASSERT_TRUE(clip);
    for (auto [x, y] : {std::pair{c.zone.x, c.zone.y},
                        std::pair{c.zone.x + c.zone.width - 1, c.zone.y + c.zone.height - 1},
                        std::pair{c.zone.x - 1, c.zone.y}, std::pair{0, 0},
                        std::pair{c.zone.x + c.zone.width, c.zone.y + 1}}) {
      const bool inside = x >= c.zone.x && x < c.zone.x + c.zone.width && y >= c.zone.y &&
                          y < c.zone.y + c.zone.height;
      EXPECT_EQ(clip->at(x, y), inside ? 65535 : 0) << x << "," << y;
    }
    const sim::Mask* mono_mask = layer("MONOCHROMATIC CONTRAST").mask.get();
    ASSERT_TRUE(mono_mask);
    EXPECT_TRUE(std::all_of(mono_mask->values.begin(), mono_mask->values.end(),
                            [](auto v) { return v == 65535; }));
    for (const char* name : {"SATURATION", "PRIMARIES", "CONTRAST %", "LOG DENSITY %",
                             "RED/GREEN LUMINANCE", "WHITE BALANCE", "COLOR"}) {
      EXPECT_FALSE(layer(name).mask) << name;
    }

    // The document around the stack.
    EXPECT_EQ(doc.find_layer(doc.active_layer_id)->name, "WHITE BALANCE");
    EXPECT_TRUE(doc.channels.empty()) << "no \"Image Zone\"";
    EXPECT_FALSE(doc.selection);
    EXPECT_FALSE(doc.mask_target);
    EXPECT_DOUBLE_EQ(doc.resolution, FILE_RESOLUTION);
    EXPECT_EQ(doc.width, c.width) << "the check image's reduction is undone";
    EXPECT_TRUE(sim::Editor::instance().palettes_visible());
    EXPECT_FALSE(app_state().palettes_hidden);
    EXPECT_FALSE(std::filesystem::exists(host::get_safe_temp_path("lum_temp.tif")));
    EXPECT_FALSE(log.has("WARNING"));
  }
}

TEST_F(LayerStackInTheEditor, CheckImageOfAThinZoneKeepsAPixelInsideThePicture) {
  // 10000 pixels wide, the picture is reduced by 0.15 for the check image: a zone 3 pixels high
  // rounds to no row, and one at the right and bottom edges rounds to none or past them.
  const auto file = dir.file("wide.tif");
  vireola::testing::write_tiff(file, {.width = 10000, .height = 40},
                               vireola::testing::flat(30000, 20000, 10000));
  const struct {
    ZoneBounds zone;
    std::uint32_t width, height;  // of the check image
  } cases[] = {{{100, 10, 9800, 3}, 1470, 1}, {{9997, 39, 3, 1}, 1, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.zone.x << ", " << c.zone.y);
    sim::Editor::instance().restart();
    app->open(file);
    (void)app->do_javascript(
        "var d = app.activeDocument; d.artLayers.add().name = 'COLOR';"
        "d.artLayers.add().name = 'MONOCHROMATIC CONTRAST';");
    const auto check = dir.file("check.tif");
    ASSERT_NO_THROW((void)app->do_javascript(
        stages::auto_presets_scripts::export_lum_tiff(c.zone, check).text));
    const auto image = vireola::testing::read_tiff16(check);
    EXPECT_EQ(image.width, c.width);
    EXPECT_EQ(image.height, c.height);
  }
}

TEST_F(LayerStackInTheEditor, FinalWbIgnoresAMissingLayerInsidePhotoshop) {
  const int id = prepare(40, 30, {4, 4, 30, 20});
  EXPECT_NO_THROW((void)app->do_javascript(stages::layer_stack_scripts::final_wb().text));
  EXPECT_EQ(sim::Editor::instance()
                .document_model(id)
                .find_layer(sim::Editor::instance().document_model(id).active_layer_id)
                ->name,
            "COLOR");
  sim::Editor::instance().restart();  // no document at all
  EXPECT_NO_THROW((void)app->do_javascript(stages::layer_stack_scripts::final_wb().text));
}

}  // namespace
}  // namespace vireola::conversion
