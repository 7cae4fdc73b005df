// Pixel and mask buffers: a new one holds zeros whatever memory was used and given back
// before it, small or large, and one made with a level holds that level.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>

#include "sim/model/adjustment.h"
#include "sim/model/raster.h"

namespace vireola::sim {
namespace {

TEST(SimPixelBuffers, NewBuffersHoldZerosAfterOthersAreGivenBack) {
  struct Case {
    int width, height;
  } cases[] = {{3, 2}, {300, 200}, {1500, 1000}};  // below and above the mapped block size
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.width << " x " << c.height);
    for (int round = 0; round < 3; ++round) {
      Raster r(c.width, c.height);
      Mask m(c.width, c.height, 0);
      ASSERT_EQ(r.samples.size(), std::size_t(c.width) * std::size_t(c.height) * 3);
      EXPECT_TRUE(std::all_of(r.samples.begin(), r.samples.end(), [](auto v) { return v == 0; }));
      EXPECT_TRUE(std::all_of(m.values.begin(), m.values.end(), [](auto v) { return v == 0; }));
      std::fill(r.samples.begin(), r.samples.end(), std::uint16_t(0xBEEF));
      std::fill(m.values.begin(), m.values.end(), std::uint16_t(0xBEEF));
    }
    const Mask white(c.width, c.height, 65535);
    EXPECT_TRUE(
        std::all_of(white.values.begin(), white.values.end(), [](auto v) { return v == 65535; }));
    // Growing a buffer keeps what it held and adds zeros.
    Raster grown(c.width, c.height);
    grown.samples.front() = 7;
    grown.samples.resize(grown.samples.size() * 2);
    EXPECT_EQ(grown.samples.front(), 7);
    EXPECT_TRUE(std::all_of(grown.samples.begin() + std::ptrdiff_t(grown.samples.size() / 2),
                            grown.samples.end(), [](auto v) { return v == 0; }));
  }
}

}  // namespace
}  // namespace vireola::sim
