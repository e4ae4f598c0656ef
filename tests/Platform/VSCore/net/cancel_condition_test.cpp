#include "platform/vscore/cancel_condition.h"

#include <chrono>

#include <gtest/gtest.h>

namespace {

std::int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

TEST(CancelCondition, FlagIsSetOnceAndStaysSet) {
  utils::CancelCondition condition;
  EXPECT_FALSE(condition.IsSet());
  EXPECT_EQ(condition.GetDeadline(), utils::CancelCondition::kNoDeadline);
  EXPECT_EQ(condition.RemainingMs(), -1);
  EXPECT_FALSE(condition.Set());
  EXPECT_TRUE(condition.Set());
  EXPECT_TRUE(condition.IsSet());
  EXPECT_TRUE(condition.IsCancelled());
}

TEST(CancelCondition, DeadlineSetsTheConditionOnceItHasPassed) {
  utils::CancelCondition past(NowMs() - 1);
  EXPECT_TRUE(past.IsSet());
  EXPECT_FALSE(past.IsCancelled());
  EXPECT_EQ(past.RemainingMs(), 0);

  utils::CancelCondition future(NowMs() + 600000);
  EXPECT_FALSE(future.IsSet());
  EXPECT_GT(future.RemainingMs(), 500000);
  future.SetDeadline(utils::CancelCondition::kNoDeadline);
  EXPECT_FALSE(future.IsSet());
}

}  // namespace
