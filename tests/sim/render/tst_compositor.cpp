// The compositor: pixel cases worked by hand, random stacks against a plain per-pixel model,
// banding and threads, reduced and cropped output, refused stacks.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "sim/render/adjustments.h"
#include "sim/render/blend.h"
#include "sim/render/compositor.h"
#include "stack_fixture.h"

namespace vireola::sim::render {
namespace {

using testing::level;
using testing::Stack;

constexpr Rgb BACKDROP{0.2f, 0.4f, 0.6f};  // Lum 0.362

CurvesParams red_curve(CurvePoints pts) {
  CurvesParams c;
  c.channels[index(CurveChannel::Red)] = std::move(pts);
  return c;
}

TEST(SimCompositor, PixelCases) {
  struct Case {
    std::string name;
    std::function<void(Stack&)> build;
    Rgb want;
  };
  const std::vector<Case> cases = {
      {"no layer: white", [](Stack&) {}, {1, 1, 1}},
      {"background alone", [](Stack& s) { s.pixels(BACKDROP); }, BACKDROP},
      {"normal at 50 %",
       [](Stack& s) {
         s.pixels(BACKDROP);
         s.pixels({1, 0, 0}, 50);
       },
       {0.6f, 0.2f, 0.3f}},
      {"opacity 80 % times a mask of 0.2: weight 0.16",
       [](Stack& s) {
         s.pixels(BACKDROP);
         const Mask* m = s.mask(13107);
         s.pixels({1, 0, 0}, 80).mask = m;
       },
       {0.328f, 0.336f, 0.504f}},
      {"fully transparent pixels leave the backdrop",
       [](Stack& s) {
         s.pixels(BACKDROP);
         const Mask* m = s.mask(0);
         s.pixels({1, 0, 0}).coverage = m;
       },
       BACKDROP},
      {"hidden layer and opacity 0 are skipped",
       [](Stack& s) {
         s.pixels(BACKDROP);
         s.pixels({1, 0, 0}).visible = false;
         s.adjustment(InvertParams{}).visible = false;
         s.adjustment(InvertParams{}, 0);
       },
       BACKDROP},
      {"an opaque normal layer hides everything below",
       [](Stack& s) {
         s.pixels(BACKDROP);
         s.adjustment(InvertParams{});
         s.pixels({0.8f, 0.6f, 0.2f});
       },
       {0.8f, 0.6f, 0.2f}},
      {"adjustment over nothing adjusts white",
       [](Stack& s) { s.adjustment(InvertParams{}); },
       {0, 0, 0}},
      {"divide by the film base",
       [](Stack& s) {
         s.pixels(BACKDROP);
         s.pixels({0.4f, 0.8f, 0.6f}, 100, BlendMode::Divide);
       },
       {0.5f, 0.5f, 1.0f}},
      {"divide by black is white",
       [](Stack& s) {
         s.pixels(BACKDROP);
         s.pixels({0, 0.8f, 0}, 100, BlendMode::Divide);
       },
       {1.0f, 0.5f, 1.0f}},
      {"divide then invert",
       [](Stack& s) {
         s.pixels(BACKDROP);
         s.pixels({0.4f, 0.8f, 0.6f}, 100, BlendMode::Divide);
         s.adjustment(InvertParams{});
       },
       {0.5f, 0.5f, 0.0f}},
      {"invert at 25 %",
       [](Stack& s) {
         s.pixels(BACKDROP);
         s.adjustment(InvertParams{}, 25);
       },
       {0.35f, 0.45f, 0.55f}},
      {"red curve halving, through a mask of 0.2",
       [](Stack& s) {
         s.pixels(BACKDROP);
         const Mask* m = s.mask(13107);
         s.adjustment(red_curve({{0, 0}, {255, 127.5}})).mask = m;
       },
       {0.18f, 0.4f, 0.6f}},
      // Saturation +50 gives (0.1, 0.4, 0.7), Lum 0.343; SetLum to 0.362 adds 0.019.
      {"hue/saturation in Color mode keeps the backdrop's luminosity",
       [](Stack& s) {
         s.pixels(BACKDROP);
         s.adjustment(HueSaturationParams{0, 50, 0}, 100, BlendMode::Color);
       },
       {0.119f, 0.419f, 0.719f}},
      // Invert gives (0.8, 0.6, 0.4), Lum 0.638: SetLum of the backdrop adds 0.276.
      {"invert in Luminosity mode",
       [](Stack& s) {
         s.pixels(BACKDROP);
         s.adjustment(InvertParams{}, 100, BlendMode::Luminosity);
       },
       {0.476f, 0.676f, 0.876f}},
      {"invert in Luminosity mode at 50 %",
       [](Stack& s) {
         s.pixels(BACKDROP);
         s.adjustment(InvertParams{}, 50, BlendMode::Luminosity);
       },
       {0.338f, 0.538f, 0.738f}},
      {"invert in Color mode",
       [](Stack& s) {
         s.pixels(BACKDROP);
         s.adjustment(InvertParams{}, 100, BlendMode::Color);
       },
       {0.524f, 0.324f, 0.124f}},
      {"channel mixer",
       [](Stack& s) {
         s.pixels(BACKDROP);
         ChannelMixerParams p;
         p.red = {103, -2, -1, 0};
         p.green = {-19, 126, -7, 0};
         p.blue = {-7, -9, 116, 0};
         s.adjustment(p);
       },
       {0.192f, 0.424f, 0.646f}},
      {"screen and darken layers",
       [](Stack& s) {
         s.pixels(BACKDROP);
         s.pixels({0.6f, 0.2f, 0.0f}, 100, BlendMode::Screen);  // (0.68, 0.52, 0.6)
         s.pixels({0.4f, 0.8f, 0.2f}, 100, BlendMode::Darken);
       },
       {0.4f, 0.52f, 0.2f}},
      {"adjustments stack in order",
       [](Stack& s) {
         s.pixels(BACKDROP);
         s.adjustment(red_curve({{0, 0}, {255, 127.5}}));                   // red 0.1
         s.adjustment(InvertParams{});                                      // (0.9, 0.6, 0.4)
         s.adjustment(LevelsParams{{LevelsChannel{0, 255, 1, 0, 127.5}}});  // composite halves
       },
       {0.45f, 0.3f, 0.2f}},
  };
  for (const auto& c : cases) {
    for (int threads : {1, 3}) {
      Stack s(3, 2);
      c.build(s);
      const Rgb got = s.pixel({threads, 1});
      EXPECT_NEAR(got.r, c.want.r, 2e-5) << c.name;
      EXPECT_NEAR(got.g, c.want.g, 2e-5) << c.name;
      EXPECT_NEAR(got.b, c.want.b, 2e-5) << c.name;
    }
  }
}

// A plain model of the same rules, one pixel at a time in double precision where it can be,
// with the curves evaluated directly instead of through tables.
Rgb reference_pixel(const std::vector<RenderLayer>& layers, int w, int x, int y) {
  const std::size_t i = std::size_t(y) * std::size_t(w) + std::size_t(x);
  Rgb c{1, 1, 1};
  for (const RenderLayer& l : layers) {
    if (!l.visible || l.opacity <= 0) continue;
    double weight = l.opacity / 100.0;
    if (l.mask) weight *= l.mask->values[i] / 65535.0;
    if (l.coverage) weight *= l.coverage->values[i] / 65535.0;
    Rgb src;
    if (l.adjustment) {
      src = std::visit(
          [&](const auto& a) -> Rgb {
            using T = std::decay_t<decltype(a)>;
            if constexpr (std::is_same_v<T, CurvesParams>) {
              const MonotoneCurve comp(a.channels[0]);
              auto f = [&](float v, std::size_t ch) {
                const double mid = std::clamp(MonotoneCurve(a.channels[ch])(v * 255.0), 0.0, 255.0);
                return float(std::clamp(comp(mid) / 255.0, 0.0, 1.0));
              };
              return {f(c.r, 1), f(c.g, 2), f(c.b, 3)};
            } else if constexpr (std::is_same_v<T, LevelsParams>) {
              auto f = [&](float v, std::size_t ch) {
                const double mid = std::clamp(levels_map(a.channels[ch], v), 0.0, 1.0);
                return float(std::clamp(levels_map(a.channels[0], mid), 0.0, 1.0));
              };
              return {f(c.r, 1), f(c.g, 2), f(c.b, 3)};
            } else if constexpr (std::is_same_v<T, ExposureParams>) {
              return {float(exposure_map(a, c.r)), float(exposure_map(a, c.g)),
                      float(exposure_map(a, c.b))};
            } else if constexpr (std::is_same_v<T, InvertParams>) {
              return {1 - c.r, 1 - c.g, 1 - c.b};
            } else if constexpr (std::is_same_v<T, HueSaturationParams>) {
              return hue_saturation(a, c);
            } else {
              return channel_mix(a, c);
            }
          },
          *l.adjustment);
    } else {
      const std::uint16_t* p = l.pixels.samples + 3 * i;
      src = {p[0] / 65535.0f, p[1] / 65535.0f, p[2] / 65535.0f};
    }
    const Rgb b = blend_pixel(l.blend, c, src);
    c = {float(c.r + (b.r - c.r) * weight), float(c.g + (b.g - c.g) * weight),
         float(c.b + (b.b - c.b) * weight)};
  }
  return c;
}

// The run's kind of stack on random pixels and masks, with every mode and kind present.
void build_run_like_stack(Stack& s, std::uint32_t seed) {
  std::mt19937 rng(seed);
  s.random_pixels(seed);
  {
    RenderLayer& t0 = s.random_pixels(seed + 1);
    t0.blend = BlendMode::Divide;
    t0.opacity = 70;
  }
  s.layers().back().coverage = s.random_mask(seed + 2);
  s.adjustment(InvertParams{}, 90);
  s.adjustment(ExposureParams{0.3, 0.02, 2.2}, 60);
  CurvesParams color;
  color.channels[0] = {{0, 0}, {255, 255}};
  for (std::size_t ch = 1; ch < 4; ++ch) {
    for (int i = 0; i < 16; ++i) {
      color.channels[ch].push_back({17.0 * i, std::min(255.0, 17.0 * i + double(rng() % 30))});
    }
  }
  s.adjustment(color);
  CurvesParams rg;
  rg.channels[1] = {{0, 0}, {127, 97}, {255, 255}};
  rg.channels[2] = {{0, 0}, {127, 157}, {255, 255}};
  s.adjustment(rg, 50, BlendMode::Luminosity);
  s.adjustment(red_curve({{12, 0}, {240, 255}}), 95).mask = s.random_mask(seed + 3);
  CurvesParams contrast;
  contrast.channels[0] = {{0, 0}, {63, 38}, {127, 127}, {191, 216}, {255, 255}};
  s.adjustment(contrast, 20);
  ChannelMixerParams primaries;
  primaries.red = {103, -2, -1, 0};
  primaries.green = {-19, 126, -7, 0};
  primaries.blue = {-7, -9, 116, 0};
  s.adjustment(primaries);
  s.adjustment(HueSaturationParams{10, 26, -5}, 100, BlendMode::Color);
  LevelsParams clip;
  clip.channels[0] = {10, 245, 1.1, 3, 252};
  s.adjustment(clip, 100).mask = s.random_mask(seed + 4);
  s.adjustment(InvertParams{}, 40, BlendMode::Screen);
  s.adjustment(InvertParams{}, 30, BlendMode::Darken);
}

TEST(SimCompositor, RandomStacksMatchThePlainModel) {
  constexpr int w = 37, h = 23;
  for (std::uint32_t seed : {1u, 2u, 3u}) {
    Stack s(w, h);
    build_run_like_stack(s, seed * 100);
    const auto out = render_float(s.layers(), s.grid());
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        const Rgb want = reference_pixel(s.layers(), w, x, y);
        const float* got = out.data() + (std::size_t(y) * w + std::size_t(x)) * 3;
        ASSERT_NEAR(got[0], want.r, 2e-4) << "seed " << seed << " at " << x << "," << y;
        ASSERT_NEAR(got[1], want.g, 2e-4) << "seed " << seed << " at " << x << "," << y;
        ASSERT_NEAR(got[2], want.b, 2e-4) << "seed " << seed << " at " << x << "," << y;
      }
    }
  }
}

