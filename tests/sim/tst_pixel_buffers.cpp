// Pixel and mask buffers: a new one holds zeros whatever memory was used and given back
// before it, small or large, on any thread, and one made with a level holds that level.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <thread>
#include <vector>

#include "sim/model/adjustment.h"
#include "sim/model/pixel_buffer.h"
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

bool all_zero(const PixelVector& v) {
  return std::all_of(v.begin(), v.end(), [](auto s) { return s == 0; });
}

// Memory of one size given back serves a buffer of another: what the first left there, in the
// second's part or beyond it, must not show in the second nor in a later one of the first size.
TEST(SimPixelBuffers, BuffersOfOtherSizesInMemoryGivenBackHoldZeros) {
  constexpr std::size_t IMAGE = 2000 * 1500 * 3, MASK = 2000 * 1500;  // 18 MB and 6 MB
  struct Case {
    const char* name;
    std::size_t first, second;  // samples
  } cases[] = {
      {"a mask where an image was", IMAGE, MASK},
      {"a smaller image where an image was", IMAGE, IMAGE * 3 / 4},
      {"an image where a mask was", MASK, IMAGE},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (int round = 0; round < 2; ++round) {
      {
        PixelVector first(c.first);
        std::fill(first.begin(), first.end(), std::uint16_t(0xBEEF));
      }
      {
        PixelVector second(c.second);
        ASSERT_EQ(second.size(), c.second);
        EXPECT_TRUE(all_zero(second));
        std::fill(second.begin(), second.end(), std::uint16_t(0x1234));
      }
      const PixelVector again(c.first);
      EXPECT_TRUE(all_zero(again));
    }
  }
}

// The window and the editor make and give back buffers at the same time.
TEST(SimPixelBuffers, BuffersMadeOnSeveralThreadsAtOnceHoldZeros) {
  constexpr int THREADS = 4, ROUNDS = 6;
  std::vector<int> dirty(THREADS, 0);
  {
    std::vector<std::jthread> threads;
    for (int t = 0; t < THREADS; ++t) {
      threads.emplace_back([t, &dirty] {
        for (int round = 0; round < ROUNDS; ++round) {
          // Sizes that differ between threads and rounds, so blocks move between sizes.
          PixelVector v(std::size_t(1000 + 500 * ((t + round) % 3)) * 3000);
          if (!all_zero(v)) ++dirty[std::size_t(t)];
          std::fill(v.begin(), v.end(), std::uint16_t(0xBEEF));
        }
      });
    }
  }
  for (int t = 0; t < THREADS; ++t) EXPECT_EQ(dirty[std::size_t(t)], 0) << "thread " << t;
}

}  // namespace
}  // namespace vireola::sim
