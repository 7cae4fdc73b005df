// Blend modes on single pixels (W3C formulas worked by hand, the Divide rule) and Apply Image
// on masks.

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include "sim/render/blend.h"

namespace vireola::sim::render {
namespace {

std::vector<std::uint16_t> values_of(const Mask& m) { return {m.values.begin(), m.values.end()}; }

void expect_rgb(const Rgb& got, const Rgb& want, const std::string& what) {
  EXPECT_NEAR(got.r, want.r, 1e-5) << what << " (red)";
  EXPECT_NEAR(got.g, want.g, 1e-5) << what << " (green)";
  EXPECT_NEAR(got.b, want.b, 1e-5) << what << " (blue)";
}

TEST(SimBlend, NonSeparableModesAsW3CDefinesThem) {
  struct Case {
    std::string name;
    BlendMode mode;
    Rgb backdrop, source, want;
  };
  // Lum(0.2, 0.4, 0.6) = 0.06 + 0.236 + 0.066 = 0.362.
  const std::vector<Case> cases = {
      // SetLum(red, 0.362): (1.062, 0.062, 0.062), then ClipColor scales towards 0.362 by
      // (1 - 0.362) / (1.062 - 0.362): (1, 0.362 - 0.3 x 0.911429, ...).
      {"colour of red, clipped at white",
       BlendMode::Color,
       {0.2f, 0.4f, 0.6f},
       {1, 0, 0},
       {1.0f, 0.0885714f, 0.0885714f}},
      {"colour of grey is grey at the backdrop's lum",
       BlendMode::Color,
       {0.2f, 0.4f, 0.6f},
       {0.5f, 0.5f, 0.5f},
       {0.362f, 0.362f, 0.362f}},
      // SetLum(blue, 0.8): (0.69, 0.69, 1.69), scaled by 0.2 / 0.89 around 0.8.
      {"colour of blue on light grey",
       BlendMode::Color,
       {0.8f, 0.8f, 0.8f},
       {0, 0, 1},
       {0.7752809f, 0.7752809f, 1.0f}},
      // SetLum(backdrop, Lum(red) = 0.3): shift by -0.062, nothing to clip.
      {"luminosity of red",
       BlendMode::Luminosity,
       {0.2f, 0.4f, 0.6f},
       {1, 0, 0},
       {0.138f, 0.338f, 0.538f}},
      // SetLum(red, 0): (0.7, -0.3, -0.3) has Lum 0 and a minimum below 0: scaled to black.
      {"luminosity of black on red", BlendMode::Luminosity, {1, 0, 0}, {0, 0, 0}, {0, 0, 0}},
      // Lum(0.9, 0.1, 0.1) = 0.34; SetLum to 0.6: (1.16, 0.36, 0.36), scaled by 0.4 / 0.56.
      {"luminosity lifting a red past white",
       BlendMode::Luminosity,
       {0.9f, 0.1f, 0.1f},
       {0.6f, 0.6f, 0.6f},
       {1.0f, 0.4285714f, 0.4285714f}},
      {"luminosity of white is white",
       BlendMode::Luminosity,
       {0.2f, 0.7f, 0.1f},
       {1, 1, 1},
       {1, 1, 1}},
  };
  for (const auto& c : cases) expect_rgb(blend_pixel(c.mode, c.backdrop, c.source), c.want, c.name);
}

TEST(SimBlend, SeparableModes) {
  struct Case {
    BlendMode mode;
    float backdrop, source, want;
  };
  const std::vector<Case> cases = {
      {BlendMode::Normal, 0.2f, 0.7f, 0.7f},  {BlendMode::Divide, 0.25f, 0.5f, 0.5f},
      {BlendMode::Divide, 0.5f, 0.25f, 1.0f},  // limited to white
      {BlendMode::Divide, 0.6f, 0.6f, 1.0f},  {BlendMode::Divide, 0.0f, 0.5f, 0.0f},
      {BlendMode::Divide, 0.3f, 0.0f, 1.0f},  // by zero: white
      {BlendMode::Divide, 0.0f, 0.0f, 1.0f},  // 0 / 0 too
      {BlendMode::Darken, 0.2f, 0.6f, 0.2f},  {BlendMode::Darken, 0.6f, 0.2f, 0.2f},
      {BlendMode::Screen, 0.2f, 0.6f, 0.68f}, {BlendMode::Screen, 0.0f, 0.6f, 0.6f},
      {BlendMode::Screen, 1.0f, 0.3f, 1.0f},
  };
  for (const auto& c : cases) {
    EXPECT_NEAR(blend_channel(c.mode, c.backdrop, c.source), c.want, 1e-6)
        << int(c.mode) << ": " << c.backdrop << ", " << c.source;
    // The whole-pixel form runs the same rule on every channel.
    const Rgb p =
        blend_pixel(c.mode, {c.backdrop, c.backdrop, c.backdrop}, {c.source, 0.5f, c.source});
    EXPECT_NEAR(p.r, c.want, 1e-6);
    EXPECT_NEAR(p.b, c.want, 1e-6);
  }
}

TEST(SimApplyImage, MaskOntoItself) {
  struct Case {
    std::string name;
    BlendMode mode;
    bool invert;
    double opacity;
    int bits;
    std::vector<std::uint16_t> in, want;
  };
  // Screen of m with itself: 1 - (1 - m)^2; 16384 -> 65535 (1 - (49151/65535)^2) = 28671.94.
  const std::vector<Case> cases = {
      {"darken with the inverse: min(m, 1 - m)",
       BlendMode::Darken,
       true,
       100,
       16,
       {0, 1000, 32767, 32768, 50000, 65535},
       {0, 1000, 32767, 32767, 15535, 0}},
      {"screen: 1 - (1 - m)^2",
       BlendMode::Screen,
       false,
       100,
       16,
       {0, 16384, 32768, 65535},
       {0, 28672, 49152, 65535}},
      {"normal with the inverse at half opacity",
       BlendMode::Normal,
       true,
       50,
       16,
       {0, 65535, 13107},
       {32768, 32768, 32768}},
      {"8-bit mask keeps 8-bit levels",
       BlendMode::Screen,
       false,
       100,
       8,
       {0, 64 * 257, 128 * 257, 255 * 257},
       {0, 112 * 257, 192 * 257, 255 * 257}},
  };
  for (const auto& c : cases) {
    Mask m(int(c.in.size()), 1, 0, c.bits);
    m.values.assign(c.in.begin(), c.in.end());
    apply_image(m, m, c.mode, c.invert, c.opacity);
    EXPECT_EQ(values_of(m), c.want) << c.name;
  }
}

TEST(SimApplyImage, AnotherChannelAsSource) {
  Mask source(4, 1, 0);
  source.values = {26214, 13107, 0, 65535};                            // 0.4, 0.2, 0, 1
  const std::vector<std::uint16_t> target = {13107, 39321, 0, 52428};  // 0.2, 0.6, 0, 0.8
  Mask m(4, 1, 0);
  m.values.assign(target.begin(), target.end());
  apply_image(m, source, BlendMode::Divide, false);
  EXPECT_EQ(values_of(m), (std::vector<std::uint16_t>{32768, 65535, 65535, 52428}));
  m.values.assign(target.begin(), target.end());
  apply_image(m, source, BlendMode::Darken, true);  // against 0.6, 0.8, 1, 0
  EXPECT_EQ(values_of(m), (std::vector<std::uint16_t>{13107, 39321, 0, 0}));
}

TEST(SimApplyImage, SaturationMaskPasses) {
  // The three passes: min(m, 1 - m), then twice 1 - (1 - x)^2; brightest at mid-grey.
  Mask m(5, 1, 0);
  m.values = {0, 13107, 32768, 52428, 65535};
  apply_image(m, m, BlendMode::Darken, true);
  apply_image(m, m, BlendMode::Screen, false);
  apply_image(m, m, BlendMode::Screen, false);
  for (std::size_t i = 0; i < m.values.size(); ++i) {
    const double v = std::vector<double>{0, 0.2, 32768 / 65535.0, 0.8, 1}[i];
    double x = std::min(v, 1 - v);
    x = std::round((1 - (1 - x) * (1 - x)) * 65535) / 65535;
    x = 1 - (1 - x) * (1 - x);
    EXPECT_NEAR(m.values[i], x * 65535, 0.5 + 1e-9) << i;
  }
  EXPECT_EQ(m.values[0], 0);
  EXPECT_EQ(m.values[4], 0);
  EXPECT_EQ(m.values[1], m.values[3]);
  EXPECT_GT(m.values[2], 60000);
}

TEST(SimApplyImage, RefusesWhatAGreyChannelCannotTake) {
  Mask a(3, 2), b(2, 3);
  EXPECT_THROW(apply_image(a, b, BlendMode::Screen, false), std::invalid_argument);
  EXPECT_THROW(apply_image(a, a, BlendMode::Color, false), std::invalid_argument);
  EXPECT_THROW(apply_image(a, a, BlendMode::Luminosity, false), std::invalid_argument);
}

}  // namespace
}  // namespace vireola::sim::render