TEST(SimCompositor, BandsAndThreadsGiveTheSingleBandImage) {
  constexpr int w = 61, h = 47;
  Stack s(w, h);
  build_run_like_stack(s, 7);
  const auto one = render_float(s.layers(), s.grid(), {1, h});
  for (RenderOptions o : {RenderOptions{4, 1}, RenderOptions{3, 5}, RenderOptions{8, 16}}) {
    EXPECT_EQ(render_float(s.layers(), s.grid(), o), one)
        << o.threads << " threads, " << o.band_rows << " rows";
  }
  const auto u16 = render_u16(s.layers(), s.grid(), {5, 2});
  ASSERT_EQ(u16.size(), one.size());
  for (std::size_t i = 0; i < one.size(); ++i) ASSERT_EQ(u16[i], to_u16(one[i])) << i;
}

TEST(SimCompositor, LargeRendersGiveTheImageOfSmallOnes) {
  // A render of a million pixels and more reads an adjustment of each channel alone right
  // above an opaque base from a table of every level; bands of fewer pixels compute it per
  // sample. Both give the same floats, for whole rows and for reduced ones.
  constexpr int w = 2048, h = 512;
  CurvesParams curve;
  curve.channels[index(CurveChannel::Green)] = {{0, 30}, {128, 100}, {255, 220}};
  curve.channels[index(CurveChannel::Composite)] = {{0, 0}, {90, 140}, {255, 255}};
  struct Case {
    const char* name;
    Adjustment adjustment;
    double opacity;
  } cases[] = {
      {"exposure with gamma", ExposureParams{0.3, 0.01, 0.4545}, 100},
      {"exposure at 60 %", ExposureParams{0.3, 0.01, 0.4545}, 60},
      {"curves", curve, 100},
      {"curves at 60 %", curve, 60},
      {"invert", InvertParams{}, 100},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Stack s(w, h);
    s.random_pixels(11);
    s.adjustment(c.adjustment, c.opacity);
    s.adjustment(red_curve({{0, 20}, {255, 235}}), 40, BlendMode::Luminosity);
    std::vector<float> small;  // bands of 32 rows: 64 K pixels each
    for (int y = 0; y < h; y += 32) {
      const auto band = render_float(s.layers(), Grid::region(w, h, 0, y, w, 32));
      small.insert(small.end(), band.begin(), band.end());
    }
    EXPECT_EQ(render_float(s.layers(), Grid::full(w, h)), small);
    const Grid reduced = Grid::scaled(w, h, 2047, 512);  // 1 M pixels, columns skipped
    const auto out = render_float(s.layers(), reduced);
    ASSERT_EQ(out.size(), std::size_t(reduced.width()) * std::size_t(reduced.height()) * 3);
    bool same = true;
    for (int j = 0; j < reduced.height() && same; ++j) {
      for (int i = 0; i < reduced.width() && same; ++i) {
        const std::size_t at = (std::size_t(j) * std::size_t(reduced.width()) + std::size_t(i)) * 3;
        const std::size_t from = (std::size_t(reduced.rows[std::size_t(j)]) * w +
                                  std::size_t(reduced.columns[std::size_t(i)])) *
                                 3;
        same = std::equal(out.begin() + std::ptrdiff_t(at), out.begin() + std::ptrdiff_t(at + 3),
                          small.begin() + std::ptrdiff_t(from));
        EXPECT_TRUE(same) << "output pixel " << i << ", " << j;
      }
    }
  }
}

