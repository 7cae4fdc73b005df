// The samplings and the base removal against the simulated editor, which really runs every
// script on the pixels of a synthetic negative: the film-base colour, the zone, what the
// document holds afterwards, and a conversion that is right: the grey patches of the scene
// come out grey, before "COLOR" and with it, and each of the faults that would spoil the
// conversion breaks that bound.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "conversion/conversion_fixture.h"
#include "conversion/stages/base_removal.h"
#include "conversion/stages/base_removal_scripts.h"
#include "conversion/stages/samplings.h"
#include "host/fake_system.h"
#include "host/temp_path.h"
#include "photoshop/bridge.h"
#include "sim/editor.h"
#include "sim/sim_application.h"
#include "stage_run.h"
#include "support/image_files.h"
#include "support/negatives.h"

namespace vireola::testing {
namespace {

namespace fs = std::filesystem;
using conversion::RunContext;
using conversion::StageResult;

// A Photoshop that leaves out, or replaces, the script of one step: the faults a conversion
// must not survive.
class TamperedPhotoshop : public photoshop::Application {
 public:
  explicit TamperedPhotoshop(photoshop::ApplicationPtr inner) : inner_(std::move(inner)) {}
  std::string version() override { return inner_->version(); }
  photoshop::ScriptValue do_javascript(const std::string& source) override {
    std::string step;
    {
      std::lock_guard lock(mutex_);
      step = step_;
    }
    if (step == skipped) return {};
    if (step == replaced_step) return inner_->do_javascript(replacement);
    return inner_->do_javascript(source);
  }
  void open(const fs::path& p) override { inner_->open(p); }
  void set_display_dialogs(int mode) override { inner_->set_display_dialogs(mode); }
  void next_step(const std::string& step) {
    std::lock_guard lock(mutex_);
    step_ = step;
  }

  std::string skipped;
  std::string replaced_step;
  std::string replacement;

 private:
  photoshop::ApplicationPtr inner_;
  std::mutex mutex_;
  std::string step_;
};

// The negative: 120 x 80, a film-base border of 8 pixels, the scene's grey patches in the
// upper row of four, colour patches below.
constexpr NegativeSpec NEGATIVE{};
constexpr int INNER_X = 8, INNER_Y = 8, PATCH_W = 26, PATCH_H = 32;

// The same layout through a film whose three layers differ in contrast as well as in base
// density: transmission = base x (1 - 0.85 x level^gamma), gammas 1, 1.15 and 1.3, with a grey
// patch in the middle tones. Divided and inverted its greys are not grey: the automatic curves
// and the midtone analysis must make them so, channel by channel.
Fill contrast_film() {
  return [](int x, int y) {
    static constexpr std::array<std::array<double, 3>, 8> patches{{
        {0.1, 0.1, 0.1},
        {0.35, 0.35, 0.35},
        {0.5, 0.5, 0.5},
        {0.85, 0.85, 0.85},
        {0.7, 0.15, 0.1},
        {0.15, 0.6, 0.2},
        {0.1, 0.2, 0.7},
        {0.8, 0.6, 0.5},
    }};
    constexpr std::array<double, 3> gamma{1.0, 1.15, 1.3};
    std::array<double, 3> scene{0, 0, 0};
    if (x >= INNER_X && y >= INNER_Y && x < 120 - INNER_X && y < 80 - INNER_Y) {
      scene = patches[std::size_t((y - INNER_Y) / PATCH_H * 4 + (x - INNER_X) / PATCH_W)];
    }
    std::array<std::uint16_t, 3> out{};
    for (std::size_t c = 0; c < 3; ++c) {
      const double t = NEGATIVE.mask[c] * (1.0 - 0.85 * std::pow(scene[c], gamma[c]));
      out[c] = std::uint16_t(std::lround(t * 65535.0));
    }
    return out;
  };
}

struct Measure {
  double grey_spread = 0;  // the greatest max - min of a grey patch's R, G, B (8-bit levels)
  double darkest = 0;      // the darkest and lightest grey patch's mean level
  double lightest = 0;
};

class StagesInEditor : public ConversionTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(no_windows_left());
    ConversionTest::SetUp();
    drives = std::make_shared<test::FakeSystem>(dir.path() / "drives");
    drives->add("C:\\", 200ull << 30, false);
    platform::set_current(drives);
    host::detail::reset_temp_path_state();
    editor().restart();
    photoshop::set_factory(&sim::make_application);
    photoshop::set_step_observer([this](const std::string& step) {
      if (tampered) tampered->next_step(step);
    });

