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

using Rgb8 = std::array<int, 3>;

// The curves of `kind` over one row of pixels given in 8-bit levels (stored x 257).
CurvesParams of_row(AutoCurves kind, const std::vector<Rgb8>& row, double black, double white) {
  std::vector<std::uint16_t> pixels;
  for (const Rgb8& p : row) {
    for (int v : p) pixels.push_back(std::uint16_t(v * 257));
  }
  return auto_curves(kind, RgbView{pixels.data(), int(row.size()), 1}, nullptr, black, white);
}

TEST(SimAutoCurves, BlackWhiteStretchesEachChannelFromTheDarkToTheLightColour) {
  // A warm cast. Two dark pixels of one brightness whose mean is (20, 10, 5), two light ones of
  // mean (240, 220, 200), and four between; brightness (8-bit): 11.7, 11.7, 79.7, 100, 110, 160,
  // 220, 220. The darkest between pixel and the dark pair average to (50, 33, 20), the lightest
  // and the light pair to (220, 200, 180).
  const std::vector<Rgb8> cast = {{18, 12, 5},     {22, 8, 5},      {110, 79, 50},
                                  {100, 100, 100}, {120, 110, 100}, {180, 160, 140},
                                  {236, 224, 200}, {244, 216, 200}};
  struct Case {
    std::string name;
    std::vector<Rgb8> pixels;
    double black, white;
    Rgb8 dark, light;  // the expected points per channel, 8-bit
  };
  const std::vector<Case> cases = {
      {"clip 0: the darkest and the lightest pair's mean colours",
       cast,
       0,
       0,
       {20, 10, 5},
       {240, 220, 200}},
      {"a clip under one level's share leaves the pair alone",
       cast,
       12.5,
       12.5,
       {20, 10, 5},
       {240, 220, 200}},
      // 25 % of 8 pixels: the pair may clip, so the group reaches the next brightness.
      {"clipping the pairs takes in the next pixels", cast, 25, 25, {50, 33, 20}, {220, 200, 180}},
      {"black clip only", cast, 25, 0, {50, 33, 20}, {240, 220, 200}},
      // Red: the dark pixel's 200 lies above the light one's 100; both meet at 150.
      {"a channel whose dark level crosses its light level meets halfway",
       {{200, 10, 10}, {100, 250, 250}},
       0,
       0,
       {150, 10, 10},
       {150, 250, 250}},
      // The brightness clips cross to the middle level, above every pixel: the dark group takes
      // the nearest brightness measured.
      {"clips of 100 % on one colour",
       {{100, 250, 250}, {100, 250, 250}},
       100,
       100,
       {100, 250, 250},
       {100, 250, 250}},
  };
  for (const auto& c : cases) {
    const CurvesParams got = of_row(AutoCurves::BlackWhite, c.pixels, c.black, c.white);
    EXPECT_TRUE(got.channels[index(CurveChannel::Composite)].empty()) << c.name;
    for (std::size_t ch = 0; ch < 3; ++ch) {
      EXPECT_EQ(got.channels[ch + 1], two(c.dark[ch], c.light[ch])) << c.name << ", " << ch;
    }
  }
  // A mean that is no whole 8-bit level keeps its 16-bit rounding (halves up): red
  // (10 + 11) x 257 / 2 = 2698.5 -> 2699, green (20 + 19) x 257 / 2 = 5011.5 -> 5012.
  const CurvesParams odd = of_row(AutoCurves::BlackWhite, {{10, 20, 30}, {11, 19, 30}}, 0, 0);
  EXPECT_EQ(odd.channels[index(CurveChannel::Red)], two(2699 / 257.0, 2699 / 257.0));
  EXPECT_EQ(odd.channels[index(CurveChannel::Green)], two(5012 / 257.0, 5012 / 257.0));

  // Only the selected pixels count: inside, the darkest is (40, 20, 10) and the lightest
  // (120, 100, 240); without the selection column 3's black and white.
  const Fixture f;
  const CurvesParams in = auto_curves(AutoCurves::BlackWhite, f.view(), &f.selection, 0, 0);
  EXPECT_EQ(in.channels[index(CurveChannel::Red)], two(40, 120));
  EXPECT_EQ(in.channels[index(CurveChannel::Green)], two(20, 100));
  EXPECT_EQ(in.channels[index(CurveChannel::Blue)], two(10, 240));
  const CurvesParams all = auto_curves(AutoCurves::BlackWhite, f.view(), nullptr, 0, 0);
  for (std::size_t ch = 1; ch < 4; ++ch) EXPECT_EQ(all.channels[ch], two(0, 255)) << ch;
}