TEST(SimCompositor, ReducedAndCroppedOutputIsTheCompositeAtThosePixels) {
  constexpr int w = 40, h = 30;
  Stack s(w, h);
  build_run_like_stack(s, 9);
  const auto full = render_float(s.layers(), s.grid());
  auto check = [&](const Grid& g, const std::string& what) {
    const auto out = render_float(s.layers(), g, {2, 3});
    ASSERT_EQ(out.size(), std::size_t(g.width()) * std::size_t(g.height()) * 3) << what;
    for (int j = 0; j < g.height(); ++j) {
      for (int i = 0; i < g.width(); ++i) {
        const std::size_t src = (std::size_t(g.rows[j]) * w + std::size_t(g.columns[i])) * 3;
        const std::size_t dst = (std::size_t(j) * std::size_t(g.width()) + std::size_t(i)) * 3;
        for (int c = 0; c < 3; ++c) ASSERT_EQ(out[dst + c], full[src + c]) << what;
      }
    }
  };
  check(Grid::region(w, h, 5, 7, 12, 9), "region");
  check(Grid::region(w, h, 30, 25, 50, 50), "region clipped to the document");
  check(Grid::scaled(w, h, 13, 7), "reduced");
  check(Grid::scaled(w, h, 80, 60), "enlarged");
  EXPECT_EQ(Grid::region(w, h, 30, 25, 50, 50).width(), 10);
  EXPECT_EQ(Grid::scaled(w, h, 4, 3).columns, (std::vector<int>{5, 15, 25, 35}));
  EXPECT_EQ(Grid::scaled(w, h, 4, 3).rows, (std::vector<int>{5, 15, 25}));
}

