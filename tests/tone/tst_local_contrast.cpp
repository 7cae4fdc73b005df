// Peak search and the local-contrast curve.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <stdexcept>
#include <vector>

#include "tone/local_contrast.h"
#include "tone/peaks.h"
#include "tone/zone.h"

namespace vireola::tone {
namespace {

using testing::grey;
using testing::Zone;
using Idx = std::vector<std::size_t>;

CurvePoints pts(std::initializer_list<std::pair<int, int>> list) {
  CurvePoints out;
  for (auto [x, y] : list) out.push_back({x, y});
  return out;
}

// A plateau counts as one peak, placed at its middle and rounded down: in {0, 2, 2, 1, 3, 3, 3, 3,
// 0} the runs 1..2 and 4..7 give (1 + 2) / 2 = 1 and (4 + 7) / 2 = 5. A run that touches either
// end of the signal has no lower neighbour there and gives nothing, so {0, 1, 1}, {5} and the
// leading 3 of {3, 2, 1, 2, 1} yield no peak.
TEST(Peaks, LocalMaximaAndPlateaus) {
  struct Case {
    std::vector<double> x;
    Idx peaks;
  };
  const std::vector<Case> cases = {
      {{0, 1, 1, 1, 0}, {2}},
      {{0, 1, 1, 0}, {1}},
      {{0, 1, 1}, {}},
      {{1, 0, 0}, {}},
      {{0, 1, 1, 2, 0}, {3}},
      {{0, 2, 2, 1, 3, 3, 3, 3, 0}, {1, 5}},
      {{3, 2, 1, 2, 1}, {3}},
      {{}, {}},
      {{5}, {}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(local_maxima(c.x), c.peaks) << ::testing::PrintToString(c.x);
}

TEST(Peaks, DistanceKeepsTheHigherAndOnTiesTheLaterPeak) {
  // The peaks are 1, 3, 7 and 9, with heights 5, 4, 3 and 3. At distance 3 the peak at 1 removes
  // the one at 3, and the tie between 7 and 9 goes to 9.
  const std::vector<double> x = {0, 5, 0, 4, 0, 0, 0, 3, 0, 3, 0};
  EXPECT_EQ(select_by_distance(x, local_maxima(x), 3), (Idx{1, 9}));
  // The neighbouring pairs 1, 3 and 7, 9 are exactly 2 apart, so a gap equal to the distance is
  // allowed and all four stay.
  EXPECT_EQ(select_by_distance(x, local_maxima(x), 2), (Idx{1, 3, 7, 9}));
  EXPECT_EQ(select_by_distance(x, local_maxima(x), 20), (Idx{1}));
}

TEST(Peaks, ProminenceBasesAndWidths) {
  const std::vector<double> x = {0, 2, 1, 3, 0};
  // From the peak at 1 the walk to the right stops before the higher 3, so its minimum is 1 at
  // index 2. The higher of the two bases counts: 2 - max(0, 1) = 1. The peak at 3 reaches both
  // ends and gets 3 - 0 = 3.
  const auto prom = peak_prominences(x, {1, 3});
  EXPECT_EQ(prom.prominences, (std::vector<double>{1, 3}));
  EXPECT_EQ(prom.left_bases, (Idx{0, 0}));
  EXPECT_EQ(prom.right_bases, (Idx{2, 4}));
  // The base is where the minimum is first met walking outwards.
  const auto flat = peak_prominences(std::vector<double>{1, 0, 0, 4, 0, 0, 2}, {3});
  EXPECT_EQ(flat.left_bases, Idx{2});
  EXPECT_EQ(flat.right_bases, Idx{4});

  const std::vector<double> tri = {0, 1, 2, 3, 2, 1, 0};
  // The width is measured at the peak height less half the prominence, 3 - 0.5 x 3 = 1.5. The
  // signal crosses that height halfway between samples 1 and 2 and between 4 and 5, hence 1.5 and
  // 4.5 by linear interpolation.
  const auto w = peak_widths(tri, {3}, 0.5, peak_prominences(tri, {3}));
  EXPECT_EQ(w.left_ips[0], 1.5);
  EXPECT_EQ(w.right_ips[0], 4.5);
  EXPECT_EQ(w.widths[0], 3.0);
  EXPECT_EQ(w.width_heights[0], 1.5);

  // Distance 1 removes nothing here; the least prominence of 1.5 drops the peak at 1, whose
  // prominence is 1, and keeps the one at 3.
  const auto found = find_peaks(x, 1, 1.5);
  EXPECT_EQ(found.indices, Idx{3});
  EXPECT_EQ(found.prominence.prominences, std::vector<double>{3});
}

// Random signals of few levels, so that plateaus and ties abound, against the rules as stated:
// the candidates are the middles of the maximal runs with a lower neighbour on each side; the
// distance rule leaves candidates 45 or more apart and removes each other one because of a kept
// one at least as high; the bases are the minima nearest to the peak on the stretches that stay
// at or below it.
TEST(Peaks, RandomSignalsWithPlateausAndTies) {
  std::mt19937 rng(23);
  for (int round = 0; round < 300; ++round) {
    std::vector<double> x(256);
    // Only 2 to 5 distinct values, depending on the round, over 256 samples make equal neighbours
    // frequent.
    for (auto& v : x) v = static_cast<double>(rng() % (2 + round % 4));

    Idx runs;
    for (std::size_t a = 1; a < x.size(); ++a) {
      // A run must start with a strict rise, so later samples of a plateau are skipped and each
      // run is examined once, from its first sample.
      if (!(x[a - 1] < x[a])) continue;
      std::size_t b = a;
      while (b + 1 < x.size() && x[b + 1] == x[a]) ++b;
      if (b + 1 < x.size() && x[b + 1] < x[b]) runs.push_back((a + b) / 2);
    }
    const Idx candidates = local_maxima(x);
    // The checks below build on the candidates, so a mismatch ends the test here instead of
    // causing a string of follow-up failures.
    ASSERT_EQ(candidates, runs) << round;

    const Idx kept = select_by_distance(x, candidates, 45);
    for (std::size_t k = 1; k < kept.size(); ++k) EXPECT_GE(kept[k] - kept[k - 1], 45u);
    for (const std::size_t c : candidates) {
      if (std::find(kept.begin(), kept.end(), c) != kept.end()) continue;
      // The indices are unsigned, so the smaller is subtracted from the larger; c - k with k above
      // c would wrap to a huge distance.
      EXPECT_TRUE(
          std::any_of(kept.begin(), kept.end(),
                      [&](std::size_t k) { return (k > c ? k - c : c - k) < 45 && x[k] >= x[c]; }))
          << round << " candidate " << c;
    }

    const auto prom = peak_prominences(x, kept);
    for (std::size_t k = 0; k < kept.size(); ++k) {
      const std::size_t p = kept[k];
      // The stretch goes on over samples equal to the peak and ends only before a strictly higher
      // one or at the end of the signal.
      std::size_t lo = p, hi = p;
      while (lo > 0 && x[lo - 1] <= x[p]) --lo;
      while (hi + 1 < x.size() && x[hi + 1] <= x[p]) ++hi;
      // min_element returns the first of equal minima, so the left side is searched backwards from
      // the peak to find the nearest one. With 256 samples and p = 10, rbegin() + 245 points at
      // x[10], and rend() - lo is the end just past x[lo].
      const auto left = std::min_element(x.rbegin() + static_cast<std::ptrdiff_t>(x.size() - 1 - p),
                                         x.rend() - static_cast<std::ptrdiff_t>(lo));
      const auto right = std::min_element(x.begin() + static_cast<std::ptrdiff_t>(p),
                                          x.begin() + static_cast<std::ptrdiff_t>(hi + 1));
      // For a reverse iterator at index i, rend() - left is i + 1, hence the 1 taken off.
      EXPECT_EQ(prom.left_bases[k], static_cast<std::size_t>(x.rend() - left - 1)) << round;
      EXPECT_EQ(prom.right_bases[k], static_cast<std::size_t>(right - x.begin())) << round;
      EXPECT_EQ(prom.prominences[k], x[p] - std::max(*left, *right)) << round;
    }
  }
}

// The bins are 255 / 256 wide, slightly less than one level, yet level k stays in bin k: the upper
// edge (k + 1) x 255 / 256 exceeds k by (255 - k) / 256. At k = 255 that margin is zero, and only
// the closed last bin holds the value.
TEST(LuminanceHistogram, GreyLevelKFallsInBinK) {
  Zone z(1, 256);
  for (std::size_t k = 0; k < 256; ++k) {
    const auto v = static_cast<std::uint16_t>(257 * k);
    z.set(k, {v, v, v});
  }
  const auto hist = detail::luminance_histogram(z.view());
  for (std::size_t k = 0; k < 256; ++k) EXPECT_EQ(hist[k], 1) << k;
}

// numpy.histogram(lum, bins=256, range=(0, 255)) restated: the bin whose edges, i x 255 / 256,
// enclose the value, the last bin closed.
TEST(LuminanceHistogram, MatchesTheWrittenBinning) {
  std::vector<float> edges(257);
  for (std::size_t i = 0; i <= 256; ++i) edges[i] = static_cast<float>(i * 255.0 / 256.0);
  std::mt19937 rng(3);
  // Every grey level, two ramps across the channels, then random pixels.
  Zone z(4 * 256, 256);
  LuminanceHistogram want{};
  for (std::size_t i = 0; i < z.height * z.width; ++i) {
    std::array<std::uint16_t, 3> rgb{};
    const auto v16 = static_cast<std::uint16_t>(i & 0xffff);
    if (i < 65536) {
      rgb = {v16, v16, v16};
    } else if (i < 2 * 65536) {
      rgb = {v16, static_cast<std::uint16_t>(65535 - v16), static_cast<std::uint16_t>(v16 / 2)};
    } else if (i < 3 * 65536) {
      rgb = {static_cast<std::uint16_t>(v16 / 3), v16, static_cast<std::uint16_t>(v16 ^ 0x5555)};
    } else {
      // About a quarter of the random samples are forced to 0 or 65535, so that the ends of the
      // range are met often.
      for (auto& v : rgb) {
        const auto pick = rng() % 8;
        v = static_cast<std::uint16_t>(pick == 0 ? 0 : pick == 1 ? 65535 : rng());
      }
    }
    z.set(i, rgb);
    // Single-precision sums depend on their order, and a last-bit difference can move a value
    // across a bin edge, so the grouping must stay as written.
    const float lum = ((0.299f * static_cast<float>(rgb[0]) + 0.587f * static_cast<float>(rgb[1])) +
                       0.114f * static_cast<float>(rgb[2])) /
                      257.0f;
    // numpy.histogram does not count values outside its range, so they are left out here instead
    // of being clamped into an end bin.
    if (lum < 0.0f || lum > 255.0f) continue;
    // upper_bound finds the first edge above lum, and the bin starts one edge earlier: lum 0 gives
    // 1 - 1 = 0. For lum 255 no edge is above, which gives 257 - 1 = 256, and the min below brings
    // it back to the last bin.
    const auto k = static_cast<std::size_t>(std::upper_bound(edges.begin(), edges.end(), lum) -
                                            edges.begin()) -
                   1;
    ++want[std::min<std::size_t>(k, 255)];
  }
  EXPECT_EQ(detail::luminance_histogram(z.view()), want);
  // Other sample types take the plain path; it must bin alike.
  Image f = Image::allocate(SampleType::float32, z.height, z.width, 3, 3);
  auto* p = static_cast<float*>(f.mutable_data());
  // A float holds each 16-bit value exactly, so both inputs carry the same levels and a difference
  // in the curves can only come from the processing.
  for (std::size_t i = 0; i < z.samples.size(); ++i) p[i] = z.samples[i];
  EXPECT_EQ(local_contrast_points(f), local_contrast_points(z.view()));
}

TEST(LocalContrast, IdentityWithoutPeak) {
  EXPECT_EQ(local_contrast_points(Zone(0, 40).view()), identity_curve());
  EXPECT_EQ(local_contrast_points(Zone(40, 0).view()), identity_curve());
  // These levels border on the ones that do produce a bump: WorkedExamples expects one at 5 and at
  // 249, while 4 and 251 must still give the identity.
  for (int level : {0, 1, 2, 3, 4, 251, 252, 253, 254, 255}) {
    EXPECT_EQ(local_contrast_points(grey(4, 5, static_cast<std::uint16_t>(257 * level)).view()),
              identity_curve())
        << level;
  }
}

TEST(LocalContrast, WorkedExamples) {
  struct Case {
    int level;
    CurvePoints want;
  };
  // In each case the peak level is lifted by 14: 100 to 114, 150 to 164, 5 to 19. For 249 the sum
  // 263 is cut to 255. Around the peak the points lie at fixed distances, such as 15 below (85 to
  // 91, up 6) and 30 on either side (70 to 68, down 2); near an end of the range those that do not
  // fit are missing or moved.
  const std::vector<Case> cases = {
      {100, pts({{0, 0},
                 {70, 68},
                 {85, 91},
                 {92, 102},
                 {96, 108},
                 {98, 111},
                 {99, 112},
                 {100, 114},
                 {101, 114},
                 {103, 115},
                 {107, 117},
                 {115, 121},
                 {130, 128},
                 {240, 240},
                 {247, 247},
                 {255, 255}})},
      {150, pts({{0, 0},
                 {5, 5},
                 {10, 10},
                 {120, 118},
                 {135, 141},
                 {142, 152},
                 {146, 158},
                 {148, 161},
                 {149, 162},
                 {150, 164},
                 {151, 164},
                 {153, 165},
                 {157, 167},
                 {165, 171},
                 {180, 178},
                 {255, 255}})},
      {5, pts({{0, 0},
               {1, 0},
               {2, 5},
               {3, 10},
               {5, 19},
               {6, 19},
               {8, 20},
               {12, 22},
               {20, 26},
               {35, 33},
               {145, 145},
               {200, 200},
               {255, 255}})},
      {249, pts({{0, 0},
                 {54, 54},
                 {109, 109},
                 {219, 217},
                 {249, 255},
                 {251, 255},
                 {252, 255},
                 {253, 255},
                 {254, 255},
                 {255, 255}})},
  };
  for (const auto& c : cases) {
    const auto zone = grey(6, 7, static_cast<std::uint16_t>(257 * c.level));
    EXPECT_EQ(local_contrast_points(zone.view()), c.want) << "level " << c.level;
  }
}

// The level with 1000 pixels gets the full lift, 60 + 14 = 74. The one with 500, half as strong,
// gets 180 + 6 + 8 x 0.5 = 190, and its bump has only the peak and the two feet 30 levels away.
TEST(LocalContrast, TwoLevelZone) {
  Zone z(1, 1500);
  for (std::size_t i = 0; i < 1500; ++i) {
    const auto v = static_cast<std::uint16_t>(257 * (i < 1000 ? 60 : 180));
    z.set(i, {v, v, v});
  }
  EXPECT_EQ(local_contrast_points(z.view()), pts({{0, 0},
                                                  {30, 28},
                                                  {45, 51},
                                                  {52, 62},
                                                  {56, 68},
                                                  {58, 71},
                                                  {60, 74},
                                                  {61, 74},
                                                  {63, 75},
                                                  {67, 77},
                                                  {75, 81},
                                                  {90, 88},
                                                  {150, 148},
                                                  {180, 190},
                                                  {210, 208},
                                                  {255, 255}}));
}

TEST(LocalContrast, PeakChoice) {
  // Input levels of the peak bumps: the points whose output lies above the diagonal.
  auto lifted = [](const CurvePoints& c) {
    std::vector<int> xs;
    for (const auto& p : c) {
      // The margin of 5 leaves out identity points and the lowered feet of a bump, yet flank
      // points such as 85 to 91 still count. The tests therefore ask for the exact peak level.
      if (p.y > p.x + 5) xs.push_back(p.x);
    }
    return xs;
  };
  auto contains = [](const std::vector<int>& v, int x) {
    return std::find(v.begin(), v.end(), x) != v.end();
  };
  LuminanceHistogram h{};
  // A second peak below 4 % of the highest smoothed value gives no bump.
  h[100] = 1000;
  // 39 of 1000 is 3.9 % and the 45 below is 4.5 %, so the two values lie on either side of the
  // limit.
  h[200] = 39;
  EXPECT_FALSE(contains(lifted(detail::local_contrast_from_histogram(h)), 200));
  h[200] = 45;
  EXPECT_TRUE(contains(lifted(detail::local_contrast_from_histogram(h)), 200));
  // Of two peaks closer than 45 bins only the higher one counts.
  h = {};
  // The bins 100 and 140 are 40 apart, and 900 is far above the 4 % limit, so only the distance
  // rule can drop the second peak.
  h[100] = 1000;
  h[140] = 900;
  const auto close = lifted(detail::local_contrast_from_histogram(h));
  EXPECT_TRUE(contains(close, 100));
  EXPECT_FALSE(contains(close, 140));
  // Three peaks: the two most prominent; the amplitude follows the first one's prominence.
  h = {};
  // The gaps of 70 and 80 bins satisfy the distance rule, and 300 is well above 4 % of 1000, so
  // the peak at 50 is lost only because two others are more prominent.
  h[50] = 300;
  h[120] = 1000;
  h[200] = 500;
  const auto three = detail::local_contrast_from_histogram(h);
  const auto bumps = lifted(three);
  EXPECT_TRUE(contains(bumps, 120));
  EXPECT_TRUE(contains(bumps, 200));
  EXPECT_FALSE(contains(bumps, 50));
  // The comparisons inside run only if the curve has a point at that level; the two contains
  // checks above report it when one is absent.
  for (const auto& p : three) {
    if (p.x == 120) EXPECT_EQ(p.y, 134);  // 120 + 14
    if (p.x == 200) EXPECT_EQ(p.y, 210);  // 200 + 6 + 8 x 0.5
  }
}

TEST(LocalContrast, ResultShapeOnRandomZones) {
  std::mt19937 rng(99);
  for (int round = 0; round < 40; ++round) {
    Zone z(30, 40);
    // The two means move towards each other and cross between rounds 16 and 17, so the zones range
    // from two separate humps to overlapping ones.
    std::normal_distribution<double> a(20000 + 1000 * round, 3000 + 200 * round);
    std::normal_distribution<double> b(45000 - 500 * round, 2500);
    for (std::size_t i = 0; i < 1200; ++i) {
      // Converting a double outside the range of uint16_t is undefined, so the tails of the
      // distributions are clamped first.
      const double v = std::clamp((i % 3 ? a : b)(rng), 0.0, 65535.0);
      const auto s = static_cast<std::uint16_t>(v);
      // Green is at most 32767 + 10000 = 42767 and cannot overflow.
      z.set(i, {s, static_cast<std::uint16_t>(s / 2 + 10000), s});
    }
    const auto c = local_contrast_points(z.view());
    // An assertion that ends the test, since front() and back() below must not be called on an
    // empty vector.
    ASSERT_GE(c.size(), 2u);
    ASSERT_LE(c.size(), MAX_PTS);
    EXPECT_EQ(c.front(), (CurvePoint{0, 0}));
    EXPECT_EQ(c.back(), (CurvePoint{255, 255}));
    for (std::size_t i = 1; i < c.size(); ++i) {
      EXPECT_LT(c[i - 1].x, c[i].x);
      // Outputs may repeat while inputs may not: cut at 255, a bump near white yields several
      // points of equal height.
      EXPECT_LE(c[i - 1].y, c[i].y);
    }
  }
}

TEST(LocalContrast, InputChecksRegionAndExtraChannels) {
  // The channel count is checked even for a view without pixels, whereas an empty three-channel
  // zone gives the identity curve.
  EXPECT_THROW(local_contrast_points(ImageView16{nullptr, 0, 0, 2, 0}), std::invalid_argument);
  Zone rgba(10, 10, 4);
  Zone rgb(10, 10, 3);
  for (std::size_t i = 0; i < 100; ++i) {
    const auto v = static_cast<std::uint16_t>(257 * (i < 50 ? 100 : 150));
    rgba.set(i, {v, v, v});
    // The fourth channel varies from pixel to pixel, up to 99 x 600 = 59400, so the curves would
    // be likely to differ if it entered the luminance.
    rgba.px(i)[3] = static_cast<std::uint16_t>(i * 600);
    rgb.set(i, {v, v, v});
  }
  EXPECT_EQ(local_contrast_points(rgba.view()), local_contrast_points(rgb.view()));
  // The lower half alone is the level-150 zone.
  EXPECT_EQ(local_contrast_points(rgb.view(), Region{0, 5, 10, 5}),
            local_contrast_points(grey(2, 2, 257 * 150).view()));
  // Columns 5 to 10 would be needed, but the last one is 9: a region that sticks out is refused,
  // not trimmed.
  EXPECT_THROW(local_contrast_points(rgb.view(), Region{5, 0, 6, 1}), std::invalid_argument);
}

TEST(LocalContrast, AnySampleTypeThroughImage) {
  Image img = Image::allocate(SampleType::float32, 4, 5, 3, 3);
  auto* f = static_cast<float*>(img.mutable_data());
  // Float samples use the same 0 to 65535 scale as 16-bit ones: 25700 is 257 x 100, the level-100
  // zone. The 60 samples are 4 x 5 pixels of three channels.
  for (std::size_t i = 0; i < 60; ++i) f[i] = 25700.0f;
  EXPECT_EQ(local_contrast_points(img), local_contrast_points(grey(4, 5, 25700).view()));
  const Image flat = Image::allocate(SampleType::uint16, 4, 5, 1, 2);
  EXPECT_THROW(local_contrast_points(flat), std::invalid_argument);
}

}  // namespace
}  // namespace vireola::tone
