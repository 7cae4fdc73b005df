// Conversion quality: sample negatives of a made-up scene, converted whole through the run worker
// in the simulated editor, measured on the positive. Grey patches must come out neutral (C*ab in
// CIELAB, D65, of the sRGB-encoded composite) and the colour patches, once one tone curve fitted
// to the greys is allowed for, close to the scene (CIEDE2000). The bounds sit above what a sound
// run gives and below what a missing film-base division, swapped channels, an unapplied COLOR
// curve or a wrong "Linear scan" give.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "conversion/whole_run_fixture.h"
#include "run_driver.h"
#include "sim/render/render.h"
#include "support/colour_metrics.h"

namespace vireola::testing {
namespace {

struct Figures {
  double grey_mean = 0, grey_worst = 0;      // C*ab
  double colour_mean = 0, colour_worst = 0;  // dE00 after the tone curve
  // The greys' lightness from the scene's darkest to its lightest (L*), and whether every
  // lighter grey of the scene comes out lighter: a positive, not a flat or negative picture.
  double lightness_range = 0;
  bool greys_in_order = true;
  std::string worst_grey, worst_colour;
};

using Rgb = std::array<double, 3>;

Rgb mean_colour(const sim::FloatImage& image, const Rect& r) {
  Rgb sum{};
  for (int y = r.top; y < r.bottom; ++y) {
    for (int x = r.left; x < r.right; ++x) {
      const float* p = image.samples.data() + 3 * (std::size_t(y) * std::size_t(image.width) + x);
      for (std::size_t c = 0; c < 3; ++c) sum[c] += double(p[c]);
    }
  }
  const double n = double(r.right - r.left) * double(r.bottom - r.top);
  for (double& v : sum) v /= n;
  return sum;
}

// One tone curve for all three channels, from the scene's grey levels to the positive's: linear
// between the measured greys in log exposure, extended along its end pieces.
class ToneCurve {
 public:
  void add(double scene, double level) { points_.push_back({std::log(scene), level}); }
  double operator()(double scene) const {
    auto pts = points_;
    std::sort(pts.begin(), pts.end());
    const double x = std::log(std::max(scene, 1e-6));
    std::size_t i = 1;
    while (i + 1 < pts.size() && x > pts[i][0]) ++i;
    const auto& a = pts[i - 1];
    const auto& b = pts[i];
    const double t = (x - a[0]) / (b[0] - a[0]);
    return std::clamp(a[1] + t * (b[1] - a[1]), 0.0, 1.0);
  }