TEST(SimCompositor, RefusesStacksThatDoNotFitTheDocument) {
  Stack s(4, 3);
  s.pixels(BACKDROP);
  Mask wrong(3, 4);
  s.adjustment(InvertParams{}).mask = &wrong;
  EXPECT_THROW(render_float(s.layers(), s.grid()), std::invalid_argument);
  s.layers().back().mask = nullptr;
  EXPECT_NO_THROW(render_float(s.layers(), s.grid()));
  EXPECT_THROW(render_float(s.layers(), Grid::full(5, 3)), std::invalid_argument);
  Grid outside = s.grid();
  outside.columns.push_back(4);
  EXPECT_THROW(render_float(s.layers(), outside), std::invalid_argument);
}

TEST(SimCompositor, ASinkErrorStopsTheRenderAndReachesTheCaller) {
  Stack s(8, 64);
  s.pixels(BACKDROP);
  for (int threads : {1, 4}) {
    std::atomic<int> rows{0};
    EXPECT_THROW(render(s.layers(), s.grid(),
                        [&](const RowView& r) {
                          ++rows;
                          if (r.y == 3) throw std::runtime_error("disk full");
                        },
                        {threads, 1}),
                 std::runtime_error);
    if (threads == 1) EXPECT_EQ(rows.load(), 4);  // nothing after the failing row
  }
}

}  // namespace
}  // namespace vireola::sim::render
