// The Auto presets' measurement on small check images with hand-computed answers.

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <stdexcept>
#include <vector>

#include "conversion/stages/auto_presets_math.h"

namespace vireola::conversion {
namespace {

using Pixels = std::vector<std::vector<int>>;  // one row of pixels, each {r, g, b[, a]}

template <class T>
struct Image {
  std::vector<T> samples;
  tone::ImageSpan<T> span;
};

template <class T>
Image<T> row_of(const Pixels& pixels, int scale = 1) {
  Image<T> img;
  const std::size_t channels = pixels.front().size();
  for (const auto& p : pixels) {
    for (int v : p) img.samples.push_back(static_cast<T>(v * scale));
  }
  img.span = {img.samples.data(), 1, pixels.size(), channels, 0};
  return img;
}

Pixels greys(std::initializer_list<int> levels) {
  Pixels out;
  for (int v : levels) out.push_back({v, v, v});
  return out;
}

TEST(AutoPresets, SettingsFromTheMeasurement) {
  const struct {
    float cf;
    double spread;
    float mean;
    int sat, con, den;
  } cases[] = {
      {30.0f, 150.0, 128.0f, 26, 18, 23},    // 50 limited to 35, x 0.75 = 26.25
      {40.0f, 200.0, 200.0f, 9, 5, 40},      // 9.375; -12 raised to 5; 63.8 limited to 60, 40.2
      {45.0f, 80.0, 128.0f, 0, 60, 23},      // no boost at 45; 60 exactly
      {90.0f, 0.0, 0.0f, 0, 60, 3},          // negative boost is 0; 108 limited; -16.2 -> 5 -> 3.35
      {0.0f, 167.5, 100.0f, 26, 8, 16},      // colourless: 45 / 0.001; R(7.5) = 8; 15.946
      {0.0005f, 162.5, 100.0f, 26, 10, 16},  // below the floor; R(10.5) = 10
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cf);
    const AutoPresets p = auto_presets_from(c.cf, c.spread, c.mean);
    EXPECT_EQ(p.auto_sat, c.sat);
    EXPECT_EQ(p.auto_con, c.con);
    EXPECT_EQ(p.auto_den, c.den);
  }
}

TEST(AutoPresets, MeasuresTheCheckImage) {
  const struct {
    const char* name;
    Pixels pixels;
    std::string record;
  } cases[] = {
      // chm 40/255 and 0; rg 20, 0 and yb 30, 0: sd 10 and 15, means 10 and 15, so
      // cf = 1.3 x sqrt(325); both at luminance 100.
      {"colour midtones",
       {{120, 100, 80}, {100, 100, 100}},
       "Auto presets: chroma=0.078 colorfulness=23.4 -> SATURATION +26 | spread=0 -> "
       "CONTRAST % 60% | mean=100.0 -> LOG DENSITY % 16%"},
      // No luminance within 40..170: chroma and colourfulness keep their stand-ins.
      {"no midtones", greys({10, 250, 10, 250}),
       "Auto presets: chroma=0.200 colorfulness=45.0 -> SATURATION +0 | spread=240 -> "
       "CONTRAST % 5% | mean=130.0 -> LOG DENSITY % 24%"},
      {"just outside the midtones", greys({39, 171}),
       "Auto presets: chroma=0.200 colorfulness=45.0 -> SATURATION +0 | spread=119 -> "
       "CONTRAST % 37% | mean=105.0 -> LOG DENSITY % 17%"},
      // Both bounds belong to the midtones: grey ones, chroma 0.
      {"on the midtone bounds", greys({40, 170}),
       "Auto presets: chroma=0.000 colorfulness=0.0 -> SATURATION +26 | spread=117 -> "
       "CONTRAST % 38% | mean=105.0 -> LOG DENSITY % 17%"},
      // A coloured pixel alone on each bound is measured: chm 20/255, rg 10, yb 15, so
      // cf = 0.3 x sqrt(325).
      {"a colour on the lower midtone bound", {{50, 40, 30}},
       "Auto presets: chroma=0.078 colorfulness=5.4 -> SATURATION +26 | spread=0 -> "
       "CONTRAST % 60% | mean=40.0 -> LOG DENSITY % 3%"},
      {"a colour on the upper midtone bound", {{180, 170, 160}},
       "Auto presets: chroma=0.078 colorfulness=5.4 -> SATURATION +26 | spread=0 -> "
       "CONTRAST % 60% | mean=170.0 -> LOG DENSITY % 35%"},
      // 11 values: the percentiles fall half-way, at indexes 0.5 and 9.5. The two grey
      // midtones have no colour at all.
      {"spread 167.5", greys({0, 168, 0, 0, 0, 0, 0, 167, 0, 0, 0}),
       "Auto presets: chroma=0.000 colorfulness=0.0 -> SATURATION +26 | spread=168 -> "
       "CONTRAST % 8% | mean=30.5 -> LOG DENSITY % 3%"},
      {"spread 162.5", greys({0, 0, 0, 0, 162, 0, 0, 0, 0, 0, 163}),
       "Auto presets: chroma=0.000 colorfulness=0.0 -> SATURATION +26 | spread=162 -> "
       "CONTRAST % 10% | mean=29.5 -> LOG DENSITY % 3%"},
      // A fourth channel is not part of the measurement.
      {"with alpha",
       {{120, 100, 80, 0}, {100, 100, 100, 255}},
       "Auto presets: chroma=0.078 colorfulness=23.4 -> SATURATION +26 | spread=0 -> "
       "CONTRAST % 60% | mean=100.0 -> LOG DENSITY % 16%"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto eight = row_of<std::uint8_t>(c.pixels);
    const AutoPresetMeasurement m8 = measure_auto_presets(eight.span);
    EXPECT_EQ(auto_presets_record(m8), c.record);
    // The same picture in 16 bits measures alike: levels are divided by 257.
    const auto sixteen = row_of<std::uint16_t>(c.pixels, 257);
    const AutoPresetMeasurement m16 = measure_auto_presets(sixteen.span);
    EXPECT_EQ(m16.chroma, m8.chroma);
    EXPECT_EQ(m16.colorfulness, m8.colorfulness);
    EXPECT_EQ(m16.spread, m8.spread);
    EXPECT_EQ(m16.mean_l, m8.mean_l);
    EXPECT_EQ(auto_presets_record(m16), c.record);
    // Float samples are measured as they are, like 8-bit ones.
    const auto floats = row_of<float>(c.pixels);
    EXPECT_EQ(auto_presets_record(measure_auto_presets(floats.span)), c.record);
  }
}

TEST(AutoPresets, FloatSamplesAreNotRescaled) {
  // Levels of 0..1: far below the midtones, and the darkest mean there is.
  const std::vector<float> samples = {0.25f, 0.5f, 0.75f, 0.5f, 0.5f, 0.5f};
  const AutoPresetMeasurement m =
      measure_auto_presets(tone::ImageSpan<float>{samples.data(), 1, 2, 3, 0});
  EXPECT_EQ(auto_presets_record(m),
            "Auto presets: chroma=0.200 colorfulness=45.0 -> SATURATION +0 | spread=0 -> "
            "CONTRAST % 60% | mean=0.5 -> LOG DENSITY % 3%");
}

TEST(AutoPresets, SixteenBitLevelsBetweenEightBitOnes) {
  // 16-bit levels 10280 and 10409 are 40 and 40.5019... in 8-bit terms, not 40 and 40.
  const auto img = row_of<std::uint16_t>(greys({10280, 10409}));
  const AutoPresetMeasurement m = measure_auto_presets(img.span);
  EXPECT_FLOAT_EQ(m.mean_l, (40.0f + 10409.0f / 257.0f) / 2.0f);
  EXPECT_DOUBLE_EQ(m.p5, 40.0 + 0.05 * (static_cast<double>(10409.0f / 257.0f) - 40.0));
  EXPECT_EQ(auto_presets_record(m),
            "Auto presets: chroma=0.000 colorfulness=0.0 -> SATURATION +26 | spread=0 -> "
            "CONTRAST % 60% | mean=40.3 -> LOG DENSITY % 3%");
}

TEST(AutoPresets, ARowStrideSkipsWhatLiesBetweenRows) {
  // Two rows of one pixel, each followed by a pixel the view does not show.
  const std::vector<std::uint8_t> samples = {120, 100, 80, 0, 0, 0, 100, 100, 100, 255, 255, 255};
  const tone::ImageSpan<std::uint8_t> view{samples.data(), 2, 1, 3, 6};
  EXPECT_EQ(auto_presets_record(measure_auto_presets(view)),
            "Auto presets: chroma=0.078 colorfulness=23.4 -> SATURATION +26 | spread=0 -> "
            "CONTRAST % 60% | mean=100.0 -> LOG DENSITY % 16%");
}

TEST(AutoPresets, RefusesImagesItCannotMeasure) {
  const std::vector<std::uint8_t> grey = {100, 100};
  EXPECT_THROW(measure_auto_presets(tone::ImageSpan<std::uint8_t>{grey.data(), 1, 1, 2, 0}),
               std::invalid_argument);
  EXPECT_THROW(measure_auto_presets(tone::ImageSpan<std::uint16_t>{nullptr, 0, 0, 3, 0}),
               std::invalid_argument);
  // A sample that is not a finite number, in each channel of the second pixel.
  for (const float bad :
       {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
        -std::numeric_limits<float>::infinity()}) {
    for (std::size_t channel = 0; channel < 3; ++channel) {
      SCOPED_TRACE(::testing::Message() << bad << " in channel " << channel);
      std::vector<float> samples(6, 100.0f);
      samples[3 + channel] = bad;
      EXPECT_THROW(measure_auto_presets(tone::ImageSpan<float>{samples.data(), 1, 2, 3, 0}),
                   std::invalid_argument);
    }
  }
}

TEST(AutoPresets, SumsAsTheArrayLibraryDoes) {
  // 2^24 and eight ones: added one by one the ones vanish; in 8 lanes they pair up first.
  std::vector<float> v(9, 1.0f);
  v[0] = 16777216.0f;
  EXPECT_EQ(detail::pairwise_sum(v.data(), v.size()), 16777224.0f);
  EXPECT_EQ(detail::float32_sum(v.data(), v.size()), 16777224.0f);
  // Buffers of 8192 are summed on their own, then added up: the two ones meet 2^24 one at a
  // time. A single pairwise sum over all of them would add the ones first (2^24 + 2).
  std::vector<float> w(detail::SUM_BUFFER + 1, 0.0f);
  w[0] = 16777216.0f;
  w[detail::SUM_BUFFER / 2] = 1.0f;
  w[detail::SUM_BUFFER] = 1.0f;
  EXPECT_EQ(detail::pairwise_sum(w.data(), w.size()), 16777218.0f);
  EXPECT_EQ(detail::float32_sum(w.data(), w.size()), 16777216.0f);
}

}  // namespace
}  // namespace vireola::conversion
