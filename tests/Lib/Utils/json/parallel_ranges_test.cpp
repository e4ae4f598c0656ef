// Work split into ranges done by several threads.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "utils/parallel_ranges.h"

namespace {

TEST(ParallelRanges, EveryItemOnceAndTheFirstFailureInOrder) {
  for (const std::size_t count : {0u, 1u, 5u, 1000u}) {
    std::vector<int> done(count, 0);
    utils::ForEachRange(count, 2, [&done](std::size_t begin, std::size_t end) {
      for (std::size_t i = begin; i < end; ++i) ++done[i];
    });
    EXPECT_EQ(done, std::vector<int>(count, 1)) << count;
  }
  // Every range stops at its first failing item; the failure raised is that
  // of the first item a loop would have met.
  try {
    utils::ForEachRange(1000, 2, [](std::size_t begin, std::size_t end) {
      for (std::size_t i = begin; i < end; ++i) {
        if (i % 300 == 299) throw std::runtime_error(std::to_string(i));
      }
    });
    FAIL() << "nothing raised";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "299");
  }
}

TEST(ParallelRanges, FewItemsStayOnTheCallersThread) {
  std::vector<std::pair<std::size_t, std::size_t>> ranges;
  utils::ForEachRange(10, 64, [&ranges](std::size_t begin, std::size_t end) { ranges.emplace_back(begin, end); });
  EXPECT_EQ(ranges, (std::vector<std::pair<std::size_t, std::size_t>>{{0, 10}}));
}

}  // namespace