TEST(SimAutoCurves, BlackWhiteGroupsEndAtTheirClipLevels) {
  // A pixel of another colour lies one brightness level inside each clip level: the dark group
  // takes the levels up to its clip level, the light group those from its clip level up, and
  // neither takes that neighbour in.
  using P = std::array<std::uint16_t, 3>;
  const P near_dark{2000, 1000, 3};         // brightness 1001
  const P near_light{55000, 60000, 64997};  // brightness 59999
  const struct {
    const char* name;
    std::vector<P> pixels;
    double clip;
    int dark, light;  // 16-bit, on every channel
  } cases[] = {
      {"clips of 0: the darkest and the lightest level",
       {{1000, 1000, 1000}, near_dark, near_light, {60000, 60000, 60000}},
       0,
       1000,
       60000},
      // 25 % of 8 lets the two outermost pixels at each end clip: the clip levels are 1000 and
      // 60000, and each group is those two and the pixel at its clip level.
      {"clips inside the image",
       {{500, 500, 500},
        {500, 500, 500},
        {1000, 1000, 1000},
        near_dark,
        near_light,
        {60000, 60000, 60000},
        {65000, 65000, 65000},
        {65000, 65000, 65000}},
       25,
       (2 * 500 + 1000 + 1) / 3,
       (2 * 65000 + 60000 + 1) / 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::uint16_t> samples;
    for (const P& p : c.pixels) samples.insert(samples.end(), p.begin(), p.end());
    const CurvesParams got =
        auto_curves(AutoCurves::BlackWhite, RgbView{samples.data(), int(c.pixels.size()), 1},
                    nullptr, c.clip, c.clip);
    for (std::size_t ch = 1; ch < 4; ++ch) {
      EXPECT_EQ(got.channels[ch], two(c.dark / 257.0, c.light / 257.0)) << ch;
    }
  }
}

TEST(SimAutoCurves, BlackWhiteAveragesAColourPopulation) {
  const struct {
    std::uint64_t samples, population;
  } table[] = {{1, 1},    {8, 1},       {16, 2},      {511, 63},
               {512, 64}, {640000, 64}, {640001, 65}, {24'000'000, 2400}};
  for (const auto& t : table) EXPECT_EQ(colour_population(t.samples), t.population) << t.samples;

  // A neutral ramp of 6000 noisy pixels: one stray dark bluish pixel and one stray light
  // greenish one hardly move the dark and light colours (taken alone, they would move them by 7
  // to 11 levels).
  constexpr int w = 100, h = 60;
  std::vector<std::uint16_t> pixels;
  std::uint32_t seed = 12345;
  auto noise = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    return int(seed >> 23) - 256;  // -256 .. 255
  };
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const int level = 3000 + (x + w * y) * 9;
      for (int c = 0; c < 3; ++c) pixels.push_back(std::uint16_t(level + noise()));
    }
  }
  auto curves = [&] {
    return auto_curves(AutoCurves::BlackWhite, RgbView{pixels.data(), w, h}, nullptr, 0, 0);
  };
  const CurvesParams clean = curves();
  const std::array<std::uint16_t, 6> strays{300, 900, 2400, 60000, 65535, 58000};
  std::copy(strays.begin(), strays.begin() + 3, pixels.begin() + 3 * 777);
  std::copy(strays.begin() + 3, strays.end(), pixels.begin() + 3 * 4444);
  const CurvesParams stray = curves();
  for (std::size_t ch = 1; ch < 4; ++ch) {
    ASSERT_EQ(stray.channels[ch].size(), 2u) << ch;
    for (std::size_t p = 0; p < 2; ++p) {
      EXPECT_NEAR(stray.channels[ch][p].input, clean.channels[ch][p].input, 1.0) << ch << p;
    }
  }
}