 private:
  std::vector<std::array<double, 2>> points_;
};

Figures measure(const sim::FloatImage& positive, const SampleLayout& layout) {
  Figures f;
  ToneCurve tone;
  int greys = 0, colours = 0;
  std::vector<std::array<double, 2>> ladder;  // scene level, L*
  for (const Patch& p : layout.patches) {
    if (!p.neutral) continue;
    const Rgb m = mean_colour(positive, p.area);
    tone.add(p.scene[0], (m[0] + m[1] + m[2]) / 3);
    ladder.push_back({p.scene[0], lab_of_srgb(m)[0]});
    const double c = chroma(lab_of_srgb(m));
    f.grey_mean += c;
    ++greys;
    if (c > f.grey_worst) f.grey_worst = c, f.worst_grey = p.name;
  }
  for (const Patch& p : layout.patches) {
    if (p.neutral) continue;
    const Rgb m = mean_colour(positive, p.area);
    const Rgb want{tone(p.scene[0]), tone(p.scene[1]), tone(p.scene[2])};
    const double e = delta_e2000(lab_of_srgb(want), lab_of_srgb(m));
    f.colour_mean += e;
    ++colours;
    if (e > f.colour_worst) f.colour_worst = e, f.worst_colour = p.name;
  }
  std::sort(ladder.begin(), ladder.end());
  for (std::size_t i = 1; i < ladder.size(); ++i) {
    if (ladder[i][1] <= ladder[i - 1][1]) f.greys_in_order = false;
  }
  f.lightness_range = ladder.back()[1] - ladder.front()[1];
  f.grey_mean /= greys;
  f.colour_mean /= colours;
  return f;
}

constexpr Film OTHER_FILM{{0.80, 0.50, 0.26}, {0.66, 0.58, 0.50}};

// Upper bounds: grey chroma with only the film base divided out and the picture inverted, then
// the positive's grey chroma and colour error.
struct Bounds {
  double base_removed_grey_mean, grey_mean, grey_worst, colour_mean, colour_worst;
};
constexpr Bounds BOUNDS{8, 1.5, 2.5, 3.0, 5.0};

struct QualityCase {
  const char* id;  // the test's name
  const char* name;
  SampleSpec spec;
  bool linear_option;
  Bounds bounds;
};
const QualityCase QUALITY_CASES[] = {
    {"LinearScan",
     "linear scan with \"Linear scan\"",
     {.width = 480, .height = 320, .scan = Scan::Linear, .seed = 7},
     true,
     BOUNDS},
    {"GammaScan",
     "gamma-encoded scan",
     {.width = 480, .height = 320, .scan = Scan::Gamma, .seed = 8},
     false,
     BOUNDS},
    // Its wider spread of layer contrasts leaves more colour in the inverted picture.
    {"OtherFilm",
     "another film base and layer contrasts",
     {.width = 480, .height = 320, .scan = Scan::Gamma, .seed = 9, .film = OTHER_FILM},
     false,
     {9, 1.5, 2.5, 3.0, 5.0}},
};

class ConversionQuality : public WholeRun, public ::testing::WithParamInterface<QualityCase> {
 protected:
  // The negative converted whole; the composite of the finished document, and the grey
  // chroma with each layer of the stack as the top-most visible one (for finding the step
  // that loses neutrality).
  sim::FloatImage convert(const SampleSpec& spec, bool linear_option,
                          std::vector<std::pair<std::string, Figures>>* by_layer = nullptr) {
    const auto negative = dir.file("sample.tif");
    write_sample_negative(negative, spec);
    const SampleLayout layout = sample_layout(spec);
    simrun::UserPlan plan;
    plan.input = negative;
    plan.mask = simrun::Marquee{layout.film_base.left, layout.film_base.top, layout.film_base.right,
                                layout.film_base.bottom};
    std::array<simrun::Point, 4> corners{};
    for (std::size_t k = 0; k < 4; ++k) corners[k] = {layout.corners[k][0], layout.corners[k][1]};
    plan.corners = corners;
    window.set_options("Quality", linear_option);
    {
      simrun::ScriptedUser user(std::move(plan), hands());
      EXPECT_TRUE(simrun::run_to_end(std::chrono::minutes(5)));
    }
    EXPECT_EQ(last_stop(), "");
    EXPECT_FALSE(logged("CRASH")) << logs->text();
    const auto docs = sim::Editor::instance().documents();
    if (docs.size() != 1) {
      ADD_FAILURE() << "no finished document";
      return {};
    }
    sim::Document doc = sim::Editor::instance().document_model(docs.front().id);
    EXPECT_EQ(doc.width, spec.width);
    EXPECT_EQ(doc.height, spec.height);
    if (by_layer) {
      const std::vector<bool> shown = [&] {
        std::vector<bool> v;
        for (const auto& l : doc.layers) v.push_back(l.visible);
        return v;
      }();
      for (std::size_t top = 0; top < doc.layers.size(); ++top) {
        for (std::size_t k = 0; k < doc.layers.size(); ++k) {
          doc.layers[k].visible = k <= top && shown[k];
        }
        by_layer->emplace_back(doc.layers[top].name, measure(sim::render_composite(doc), layout));
      }
      for (std::size_t k = 0; k < doc.layers.size(); ++k) doc.layers[k].visible = shown[k];
    }
    return sim::render_composite(doc);
  }
};

// One film per test, so that each conversion is the first of its process.
TEST_P(ConversionQuality, GreysStayNeutralAndColoursTrueAfterOneToneCurve) {
  const QualityCase& c = GetParam();
  SCOPED_TRACE(c.name);
  std::vector<std::pair<std::string, Figures>> by_layer;
  const sim::FloatImage positive = convert(c.spec, c.linear_option, &by_layer);
  ASSERT_EQ(positive.samples.size(), std::size_t(c.spec.width) * std::size_t(c.spec.height) * 3);
  const Figures f = measure(positive, sample_layout(c.spec));
  std::string report;
  for (const auto& [name, layer] : by_layer) {
    char line[160];
    std::snprintf(line, sizeof line, "\n  up to %-24s grey C*ab mean %.2f worst %.2f", name.c_str(),
                  layer.grey_mean, layer.grey_worst);
    report += line;
  }
  std::printf(
      "[quality] %s: grey C*ab mean %.2f worst %.2f (%s); colour dE00 mean %.2f "
      "worst %.2f (%s); grey L* range %.1f%s\n",
      c.name, f.grey_mean, f.grey_worst, f.worst_grey.c_str(), f.colour_mean, f.colour_worst,
      f.worst_colour.c_str(), f.lightness_range, report.c_str());
  // Divided by the film base and inverted, before any curve: the orange mask gone.
  ASSERT_FALSE(by_layer.empty());
  EXPECT_EQ(by_layer.front().first, "Background");
  EXPECT_LE(by_layer.front().second.grey_mean, c.bounds.base_removed_grey_mean);
  EXPECT_TRUE(f.greys_in_order);
  EXPECT_GE(f.lightness_range, 50.0);
  EXPECT_LE(f.grey_mean, c.bounds.grey_mean);
  EXPECT_LE(f.grey_worst, c.bounds.grey_worst) << f.worst_grey;
  EXPECT_LE(f.colour_mean, c.bounds.colour_mean);
  EXPECT_LE(f.colour_worst, c.bounds.colour_worst) << f.worst_colour;
}

INSTANTIATE_TEST_SUITE_P(Films, ConversionQuality, ::testing::ValuesIn(QUALITY_CASES),
                         [](const auto& info) { return std::string(info.param.id); });

}  // namespace
}  // namespace vireola::testing