    const fs::path file = dir.file("neg.tif");
    write_tiff(file, TiffSpec{.width = 120, .height = 80, .bits = 16, .resolution = 240},
               contrast ? contrast_film() : synthetic_negative(NEGATIVE));
    doc = editor().open_document(file);
    app_state().processing = true;
    app_state().current_step = 2;
    app_state()._vireola_doc_id = doc;
    tampered = std::make_shared<TamperedPhotoshop>(sim::make_application());
    ctx.app = tampered;
  }
  void TearDown() override {
    photoshop::set_step_observer({});
    editor().restart();
    platform::set_current(nullptr);
    ConversionTest::TearDown();
  }
  static sim::Editor& editor() { return sim::Editor::instance(); }

  // Both stages, the test marking the top border as film base (or skipping) and placing the
  // picture's corners; `between` may change what the samplings left.
  StageResult run_stages(bool skip = false, std::function<void(RunContext&)> between = {}) {
    StageRun stage([&] {
      StageResult r = conversion::stages::run_samplings(ctx);
      if (r != StageResult::Continue) return r;
      if (between) between(ctx);
      return conversion::stages::run_base_removal(ctx);
    });
    QWidget* mask = wait_for_dialog("Mask sampling", &stage);
    if (!mask) return stage.finish();
    if (!skip) editor().select_rectangle(doc, 0, 0, 120, 8);
    press(mask, skip ? "SKIP" : "OK");
    QWidget* zone = wait_for_dialog("Image sampling", &stage);
    if (!zone) return stage.finish();
    for (auto [x, y] : {std::pair{8, 8}, std::pair{111, 8}, std::pair{111, 71}, {8, 71}}) {
      editor().place_color_sampler(doc, x, y);
    }
    press(zone, "OK");
    return stage.finish();
  }

  Measure measure() {
    Measure m;
    m.darkest = 255;
    for (int k = 0; k < 4; ++k) {
      const auto p =
          editor().composite_pixel(doc, INNER_X + PATCH_W * k + PATCH_W / 2, INNER_Y + PATCH_H / 2);
      const double r = p[0] / 257.0, g = p[1] / 257.0, b = p[2] / 257.0;
      m.grey_spread = std::max(m.grey_spread, std::max({r, g, b}) - std::min({r, g, b}));
      m.darkest = std::min(m.darkest, (r + g + b) / 3);
      m.lightest = std::max(m.lightest, (r + g + b) / 3);
    }
    return m;
  }
  void show_color(bool visible) {
    editor().do_javascript(std::string("app.activeDocument.artLayers.getByName(\"COLOR\").visible"
                                       " = ") +
                           (visible ? "true;" : "false;"));
  }

  std::shared_ptr<test::FakeSystem> drives;
  RunContext ctx;
  int doc = 0;
  bool contrast = false;  // the negative of contrast_film() instead of the plain one

 public:
  std::shared_ptr<TamperedPhotoshop> tampered;
};

// The film base's level in Photoshop's 8-bit units as the automatic curve reads it.
int film_base_level(std::size_t c) {
  return int(std::floor(std::lround(NEGATIVE.mask[c] * 65535.0) / 257.0 + 0.5));
}

TEST_F(StagesInEditor, FilmBaseColourZoneAndTheDocumentLeftForTheStack) {
  ASSERT_EQ(run_stages(), StageResult::Continue);
  EXPECT_EQ(ctx.mask_color,
            (std::array<int, 3>{film_base_level(0), film_base_level(1), film_base_level(2)}));
  EXPECT_EQ(ctx.zone, (ZoneBounds{8, 8, 103, 63}));
  EXPECT_EQ(ctx.original_resolution, 240.0);

  const sim::Document d = editor().document_model(doc);
  ASSERT_EQ(d.layers.size(), 2u);
  EXPECT_EQ(d.layers[0].kind, sim::LayerKind::Background);
  const sim::Layer& color = d.layers[1];
  EXPECT_EQ(color.name, "COLOR");
  EXPECT_FALSE(color.visible);
  EXPECT_EQ(color.label, sim::LayerLabel::Red);
  EXPECT_EQ(d.resolution, 300.0);
  ASSERT_EQ(d.channels.size(), 1u);
  EXPECT_EQ(d.channels[0].name, "Image Zone");
  EXPECT_FALSE(d.color_samplers.size());
  // The layer holds what the run composed: two composite points, sixteen per colour channel.
  ASSERT_TRUE(color.adjustment && ctx.color_curves);
  const auto& curves = std::get<sim::CurvesParams>(*color.adjustment).channels;
  for (std::size_t ch = 0; ch < 4; ++ch) {
    const tone::CurvePoints& sent = (*ctx.color_curves)[ch];
    EXPECT_EQ(sent.size(), ch == 0 ? 2u : 16u);
    ASSERT_EQ(curves[ch].size(), sent.size()) << ch;
    for (std::size_t i = 0; i < sent.size(); ++i) {
      EXPECT_EQ(curves[ch][i], (sim::CurvePoint{double(sent[i].x), double(sent[i].y)}));
    }
  }
  // The zone TIFF is gone; nothing is left in the temporary folder.
  EXPECT_FALSE(app_state().temp_tiff_path);
  EXPECT_TRUE(fs::is_empty(host::get_safe_temp_path("x").parent_path()));
  EXPECT_TRUE(logged("INFO - Zone: x=8 y=8 w=103 h=63"));
}