TEST(SimAutoCurves, ContrastStoresOnePairOnTheThreeColourChannels) {
  const Fixture f;
  // Auto contrast pools the 18 samples: 10 .. 250; with one sample clipped at each end
  // (100/18 %): 20 .. 240.
  const double one = 100.0 / 18.0 + 1e-9;
  const struct {
    double clip;
    CurvePoints want;
  } cases[] = {{0, two(10, 250)}, {one, two(20, 240)}};
  for (const auto& c : cases) {
    const CurvesParams co =
        auto_curves(AutoCurves::Contrast, f.view(), &f.selection, c.clip, c.clip);
    EXPECT_TRUE(co.channels[index(CurveChannel::Composite)].empty()) << c.clip;
    for (std::size_t ch = 1; ch < 4; ++ch)
      EXPECT_EQ(co.channels[ch], c.want) << c.clip << ", " << ch;
  }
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
  EXPECT_EQ(auto_curves(AutoCurves::BlackWhite, f.view(), &none, 0, 0), CurvesParams{});

  const Mask wrong(3, 3);
  EXPECT_THROW(auto_curves(AutoCurves::Contrast, f.view(), &wrong, 0, 0), std::invalid_argument);
}

TEST(SimAutoCurves, MeasuredStraightFromTheStackBelow) {
  // The stack's 16-bit composite measured band by band equals measuring the rendered image:
  // for stacks whose composite is a function of the base's levels over the measured pixels
  // (measured from the base through a table) and for those that need rendering.
  enum Kind { Plain, ZoneMasks, GreyMask, Luminosity, ColorMode, HalfOpaquePixels };
  for (Kind kind : {Plain, ZoneMasks, GreyMask, Luminosity, ColorMode, HalfOpaquePixels}) {
    SCOPED_TRACE(kind);
    constexpr int w = 50, h = 40;
    testing::Stack s(w, h);
    Mask zone(w, h, 0);
    for (int y = 5; y < 31; ++y) {
      for (int x = 12; x < 44; ++x) zone.at(x, y) = 65535;
    }
    s.random_pixels(3);
    s.adjustment(InvertParams{});
    CurvesParams curve;
    curve.channels[index(CurveChannel::Green)] = {{0, 30}, {128, 100}, {255, 220}};
    RenderLayer& bent = s.adjustment(curve, 70);
    if (kind == ZoneMasks) {
      bent.mask = &zone;  // white over the zone: one value over the measured pixels
      s.adjustment(ExposureParams{0.2, 0.0, 0.8}, 60, BlendMode::Screen).mask = &zone;
    }
    if (kind == GreyMask) bent.mask = s.random_mask(4);
    if (kind == Luminosity) s.adjustment(curve, 40, BlendMode::Luminosity);
    // Each channel alone, but mixed in by a mode that is not channel by channel.
    if (kind == ColorMode) s.adjustment(curve, 100, BlendMode::Color);
    // Pixels over the base that do not hide it.
    if (kind == HalfOpaquePixels) s.random_pixels(5).opacity = 50;
    const auto image = render_u16(s.layers(), s.grid());
    for (const Mask* sel : std::vector<const Mask*>{nullptr, &zone}) {
      const LevelHistograms direct = measure({image.data(), w, h}, sel);
      const LevelHistograms banded = measure_stack(s.layers(), w, h, sel, {3, 2});
      EXPECT_EQ(banded.pixels, sel ? 26u * 32u : std::uint64_t(w * h));
      EXPECT_EQ(banded.pixels, direct.pixels);
      for (std::size_t c = 0; c < 3; ++c) EXPECT_EQ(banded.channel[c], direct.channel[c]) << c;
      EXPECT_EQ(banded.brightness, direct.brightness);
      EXPECT_EQ(banded.brightness_sums, direct.brightness_sums);
      for (AutoCurves kind :
           {AutoCurves::PerChannel, AutoCurves::BlackWhite, AutoCurves::Contrast}) {
        EXPECT_EQ(auto_curves(kind, s.layers(), w, h, sel, 0.5, 0.5),
                  auto_curves(kind, {image.data(), w, h}, sel, 0.5, 0.5));
      }
    }
  }
}

}  // namespace
}  // namespace vireola::sim::render
