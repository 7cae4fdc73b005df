// Neutral-midtone analysis: plan 1, plan 2, the degenerate outcomes and the thresholds.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <stdexcept>
#include <vector>

#include "tone/neutral_midtones.h"
#include "tone/zone.h"

namespace vireola::tone {
namespace {

using testing::grey;
using testing::uniform;
using testing::Zone;

std::array<int, 3> offsets(const MidtoneOffsets& m) { return {m.red, m.green, m.blue}; }

// The per-pixel deviation as written, in single precision.
float dev(const float* f) {
  const float m = ((f[0] + f[1]) + f[2]) / 3.0f;
  const float a = f[0] - m, b = f[1] - m, c = f[2] - m;
  return std::sqrt(((a * a + b * b) + c * c) / 3.0f);
}

// The analysis as written, sample by sample in single precision with double totals and no
// bands, to check the integer forms of the fast path against.
MidtoneOffsets reference(const Zone& z) {
  const std::size_t n = z.height * z.width;
  std::vector<std::int64_t> hist(65536, 0);
  double s1[3] = {0, 0, 0};
  std::int64_t cnt1 = 0, mid = 0;
  auto rgb = [&](std::size_t i, float* f) {
    for (int k = 0; k < 3; ++k)
      f[k] = static_cast<float>(z.samples[i * z.channels + static_cast<std::size_t>(k)]);
  };
  auto is_mid = [](const float* f) {
    const float lum = ((f[0] + f[1]) + f[2]) / 3.0f;
    return lum >= 30326.0f && lum <= 36494.0f;
  };
  for (std::size_t i = 0; i < n; ++i) {
    float f[3];
    rgb(i, f);
    if (!is_mid(f)) continue;
    ++mid;
    if ((std::fabs(f[0] - f[1]) + std::fabs(f[1] - f[2])) + std::fabs(f[2] - f[0]) < 12850.0f) {
      ++cnt1;
      for (int k = 0; k < 3; ++k) s1[k] += static_cast<double>(f[k]);
    }
    ++hist[static_cast<std::size_t>(std::min(std::max(dev(f), 0.0f), 65535.0f))];
  }
  MidtoneOffsets out;
  out.neutral_pixels = cnt1;
  out.midtone_pixels = mid;
  double means[3];
  if (100.0 * static_cast<double>(cnt1) / static_cast<double>(n) >= 1.0) {
    if (cnt1 < 10) return out;
    out.plan = 1;
    out.selected_pixels = cnt1;
    for (int k = 0; k < 3; ++k) means[k] = s1[k] / static_cast<double>(cnt1);
  } else {
    if (mid < 10) return out;
    const auto n_top = std::max<std::int64_t>(1, mid * 60 / 100);
    std::int64_t cum = 0;
    int t = 0;
    while ((cum += hist[static_cast<std::size_t>(t)]) < n_top) ++t;
    out.deviation_threshold = t;
    double s2[3] = {0, 0, 0};
    std::int64_t cnt2 = 0;
    for (std::size_t i = 0; i < n; ++i) {
      float f[3];
      rgb(i, f);
      if (!is_mid(f) || !(dev(f) <= static_cast<float>(t))) continue;
      ++cnt2;
      for (int k = 0; k < 3; ++k) s2[k] += static_cast<double>(f[k]);
    }
    out.selected_pixels = cnt2;
    if (cnt2 == 0) return out;
    out.plan = 2;
    for (int k = 0; k < 3; ++k) means[k] = s2[k] / static_cast<double>(cnt2);
  }
  const double avg = ((means[0] + means[1]) + means[2]) / 3.0;
  int* o[3] = {&out.red, &out.green, &out.blue};
  for (int k = 0; k < 3; ++k) *o[k] = static_cast<int>(std::nearbyint((avg - means[k]) / 257.0));
  return out;
}

TEST(NeutralMidtones, UniformZones) {
  const auto g = snap_neutral_midtones_P2(grey(20, 30, 32896).view());
  EXPECT_EQ(offsets(g), (std::array<int, 3>{0, 0, 0}));
  EXPECT_EQ(g.plan, 1);

  const auto c = snap_neutral_midtones_P2(uniform(20, 30, {33000, 32000, 31000}).view());
  EXPECT_EQ(offsets(c), (std::array<int, 3>{-4, 0, 4}));
  EXPECT_EQ(c.plan, 1);
  EXPECT_EQ(c.selected_pixels, 600);
}

// A million pixels: a single-precision running sum of 33000s over a band of 500 rows would
// drift to (-4, 0, 3); exact band sums keep (-4, 0, 4).
TEST(NeutralMidtones, BandSumsAreExactOnLargeZones) {
  const auto big = uniform(1000, 1000, {33000, 32000, 31000});
  EXPECT_EQ(offsets(snap_neutral_midtones_P2(big.view())), (std::array<int, 3>{-4, 0, 4}));
}

TEST(NeutralMidtones, MidtoneAndNeutralBounds) {
  struct Case {
    std::array<std::uint16_t, 3> rgb;
    bool midtone, neutral;
  };
  const std::vector<Case> cases = {
      {{30326, 30326, 30326}, true, true},  {{30325, 30326, 30326}, false, false},
      {{36494, 36494, 36494}, true, true},  {{36495, 36494, 36494}, false, false},
      {{29788, 33000, 36212}, true, true},   // spread 6424
      {{29788, 33000, 36213}, true, false},  // spread 6425
  };
  for (const auto& c : cases) {
    const Zone z = uniform(3, 5, c.rgb);
    // The 16-bit samples and the same levels as floats judge alike.
    Image f = Image::allocate(SampleType::float32, z.height, z.width, z.channels, 3);
    auto* p = static_cast<float*>(f.mutable_data());
    for (std::size_t i = 0; i < z.samples.size(); ++i) p[i] = z.samples[i];
    for (const MidtoneOffsets& m :
         {snap_neutral_midtones_P2(z.view()), snap_neutral_midtones_P2(f)}) {
      EXPECT_EQ(m.midtone_pixels, c.midtone ? 15 : 0) << c.rgb[0] << " " << c.rgb[2];
      EXPECT_EQ(m.neutral_pixels, c.neutral ? 15 : 0) << c.rgb[0] << " " << c.rgb[2];
    }
  }
}

TEST(NeutralMidtones, DegenerateOutcomesGiveZero) {
  // 900 pixels, 9 of them grey midtones (1 %), the rest coloured midtones: plan 1 with too few.
  Zone few(30, 30);
  few.fill({40000, 33000, 26000});
  for (std::size_t i = 0; i < 9; ++i) few.set(i * 97, {33000, 33000, 33000});
  const auto a = snap_neutral_midtones_P2(few.view());
  EXPECT_EQ(offsets(a), (std::array<int, 3>{0, 0, 0}));
  EXPECT_EQ(a.plan, 0);
  EXPECT_EQ(a.neutral_pixels, 9);
  EXPECT_EQ(a.midtone_pixels, 900);

  // No grey midtones and only 9 midtone pixels.
  Zone dark(30, 30);
  for (std::size_t i = 0; i < 9; ++i) dark.set(i, {40000, 33000, 26000});
  EXPECT_EQ(snap_neutral_midtones_P2(dark.view()).plan, 0);

  // 20 midtone pixels in 3000, all with deviations strictly between 0 and 1: plan 2 keeps the
  // deviations up to 0 and so selects nothing.
  Zone tiny(50, 60);
  for (std::size_t i = 0; i < 20; ++i) tiny.set(i * 149, {33000, 33000, 33001});
  const auto c = snap_neutral_midtones_P2(tiny.view());
  EXPECT_EQ(c.deviation_threshold, 0);
  EXPECT_EQ(c.selected_pixels, 0);
  EXPECT_EQ(c.plan, 0);
  EXPECT_EQ(offsets(c), (std::array<int, 3>{0, 0, 0}));
}

TEST(NeutralMidtones, PlanTwoUsesTheLeastColouredMidtones) {
  // 1000 coloured midtone pixels, none grey: 600 with a mild cast of 3300..3899 levels each
  // way, 400 strongly coloured. Plan 2 keeps the deviations up to the bin that reaches 60 %, but
  // of that bin only a deviation exactly on it, so fewer than 600 pixels.
  Zone z(20, 50);
  for (std::size_t i = 0; i < 1000; ++i) {
    const auto d = static_cast<std::uint16_t>(i < 600 ? 3300 + i : 12000);
    z.set(i, {static_cast<std::uint16_t>(33000 + d), 33000, static_cast<std::uint16_t>(33000 - d)});
  }
  const auto m = snap_neutral_midtones_P2(z.view());
  EXPECT_EQ(m.plan, 2);
  EXPECT_EQ(m.neutral_pixels, 0);
  EXPECT_EQ(m.deviation_threshold, static_cast<int>(3899 * std::sqrt(2.0 / 3.0)));
  EXPECT_GT(m.selected_pixels, 590);
  EXPECT_LT(m.selected_pixels, 600);
  EXPECT_EQ(m.green, 0);
  EXPECT_EQ(m.red, -m.blue);
  EXPECT_EQ(m.red, -14);  // a mean cast of about 3595 levels: 3595 / 257 = 13.99
  EXPECT_EQ(m, reference(z));

  // All of them on one deviation: the threshold bin holds them, none lies on it exactly.
  z.fill({37000, 33000, 29000});
  const auto one_bin = snap_neutral_midtones_P2(z.view());
  EXPECT_EQ(one_bin.deviation_threshold, 3265);
  EXPECT_EQ(one_bin.selected_pixels, 0);
  EXPECT_EQ(one_bin.plan, 0);
}

// Plan 2 compares the single-precision s with the whole-number threshold: of the threshold's
// bin only the pixels exactly on it are kept. Zones drawn from coloured midtones whose s is a
// whole number and ones in the same bins that are not, in counts that put the threshold on
// such a bin and now and then make the running sum meet the target exactly, agree with the
// two passes as written.
TEST(NeutralMidtones, PlanTwoThresholdTiesMatchTwoPasses) {
  using Rgb = std::array<std::uint16_t, 3>;
  std::map<int, std::pair<std::vector<Rgb>, std::vector<Rgb>>> by_bin;  // on the bin, inside it
  for (int d = 3300; d < 4300; ++d) {
    for (int e = -40; e <= 40; ++e) {
      for (int g = 0; g < 3; ++g) {
        const Rgb rgb = {static_cast<std::uint16_t>(33000 + d),
                         static_cast<std::uint16_t>(33000 + e),
                         static_cast<std::uint16_t>(33000 - d - e + g)};
        const float f[3] = {static_cast<float>(rgb[0]), static_cast<float>(rgb[1]),
                            static_cast<float>(rgb[2])};
        const float s = dev(f);
        auto& [on, inside] = by_bin[static_cast<int>(s)];
        (s == std::floor(s) ? on : inside).push_back(rgb);
      }
    }
  }
  std::vector<int> tie_bins;
  for (const auto& [bin, lists] : by_bin) {
    if (!lists.first.empty() && !lists.second.empty()) tie_bins.push_back(bin);
  }
  ASSERT_GE(tie_bins.size(), 12u);

  std::mt19937 rng(11);
  int on_threshold = 0;
  for (int round = 0; round < 60; ++round) {
    // Six tie bins, each with some pixels on the bin and some inside it; black pixels (no
    // midtones) fill the zone, so plan 2 decides.
    std::vector<Rgb> pixels;
    const std::size_t first = rng() % (tie_bins.size() - 6);
    for (std::size_t k = 0; k < 6; ++k) {
      const auto& [on, inside] = by_bin[tie_bins[first + k]];
      for (std::uint32_t i = rng() % 30; i > 0; --i) pixels.push_back(on[rng() % on.size()]);
      for (std::uint32_t i = rng() % 30; i > 0; --i)
        pixels.push_back(inside[rng() % inside.size()]);
    }
    // Strongly coloured midtones; in every third round just enough that the tie bins make
    // exactly the 60 % target.
    const std::size_t low = pixels.size();
    const std::size_t far = round % 3 == 0 ? (low * 2 + 2) / 3 : rng() % 100;
    for (std::size_t i = 0; i < far; ++i) pixels.push_back({45000, 33000, 21000});
    Zone z(40, 50);
    std::shuffle(pixels.begin(), pixels.end(), rng);
    for (std::size_t i = 0; i < pixels.size(); ++i) z.set(i * 7 % 2000, pixels[i]);

    const auto want = reference(z);
    if (want.plan == 2) {
      const auto& [on, inside] = by_bin[want.deviation_threshold];
      if (!on.empty() && !inside.empty()) ++on_threshold;
    }
    EXPECT_EQ(snap_neutral_midtones_P2(z.view()), want) << round;
    Image f = Image::allocate(SampleType::float32, z.height, z.width, z.channels, 3);
    auto* p = static_cast<float*>(f.mutable_data());
    for (std::size_t i = 0; i < z.samples.size(); ++i) p[i] = z.samples[i];
    EXPECT_EQ(snap_neutral_midtones_P2(f), want) << round;
  }
  EXPECT_GT(on_threshold, 30);
}

TEST(NeutralMidtones, HalfLevelsRoundToEven) {
  Zone z(10, 10);
  for (std::size_t i = 0; i < 100; ++i) {
    // Means 32614.5, 33000 and 33385.5: offsets +1.5 and -1.5 levels.
    z.set(i, i % 2 ? std::array<std::uint16_t, 3>{32614, 33000, 33385}
                   : std::array<std::uint16_t, 3>{32615, 33000, 33386});
  }
  EXPECT_EQ(offsets(snap_neutral_midtones_P2(z.view())), (std::array<int, 3>{2, 0, -2}));
  for (std::size_t i = 0; i < 100; ++i) {
    // Means 32871.5 and 33128.5: +0.5 and -0.5 levels.
    z.set(i, i % 2 ? std::array<std::uint16_t, 3>{32871, 33000, 33128}
                   : std::array<std::uint16_t, 3>{32872, 33000, 33129});
  }
  EXPECT_EQ(offsets(snap_neutral_midtones_P2(z.view())), (std::array<int, 3>{0, 0, 0}));
}

// Random zones crowded around the thresholds: the fast path, the single-precision path of
// other sample types and the analysis as written agree exactly.
TEST(NeutralMidtones, MatchesTheWrittenAnalysis) {
  std::mt19937 rng(5);
  int plans[3] = {0, 0, 0};
  for (int round = 0; round < 40; ++round) {
    Zone z(23, 41, round % 3 == 0 ? 4 : 3);
    std::normal_distribution<double> level(33400, 1500 + 150 * round);
    std::normal_distribution<double> cast(0, 800 + 400 * (round % 7));
    // Odd rounds: a strong red-blue cast leaves (almost) no grey pixel, so plan 2 decides; a
    // few exactly grey pixels (deviation 0) and ones a level off grey sit in the lowest bins.
    const double shift = round % 2 ? 5000 + 300 * (round % 5) : 0;
    for (std::size_t i = 0; i < z.height * z.width; ++i) {
      const double base = level(rng);
      std::array<std::uint16_t, 3> rgb{};
      for (std::size_t k = 0; k < 3; ++k) {
        const double off = k == 0 ? shift : k == 2 ? -shift : 0;
        rgb[k] = static_cast<std::uint16_t>(std::clamp(base + off + cast(rng), 0.0, 65535.0));
      }
      if (shift && i % 211 == 0) rgb = {33000, 33000, static_cast<std::uint16_t>(33000 + i % 2)};
      z.set(i, rgb);
      if (z.channels == 4) z.px(i)[3] = static_cast<std::uint16_t>(rng());
    }
    const auto want = reference(z);
    ++plans[want.plan];
    EXPECT_EQ(snap_neutral_midtones_P2(z.view()), want) << round;

    Image f = Image::allocate(SampleType::float32, z.height, z.width, z.channels, 3);
    auto* p = static_cast<float*>(f.mutable_data());
    for (std::size_t i = 0; i < z.samples.size(); ++i) p[i] = z.samples[i];
    EXPECT_EQ(snap_neutral_midtones_P2(f), want) << round;
  }
  EXPECT_GT(plans[1], 5);
  EXPECT_GE(plans[2], 5);
}

TEST(NeutralMidtones, InputChecksAndRegion) {
  EXPECT_THROW(snap_neutral_midtones_P2(Zone(0, 10).view()), std::invalid_argument);
  EXPECT_THROW(snap_neutral_midtones_P2(Zone(10, 0).view()), std::invalid_argument);
  EXPECT_THROW(snap_neutral_midtones_P2(ImageView16{nullptr, 4, 4, 2, 0}), std::invalid_argument);
  try {
    snap_neutral_midtones_P2(Zone(2, 2, 2).view());
    ADD_FAILURE() << "two channels accepted";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(
        e.what(),
        "the neutral-midtone analysis needs red, green and blue channels; the array has 2");
  }
  EXPECT_THROW(snap_neutral_midtones_P2(Image::allocate(SampleType::uint16, 4, 4, 1, 2)),
               std::invalid_argument);

  Zone z(10, 10);
  z.fill({33000, 32000, 31000});
  for (std::size_t i = 0; i < 50; ++i) z.set(i, {32896, 32896, 32896});
  EXPECT_EQ(offsets(snap_neutral_midtones_P2(z.view(), Region{0, 5, 10, 5})),
            (std::array<int, 3>{-4, 0, 4}));
  EXPECT_EQ(offsets(snap_neutral_midtones_P2(z.view(), Region{0, 0, 10, 5})),
            (std::array<int, 3>{0, 0, 0}));
  EXPECT_THROW(snap_neutral_midtones_P2(z.view(), Region{0, 0, 10, 0}), std::invalid_argument);
  EXPECT_THROW(snap_neutral_midtones_P2(z.view(), Region{0, 6, 10, 5}), std::invalid_argument);
}

}  // namespace
}  // namespace vireola::tone
