/*
 * Checks the two ways a cancel condition becomes set: by an explicit, lasting Set, or by a
 * deadline on the monotonic clock.
 */
#include "platform/vscore/net/cancel_condition.h"

#include "platform/vscore/utils/clock.h"

#include <gtest/gtest.h>

namespace {

TEST(CancelCondition, FlagIsSetOnceAndStaysSet) {
  utils::CancelCondition condition;
  EXPECT_FALSE(condition.IsSet());
  EXPECT_EQ(condition.GetDeadline(), utils::CancelCondition::kNoDeadline);
  EXPECT_EQ(condition.RemainingMs(), -1);
  // Set returns whether the flag was set before, so only the first call gives false.
  EXPECT_FALSE(condition.Set());
  EXPECT_TRUE(condition.Set());
  EXPECT_TRUE(condition.IsSet());
  EXPECT_TRUE(condition.IsCancelled());
}

TEST(CancelCondition, DeadlineSetsTheConditionOnceItHasPassed) {
  utils::CancelCondition past(utils::GetMonotonicTimeInMs() - 1);
  EXPECT_TRUE(past.IsSet());
  // A passed deadline sets the condition without counting as a cancel.
  EXPECT_FALSE(past.IsCancelled());
  EXPECT_EQ(past.RemainingMs(), 0);

  utils::CancelCondition future(utils::GetMonotonicTimeInMs() + 600000);
  EXPECT_FALSE(future.IsSet());
  EXPECT_GT(future.RemainingMs(), 500000);
  future.SetDeadline(utils::CancelCondition::kNoDeadline);
  EXPECT_FALSE(future.IsSet());
}

}  // namespace
