// The editor's parallel loop: every index of [0, count) is handed out exactly once, for counts
// large enough that a piece is longer than the grain, and for counts no piece divides.
#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <memory>
#include <vector>

#include "sim/model/parallel.h"

namespace vireola::sim {
namespace {

TEST(SimParallelFor, VisitsEveryIndexExactlyOnce) {
  constexpr std::size_t grain = 16;
  for (const std::size_t count :
       {64 * grain, 64 * grain + 7, 5 * grain + 3, grain - 1, std::size_t(1)}) {
    SCOPED_TRACE(count);
    const auto visits = std::make_unique<std::atomic<int>[]>(count);
    parallel_for(
        count,
        [&](std::size_t begin, std::size_t end) {
          ASSERT_LT(begin, end);
          ASSERT_LE(end, count);
          for (std::size_t i = begin; i < end; ++i) visits[i].fetch_add(1);
        },
        grain);
    std::vector<std::size_t> wrong;
    for (std::size_t i = 0; i < count; ++i) {
      if (visits[i].load() != 1) wrong.push_back(i);
    }
    EXPECT_TRUE(wrong.empty()) << wrong.size() << " indices not visited once, the first "
                               << wrong.front() << " " << visits[wrong.front()].load() << " times";
  }
}

}  // namespace
}  // namespace vireola::sim
