// The colour measures against published figures: CIEDE2000 pairs from Sharma, Wu and Dalal's
// test data, and CIELAB of sRGB levels.
#include <gtest/gtest.h>

#include "support/colour_metrics.h"

namespace vireola::testing {
namespace {

TEST(ColourMetrics, DeltaE2000MatchesThePublishedPairs) {
  const struct {
    Lab a, b;
    double de;
  } pairs[] = {
      {{50.0, 2.6772, -79.7751}, {50.0, 0.0, -82.7485}, 2.0425},
      {{50.0, 3.1571, -77.2803}, {50.0, 0.0, -82.7485}, 2.8615},
      {{50.0, -1.3802, -84.2814}, {50.0, 0.0, -82.7485}, 1.0000},
      {{50.0, 2.5, 0.0}, {73.0, 25.0, -18.0}, 27.1492},
      {{50.0, 2.5, 0.0}, {61.0, -5.0, 29.0}, 22.8977},
      {{50.0, 2.5, 0.0}, {56.0, -27.0, -3.0}, 31.9030},
      {{50.0, 2.5, 0.0}, {58.0, 24.0, 15.0}, 19.4535},
      {{84.25, 5.74, 96.0}, {84.46, 8.88, 96.49}, 1.6743},
      {{84.25, 5.74, 96.0}, {84.52, 5.75, 93.09}, 0.5887},
  };
  for (const auto& p : pairs) {
    EXPECT_NEAR(delta_e2000(p.a, p.b), p.de, 5e-5) << p.de;
    EXPECT_NEAR(delta_e2000(p.b, p.a), p.de, 5e-5) << p.de << " reversed";
  }
  EXPECT_EQ(delta_e2000({40, 10, -10}, {40, 10, -10}), 0.0);
}

TEST(ColourMetrics, LabOfSrgbLevels) {
  const struct {
    std::array<double, 3> rgb;
    Lab lab;
  } cases[] = {
      {{1, 1, 1}, {100, 0, 0}},
      {{0, 0, 0}, {0, 0, 0}},
      {{0.5, 0.5, 0.5}, {53.39, 0, 0}},
      {{1, 0, 0}, {53.24, 80.09, 67.20}},
      {{0, 0, 1}, {32.30, 79.19, -107.86}},
  };
  for (const auto& c : cases) {
    const Lab got = lab_of_srgb(c.rgb);
    for (std::size_t k = 0; k < 3; ++k) EXPECT_NEAR(got[k], c.lab[k], 0.02) << c.rgb[0] << k;
  }
  EXPECT_NEAR(chroma({50, 3, -4}), 5.0, 1e-12);
  EXPECT_NEAR(srgb_decode(srgb_encode(0.18)), 0.18, 1e-12);
}

}  // namespace
}  // namespace vireola::testing
