// Adjustment layers on single pixels (Hue/Saturation rule, Channel Mixer), which settings count
// as no change, and the compiled row form against the per-pixel functions.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "sim/render/adjustments.h"

namespace vireola::sim::render {
namespace {

// The tolerance is an absolute distance on the 0..1 scale; the default 1e-5 is smaller than one
// 16-bit step, 1/65535 or about 1.5e-5.
void expect_rgb(const Rgb& got, const Rgb& want, const std::string& what, float tol = 1e-5f) {
  EXPECT_NEAR(got.r, want.r, tol) << what << " (red)";
  EXPECT_NEAR(got.g, want.g, tol) << what << " (green)";
  EXPECT_NEAR(got.b, want.b, tol) << what << " (blue)";
}

// Expected colours come from scaling each channel's distance from l, with s limited to 1. For +12,
// s goes from 0.5 to 0.56, so chroma is 0.56 x 0.8 = 0.448 and the outer channels lie 0.224 either
// side of 0.4: 0.176 and 0.624. In the capped case s is already 0.8; 0.8 x 1.5 = 1.2 is held at 1,
// which spreads the channels over the full 0..1.
TEST(SimHueSaturation, Rule) {
  struct Case {
    std::string name;
    HueSaturationParams p;  // hue, saturation, lightness
    Rgb in, want;
  };
  // (0.2, 0.4, 0.6): l = 0.4, chroma 0.4, room 1 - |2l - 1| = 0.8, s = 0.5.
  const std::vector<Case> cases = {
      {"defaults change nothing", {}, {0.2f, 0.4f, 0.6f}, {0.2f, 0.4f, 0.6f}},
      {"+50: s 0.75, distances from l x 1.5", {0, 50, 0}, {0.2f, 0.4f, 0.6f}, {0.1f, 0.4f, 0.7f}},
      {"+100: s 1", {0, 100, 0}, {0.2f, 0.4f, 0.6f}, {0.0f, 0.4f, 0.8f}},
      {"+100 on a light colour: s 0.25 to 0.5",
       {0, 100, 0},
       {0.5f, 0.6f, 0.7f},
       {0.4f, 0.6f, 0.8f}},
      {"+50 capped at s 1", {0, 50, 0}, {0.1f, 0.5f, 0.9f}, {0.0f, 0.5f, 1.0f}},
      {"+12 (the auto preset's size)", {0, 12, 0}, {0.2f, 0.4f, 0.6f}, {0.176f, 0.4f, 0.624f}},
      {"-100 is grey at l", {0, -100, 0}, {0.2f, 0.4f, 0.6f}, {0.4f, 0.4f, 0.4f}},
      {"-50 halves the distances", {0, -50, 0}, {0.2f, 0.4f, 0.6f}, {0.3f, 0.4f, 0.5f}},
      {"grey stays grey", {0, 80, 0}, {0.3f, 0.3f, 0.3f}, {0.3f, 0.3f, 0.3f}},
      {"white stays white", {0, 80, 0}, {1, 1, 1}, {1, 1, 1}},
      {"limited to 100", {0, 400, 0}, {0.2f, 0.4f, 0.6f}, {0.0f, 0.4f, 0.8f}},
      {"hue +120 turns red to green", {120, 0, 0}, {1, 0, 0}, {0, 1, 0}},
      {"hue -60 turns red to magenta", {-60, 0, 0}, {1, 0, 0}, {1, 0, 1}},
      {"hue 180 gives the complement", {180, 0, 0}, {0.2f, 0.4f, 0.6f}, {0.6f, 0.4f, 0.2f}},
      {"hue 360 is no turn", {360, 0, 0}, {0.2f, 0.4f, 0.6f}, {0.2f, 0.4f, 0.6f}},
      {"lightness +50 halfway to white", {0, 0, 50}, {0.2f, 0.4f, 0.6f}, {0.6f, 0.7f, 0.8f}},
      {"lightness -50 halfway to black", {0, 0, -50}, {0.2f, 0.4f, 0.6f}, {0.1f, 0.2f, 0.3f}},
      {"saturation before lightness", {0, 50, 50}, {0.2f, 0.4f, 0.6f}, {0.55f, 0.7f, 0.85f}},
  };
  for (const auto& c : cases) expect_rgb(hue_saturation(c.p, c.in), c.want, c.name);
}

TEST(SimChannelMixer, RowsInPercent) {
  ChannelMixerParams primaries;
  // Each row gives the percentages of input red, green and blue, then a constant. For (0.2, 0.4,
  // 0.6) red is 1.03 x 0.2 - 0.02 x 0.4 - 0.01 x 0.6 = 0.192. Every row here sums to 100, which is
  // why white stays white.
  primaries.red = {103, -2, -1, 0};
  primaries.green = {-19, 126, -7, 0};
  primaries.blue = {-7, -9, 116, 0};
  expect_rgb(channel_mix(primaries, {0.2f, 0.4f, 0.6f}), {0.192f, 0.424f, 0.646f}, "primaries");
  expect_rgb(channel_mix(primaries, {1, 1, 1}), {1, 1, 1}, "white keeps white");
  // Before limiting, pure red gives (1.03, -0.19, -0.07), so this one input reaches both ends of
  // the clamp.
  expect_rgb(channel_mix(primaries, {1, 0, 0}), {1, 0, 0}, "limited to 0..1");
  expect_rgb(channel_mix({}, {0.3f, 0.5f, 0.7f}), {0.3f, 0.5f, 0.7f}, "default");
  ChannelMixerParams swap;
  swap.red = {0, 0, 100, 0};
  swap.blue = {100, 0, 0, 0};
  // The constant is a percentage of full scale, not of the input: 0.5 x 0.5 + 0.25 = 0.5.
  swap.green = {0, 50, 0, 25};
  expect_rgb(channel_mix(swap, {0.3f, 0.5f, 0.7f}), {0.7f, 0.5f, 0.3f}, "swap and constant");
}

TEST(SimAdjustment, WhichSettingsChangeNothing) {
  CurvesParams curve;
  // A straight line from corner to corner maps every level to itself, yet it is expected to count
  // as a change: stored points matter here, not the shape they draw.
  curve.channels[2] = {{0, 0}, {255, 255}};
  LevelsParams levels;
  levels.channels[0].gamma = 1.2;
  // The true cases are default settings; most false ones move a single value off its default, such
  // as a saturation of 1 or a mixer constant of 1. Invert has no neutral setting, so it is false
  // even when default-built.
  const std::vector<std::pair<Adjustment, bool>> cases = {
      {CurvesParams{}, true},
      {curve, false},
      {LevelsParams{}, true},
      {levels, false},
      {ExposureParams{}, true},
      {ExposureParams{0, 0, 2.2}, false},
      {InvertParams{}, false},
      {HueSaturationParams{}, true},
      {HueSaturationParams{0, 1, 0}, false},
      {ChannelMixerParams{}, true},
      {ChannelMixerParams{{100, 0, 0, 1}, {}, {}}, false},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    // The pairs carry no names, so the index is what identifies a failing case.
    EXPECT_EQ(is_identity(cases[i].first), cases[i].second) << "case " << i;
  }
}

TEST(SimAdjustment, CompiledRowsMatchThePixelRules) {
  CurvesParams curves;
  // Red gets its own curve as well as the composite one, so the test covers both a channel that
  // passes through two curves and channels that pass through one.
  curves.channels[index(CurveChannel::Red)] = {{0, 0}, {127, 97}, {255, 255}};
  curves.channels[index(CurveChannel::Composite)] = {{0, 20}, {255, 235}};
  LevelsParams levels;
  levels.channels[index(CurveChannel::Green)] = {20, 230, 1.4, 5, 250};
  ChannelMixerParams mixer;
  mixer.red = {103, -2, -1, 0};
  mixer.green = {-19, 126, -7, 3};
  const ExposureParams exposure{0.5, -0.05, 2.2};
  const HueSaturationParams hs{25, 30, -10};

  const MonotoneCurve red(curves.channels[1]), comp(curves.channels[0]);
  // The channel's own curve runs first and the composite curve second, both on the 0..255 scale
  // with a clamp after each. A red of 0 stays 0 in the red curve, then the composite lifts it to
  // 20, giving 20/255 or about 0.078. Green and blue skip the first step.
  auto curve_rule = [&](Rgb c) {
    auto f = [&](float v, bool is_red) {
      const double mid = is_red ? std::clamp(red(v * 255.0), 0.0, 255.0) : v * 255.0;
      return float(std::clamp(comp(mid), 0.0, 255.0) / 255.0);
    };
    return Rgb{f(c.r, true), f(c.g, false), f(c.b, false)};
  };
  // Only green has levels set, so red and blue must come through the compiled form unchanged.
  auto levels_rule = [&](Rgb c) {
    return Rgb{c.r, float(levels_map(levels.channels[2], c.g)), c.b};
  };
  auto exposure_rule = [&](Rgb c) {
    return Rgb{float(exposure_map(exposure, c.r)), float(exposure_map(exposure, c.g)),
               float(exposure_map(exposure, c.b))};
  };
  struct Case {
    std::string name;
    Adjustment a;
    std::function<Rgb(Rgb)> rule;
    // Each kind has its own allowance because the compiled form need not be bit-identical to the
    // per-pixel rule; 3e-5 is just under two 16-bit steps.
    float tol;
  };
  const std::vector<Case> cases = {
      {"curves", curves, curve_rule, 3e-5f},
      {"levels", levels, levels_rule, 3e-5f},
      {"exposure", exposure, exposure_rule, 2e-6f},
      {"invert", InvertParams{},
       [](Rgb c) {
         return Rgb{1 - c.r, 1 - c.g, 1 - c.b};
       },
       1e-6f},
      {"hue/saturation", hs, [&](Rgb c) { return hue_saturation(hs, c); }, 1e-6f},
      {"channel mixer", mixer, [&](Rgb c) { return channel_mix(mixer, c); }, 1e-5f},
  };
  constexpr int n = 500;
  // A fixed seed gives each run the same pixels, so a reported pixel number can be found again.
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> u(0.0f, 1.0f);
  std::vector<float> r(n), g(n), b(n);
  for (int i = 0; i < n; ++i) r[i] = u(rng), g[i] = u(rng), b[i] = u(rng);
  for (const auto& c : cases) {
    const CompiledAdjustment compiled(c.a);
    // apply() overwrites the rows it is given. Fresh copies keep r, g and b intact, both as input
    // to the per-pixel rule and for the next case.
    std::vector<float> orr = r, og = g, ob = b;
    compiled.apply({orr.data(), og.data(), ob.data()}, n);
    for (int i = 0; i < n; ++i) {
      const Rgb want = c.rule({r[i], g[i], b[i]});
      // ASSERT rather than EXPECT: the first mismatch ends the test instead of printing up to 1500
      // failures for one broken kind.
      ASSERT_NEAR(orr[i], want.r, c.tol) << c.name << " pixel " << i;
      ASSERT_NEAR(og[i], want.g, c.tol) << c.name << " pixel " << i;
      ASSERT_NEAR(ob[i], want.b, c.tol) << c.name << " pixel " << i;
    }
  }
}

}  // namespace
}  // namespace vireola::sim::render
