// The editor's automatic curves on small synthetic images: clip levels, the three kinds, the
// selection, and measuring straight from a layer stack.

#include <gtest/gtest.h>

#include <array>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "sim/render/auto_curves.h"
#include "stack_fixture.h"

namespace vireola::sim::render {
namespace {

std::vector<std::uint64_t> histogram(const std::map<int, std::uint64_t>& counts) {
  std::vector<std::uint64_t> h(LevelHistograms::LEVELS, 0);
  for (auto [v, n] : counts) h[std::size_t(v)] = n;
  return h;
}

TEST(SimAutoCurves, ClipLevels) {
  struct Case {
    std::string name;
    std::map<int, std::uint64_t> counts;
    double black, white;
    ClipLevels want;
  };
  const std::map<int, std::uint64_t> spread = {{5, 10}, {1000, 980}, {60000, 10}};
  const std::vector<Case> cases = {
      {"clip 0: darkest and lightest level", {{100, 1}, {200, 1}}, 0, 0, {100, 200}},
      {"one sample of two may clip at the black", {{100, 1}, {200, 1}}, 50, 0, {200, 200}},
      {"clips that cross meet halfway", {{100, 1}, {200, 1}}, 50, 50, {150, 150}},
      {"0.5 % of 1000: 5 samples may clip, 10 may not", spread, 0.5, 0.5, {5, 60000}},
      {"1 %: exactly the 10 outliers clip", spread, 1, 1, {1000, 1000}},
      {"black only", spread, 1, 0, {1000, 60000}},
      {"negative clip counts as 0", spread, -3, 0, {5, 60000}},
      {"no sample: full range", {}, 0.5, 0.5, {0, 65535}},
  };
  for (const auto& c : cases) {
    std::uint64_t n = 0;
    for (auto [v, k] : c.counts) n += k;
    const ClipLevels got = clip_levels(histogram(c.counts), n, c.black, c.white);
    EXPECT_EQ(got.black, c.want.black) << c.name;
    EXPECT_EQ(got.white, c.want.white) << c.name;
  }
}

// A 4 x 2 image; the selection takes the left three columns of both rows, and column 3 holds
// extremes that must not count.
struct Fixture {
  static constexpr int W = 4, H = 2;
  std::vector<std::uint16_t> pixels;
  Mask selection{W, H, 0};