TEST_F(StagesInEditor, SkippedFilmBaseTakesTheZoneColour) {
  ASSERT_EQ(run_stages(/*skip=*/true), StageResult::Continue);
  // The zone's lightest level per channel: the negative of the scene's darkest patch.
  ASSERT_TRUE(ctx.mask_color);
  for (std::size_t c = 0; c < 3; ++c) {
    EXPECT_LT((*ctx.mask_color)[c], film_base_level(c)) << c;
    EXPECT_GT((*ctx.mask_color)[c], film_base_level(c) * 8 / 10) << c;
  }
  EXPECT_TRUE(logged("INFO - Zone RGB (no mask border): ["));
  // Nothing stays selected: a new adjustment layer turns the selection into its mask, and the
  // layer stack loads the zone again from its channel.
  EXPECT_FALSE(editor().document_info(doc).selection);
}

TEST_F(StagesInEditor, GreyPatchesComeOutGreyAndEveryFaultBreaksTheBound) {
  // What a right conversion gives (the figures measured are in the report of this stage): on
  // the plain film the greys are grey as soon as the base is divided out; on the film of
  // unequal contrast they are grey once COLOR applies, which stretches them over the whole
  // range. A fault breaks at least one of these.
  constexpr double GREY_BEFORE = 2.0;  // 8-bit levels between a grey patch's channels
  constexpr double GREY_AFTER = 6.0;
  constexpr double DARKEST = 12.0, LIGHTEST = 240.0;

  struct Variant {
    const char* fault;
    std::function<void(StagesInEditor&)> arrange;
    std::function<void(RunContext&)> between;
  } variants[] = {
      {"none", [](StagesInEditor&) {}, {}},
      {"no Divide", [](StagesInEditor& t) { t.tampered->skipped = "division_mode"; }, {}},
      {"mask colour in the wrong channel order", [](StagesInEditor&) {},
       [](RunContext& c) { std::reverse(c.mask_color->begin(), c.mask_color->end()); }},
      {"mask colour of white", [](StagesInEditor&) {},
       [](RunContext& c) {
         c.mask_color = std::array<int, 3>{255, 255, 255};
       }},
      {"COLOR's channels rotated", [](StagesInEditor&) {}, {}},
      {"COLOR not applied", [](StagesInEditor&) {}, {}},
  };
  for (const auto& v : variants) {
    const std::string fault = v.fault;
    Measure plain, film;  // plain film before COLOR; the film of unequal contrast with it
    for (bool unequal : {false, true}) {
      SCOPED_TRACE(fault + (unequal ? ", film of unequal contrast" : ", plain film"));
      TearDown();
      fs::remove_all(dir.path());
      ctx = RunContext{};
      contrast = unequal;
      SetUp();
      v.arrange(*this);
      ASSERT_EQ(run_stages(false, v.between), StageResult::Continue);
      if (fault == "COLOR's channels rotated") {
        tone::CurveSet rotated = *ctx.color_curves;
        std::rotate(rotated.begin() + 1, rotated.begin() + 2, rotated.end());
        editor().do_javascript("app.activeDocument.artLayers.getByName(\"COLOR\").remove();");
        editor().do_javascript(
            conversion::stages::base_removal_scripts::create_color(rotated).text);
      }
      if (!unequal) {
        plain = measure();
        continue;
      }
      show_color(fault != "COLOR not applied");
      film = measure();
    }
    const bool right = plain.grey_spread <= GREY_BEFORE && film.grey_spread <= GREY_AFTER &&
                       film.darkest <= DARKEST && film.lightest >= LIGHTEST;
    EXPECT_EQ(right, fault == "none")
        << fault << ": plain film before COLOR, grey spread " << plain.grey_spread
        << "; film of unequal contrast with COLOR, grey spread " << film.grey_spread << ", greys "
        << film.darkest << ".." << film.lightest;
  }
}

}  // namespace
}  // namespace vireola::testing
