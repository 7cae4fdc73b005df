// Tone functions: the monotone curve rule, Levels, Exposure and their lookup tables.

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "sim/render/curve.h"

namespace vireola::sim::render {
namespace {

struct CurveCase {
  std::string name;
  CurvePoints points;
  std::vector<std::pair<double, double>> expect;  // input level, output level
};

TEST(SimMonotoneCurve, HandComputedValues) {
  // (0,0) (100,50) (200,200): secants 0.5 and 1.5, tangents 0.5, 1.0, 1.5 (within the circle).
  // At 50: 0.125 x 100 x 0.5 + 0.5 x 50 - 0.125 x 100 x 1.0 = 18.75; at 150 likewise 118.75.
  const std::vector<CurveCase> cases = {
      {"no point is the identity", {}, {{0, 0}, {77.5, 77.5}, {255, 255}, {300, 300}}},
      {"one point is a constant", {{40, 90}}, {{0, 90}, {40, 90}, {255, 90}}},
      {"two points are a line, flat outside",
       {{50, 20}, {150, 220}},
       {{0, 20}, {50, 20}, {75, 70}, {100, 120}, {150, 220}, {200, 220}}},
      {"list order does not matter", {{150, 220}, {50, 20}}, {{75, 70}, {100, 120}}},
      {"three points",
       {{0, 0}, {100, 50}, {200, 200}},
       {{0, 0}, {50, 18.75}, {100, 50}, {150, 118.75}, {200, 200}, {255, 200}}},
      {"equal inputs make a step: first output on the left, last from it on",
       {{0, 0}, {100, 10}, {100, 200}, {255, 255}},
       {{50, 5}, {99.99, 9.999}, {100, 200}, {177.5, 227.5}}},
      {"threshold: black and white point at one level",
       {{128, 0}, {128, 255}},
       {{0, 0}, {127.9, 0}, {128, 255}, {255, 255}}},
      {"inverted two-point curve", {{0, 255}, {255, 0}}, {{51, 204}, {255, 0}}},
  };
  for (const auto& c : cases) {
    const MonotoneCurve curve(c.points);
    for (auto [x, want] : c.expect) {
      EXPECT_NEAR(curve(x), want, 1e-9) << c.name << " at " << x;
    }
  }
}

// Between two neighbouring points the curve stays inside their output range: no overshoot,
// where a natural spline through the same points would swing past them.
TEST(SimMonotoneCurve, NeverLeavesTheRangeOfNeighbouringPoints) {
  const std::vector<CurvePoints> sets = {
      {{0, 0}, {10, 100}, {20, 101}, {255, 255}},              // steep then flat
      {{0, 0}, {100, 10}, {110, 240}, {255, 255}},             // a cliff
      {{0, 0}, {63, 38}, {127, 127}, {191, 216}, {255, 255}},  // the contrast S-curve
      {{0, 0}, {60, 200}, {120, 40}, {255, 255}},              // not monotone: each piece is
      {{0, 255}, {128, 128}, {129, 0}, {255, 0}},              // falling
  };
  for (const auto& pts : sets) {
    const MonotoneCurve curve(pts);
    for (std::size_t k = 0; k + 1 < pts.size(); ++k) {
      const double lo = std::min(pts[k].output, pts[k + 1].output);
      const double hi = std::max(pts[k].output, pts[k + 1].output);
      EXPECT_NEAR(curve(pts[k].input), pts[k].output, 1e-9);
      double prev = curve(pts[k].input);
      const bool rising = pts[k + 1].output >= pts[k].output;
      for (int i = 1; i <= 200; ++i) {
        const double x = pts[k].input + (pts[k + 1].input - pts[k].input) * i / 200.0;
        const double y = curve(x);
        EXPECT_GE(y, lo - 1e-9) << "interval " << k << " at " << x;
        EXPECT_LE(y, hi + 1e-9) << "interval " << k << " at " << x;
        EXPECT_TRUE(rising ? y >= prev - 1e-9 : y <= prev + 1e-9)
            << "interval " << k << " at " << x;
        prev = y;
      }
    }
  }
}

TEST(SimMonotoneCurve, SmoothAtInnerPoints) {
  // Same slope on both sides of an inner point (no kink), unlike a polyline.
  const MonotoneCurve curve({{0, 0}, {63, 38}, {127, 127}, {191, 216}, {255, 255}});
  for (double x : {63.0, 127.0, 191.0}) {
    const double e = 1e-4;
    const double left = (curve(x) - curve(x - e)) / e;
    const double right = (curve(x + e) - curve(x)) / e;
    EXPECT_NEAR(left, right, 1e-3) << "at " << x;
  }
  // The tangent at 127 is the mean of its two secants, both 89/64.
  EXPECT_NEAR((curve(127.0 + 1e-6) - curve(127.0 - 1e-6)) / 2e-6, 89.0 / 64.0, 1e-4);
}

TEST(SimLevels, Map) {
  struct Case {
    std::string name;
    LevelsChannel levels;
    double in, want;
  };
  const std::vector<Case> cases = {
      {"default is the identity", {}, 0.37, 0.37},
      {"input range stretched", {51, 204, 1, 0, 255}, 0.5, 0.5},
      {"below the input black", {51, 204, 1, 0, 255}, 0.1, 0.0},
      {"above the input white", {51, 204, 1, 0, 255}, 0.9, 1.0},
      {"input black maps to 0", {51, 204, 1, 0, 255}, 0.2, 0.0},
      {"gamma 2 lifts the middle", {0, 255, 2, 0, 255}, 0.25, 0.5},
      {"output range", {0, 255, 1, 51, 204}, 0.5, 0.5},
      {"output range ends", {0, 255, 1, 51, 204}, 1.0, 0.8},
      {"inverted output", {0, 255, 1, 255, 0}, 0.2, 0.8},
      {"white at the black: a step", {102, 102, 1, 0, 255}, 0.399, 0.0},
      {"white at the black: from the black on", {102, 102, 1, 0, 255}, 0.4, 1.0},
  };
  for (const auto& c : cases) {
    EXPECT_NEAR(levels_map(c.levels, c.in), c.want, 1e-12) << c.name;
  }
}

TEST(SimExposure, Map) {
  struct Case {
    ExposureParams e;
    double in, want;
  };
  const std::vector<Case> cases = {
      {{}, 0.3, 0.3},           {{1, 0, 1}, 0.3, 0.6},
      {{1, 0, 1}, 0.7, 1.0},  // limited
      {{-1, 0, 1}, 0.8, 0.4},   {{0, 0.1, 1}, 0.3, 0.4},
      {{0, -0.5, 1}, 0.3, 0.0}, {{0, 0, 2.2}, 0.25, std::pow(0.25, 1 / 2.2)},
      {{0, 0, 2.2}, 0.0, 0.0},
  };
  for (const auto& c : cases) {
    EXPECT_NEAR(exposure_map(c.e, c.in), c.want, 1e-12)
        << c.e.exposure << " " << c.e.offset << " " << c.e.gamma_correction << " at " << c.in;
  }
}

TEST(SimLuts, ChannelCurveThenComposite) {
  // Red halves (255 -> 128), the composite doubles up to 128: red at 0.5 becomes
  // composite(red(127.5) = 64) = 127.5, i.e. 0.5; green only goes through the composite.
  CurvesParams p;
  p.channels[index(CurveChannel::Red)] = {{0, 0}, {255, 128}};
  p.channels[index(CurveChannel::Composite)] = {{0, 0}, {128, 255}};
  const RgbLuts luts = curves_luts(p);
  EXPECT_NEAR(luts[0](0.5f), 0.5f, 1e-6);
  EXPECT_NEAR(luts[0](1.0f), 1.0f, 1e-6);
  EXPECT_NEAR(luts[1](0.25f), 0.25f * 255.0f / 128.0f, 1e-5);
  EXPECT_NEAR(luts[1](0.75f), 1.0f, 1e-6);  // limited
  EXPECT_NEAR(luts[2](0.0f), 0.0f, 1e-6);
  // Values outside 0..1 read the ends.
  EXPECT_NEAR(luts[1](-0.5f), 0.0f, 1e-6);
  EXPECT_NEAR(luts[1](7.0f), 1.0f, 1e-6);

  LevelsParams lv;
  lv.channels[index(CurveChannel::Blue)] = {0, 255, 1, 0, 127.5};
  lv.channels[index(CurveChannel::Composite)] = {0, 127.5, 1, 0, 255};
  const RgbLuts ll = levels_luts(lv);
  EXPECT_NEAR(ll[2](0.8f), 0.8f, 1e-6);
  EXPECT_NEAR(ll[0](0.4f), 0.8f, 1e-6);
}

TEST(SimLuts, InterpolationFollowsTheCurve) {
  CurvesParams p;
  p.channels[index(CurveChannel::Green)] = {{0, 0}, {63, 38}, {127, 127}, {191, 216}, {255, 255}};
  p.channels[index(CurveChannel::Composite)] = {{0, 0}, {17, 3}, {34, 7}, {127, 134}, {255, 255}};
  const RgbLuts luts = curves_luts(p);
  const MonotoneCurve green(p.channels[2]), composite(p.channels[0]);
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  for (int i = 0; i < 2000; ++i) {
    const double v = u(rng);
    const double want = composite(green(v * 255.0)) / 255.0;
    ASSERT_NEAR(luts[1](float(v)), want, 2e-5) << v;
  }
}

}  // namespace
}  // namespace vireola::sim::render