  Fixture() {
    const std::array<std::array<int, 3>, W* H> levels8 = {{
        {40, 20, 10},
        {200, 120, 60},
        {100, 90, 250},
        {0, 0, 0},  // row 0
        {60, 30, 20},
        {180, 110, 70},
        {120, 100, 240},
        {255, 255, 255},  // row 1
    }};
    for (const auto& p : levels8) {
      for (int v : p) pixels.push_back(std::uint16_t(v * 257));
    }
    for (int y = 0; y < H; ++y) {
      for (int x = 0; x < 3; ++x) selection.at(x, y) = 65535;
    }
  }
  RgbView view() const { return {pixels.data(), W, H}; }
};

CurvePoints two(double black, double white) { return {{black, 0}, {white, 255}}; }

TEST(SimAutoCurves, PerChannelStretchesEachChannelOverTheSelection) {
  const Fixture f;
  const CurvesParams c = auto_curves(AutoCurves::PerChannel, f.view(), &f.selection, 0, 0);
  EXPECT_TRUE(c.channels[index(CurveChannel::Composite)].empty());
  EXPECT_EQ(c.channels[index(CurveChannel::Red)], two(40, 200));
  EXPECT_EQ(c.channels[index(CurveChannel::Green)], two(20, 120));
  EXPECT_EQ(c.channels[index(CurveChannel::Blue)], two(10, 250));

  // 6 pixels: a clip of 100/6 % lets one sample go at each end.
  const double one = 100.0 / 6.0 + 1e-9;
  const CurvesParams clipped =
      auto_curves(AutoCurves::PerChannel, f.view(), &f.selection, one, one);
  EXPECT_EQ(clipped.channels[index(CurveChannel::Red)], two(60, 180));
  EXPECT_EQ(clipped.channels[index(CurveChannel::Blue)], two(20, 240));

  // Without a selection the extremes of column 3 count.
  const CurvesParams all = auto_curves(AutoCurves::PerChannel, f.view(), nullptr, 0, 0);
  EXPECT_EQ(all.channels[index(CurveChannel::Green)], two(0, 255));
}

TEST(SimAutoCurves, BlackWhiteAndContrastSetTheCompositeOnly) {
  const Fixture f;
  // Brightness of the selected pixels in 8-bit units: 23.33, 126.67, 146.67, 36.67, 120,
  // 153.33. The darkest, 16-bit: (70 x 257 + 1) / 3 = 5997; the lightest (460 x 257 + 1) / 3 =
  // 39407.
  const CurvesParams bw = auto_curves(AutoCurves::BlackWhite, f.view(), &f.selection, 0, 0);
  EXPECT_EQ(bw.channels[index(CurveChannel::Composite)], two(5997 / 257.0, 39407 / 257.0));
  for (std::size_t ch = 1; ch < 4; ++ch) EXPECT_TRUE(bw.channels[ch].empty()) << ch;

  // Auto contrast pools the 18 samples: 10 .. 250; with one sample clipped at each end
  // (100/18 %): 20 .. 240.
  const CurvesParams co = auto_curves(AutoCurves::Contrast, f.view(), &f.selection, 0, 0);
  EXPECT_EQ(co.channels[0], two(10, 250));
  const double one = 100.0 / 18.0 + 1e-9;
  EXPECT_EQ(auto_curves(AutoCurves::Contrast, f.view(), &f.selection, one, one).channels[0],
            two(20, 240));
  for (std::size_t ch = 1; ch < 4; ++ch) EXPECT_TRUE(co.channels[ch].empty()) << ch;
}

TEST(SimAutoCurves, SelectionCountsFromHalfOnAndCanBeEmpty) {
  Fixture f;
  f.selection.at(3, 0) = 32768;  // the black pixel: half selected counts
  f.selection.at(3, 1) = 32767;  // the white one: just under half does not
  const CurvesParams c = auto_curves(AutoCurves::PerChannel, f.view(), &f.selection, 0, 0);
  EXPECT_EQ(c.channels[index(CurveChannel::Red)], two(0, 200));

  const Mask none(Fixture::W, Fixture::H, 0);
  const CurvesParams id = auto_curves(AutoCurves::PerChannel, f.view(), &none, 0, 0);
  EXPECT_TRUE(id.channels[0].empty());
  for (std::size_t ch = 1; ch < 4; ++ch) EXPECT_EQ(id.channels[ch], two(0, 255)) << ch;
  EXPECT_EQ(auto_curves(AutoCurves::Contrast, f.view(), &none, 0, 0), CurvesParams{});

  const Mask wrong(3, 3);
  EXPECT_THROW(auto_curves(AutoCurves::Contrast, f.view(), &wrong, 0, 0), std::invalid_argument);
}

TEST(SimAutoCurves, MeasuredStraightFromTheStackBelow) {
  // The stack's 16-bit composite measured band by band equals measuring the rendered image.
  constexpr int w = 50, h = 40;
  testing::Stack s(w, h);
  s.random_pixels(3);
  s.adjustment(InvertParams{});
  CurvesParams curve;
  curve.channels[index(CurveChannel::Green)] = {{0, 30}, {128, 100}, {255, 220}};
  s.adjustment(curve, 70);
  Mask zone(w, h, 0);
  for (int y = 5; y < 31; ++y) {
    for (int x = 12; x < 44; ++x) zone.at(x, y) = 65535;
  }
  const auto image = render_u16(s.layers(), s.grid());
  for (const Mask* sel : std::vector<const Mask*>{nullptr, &zone}) {
    const LevelHistograms direct = measure({image.data(), w, h}, sel);
    const LevelHistograms banded = measure_stack(s.layers(), w, h, sel, {3, 2});
    EXPECT_EQ(banded.pixels, sel ? 26u * 32u : std::uint64_t(w * h));
    EXPECT_EQ(banded.pixels, direct.pixels);
    for (std::size_t c = 0; c < 3; ++c) EXPECT_EQ(banded.channel[c], direct.channel[c]) << c;
    EXPECT_EQ(banded.brightness, direct.brightness);
    for (AutoCurves kind : {AutoCurves::PerChannel, AutoCurves::BlackWhite, AutoCurves::Contrast}) {
      EXPECT_EQ(auto_curves(kind, s.layers(), w, h, sel, 0.5, 0.5),
                auto_curves(kind, {image.data(), w, h}, sel, 0.5, 0.5));
    }
  }
}

}  // namespace
}  // namespace vireola::sim::render
