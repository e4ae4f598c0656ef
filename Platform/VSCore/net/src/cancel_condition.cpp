/*
 * Works out how long an operation may still run and whether it must stop, reading the deadline
 * once per call.
 */
#include "platform/vscore/net/cancel_condition.h"

#include "platform/vscore/utils/clock.h"

namespace utils {

std::int64_t CancelCondition::RemainingMs() const {
  const std::int64_t deadline = deadline_.load();
  if (deadline == kNoDeadline) return -1;
  const std::int64_t left = deadline - GetMonotonicTimeInMs();
  return left > 0 ? left : 0;
}

bool CancelCondition::IsSet() const {
  if (IsCancelled()) return true;
  const std::int64_t deadline = deadline_.load();
  // At the deadline itself this is already true, matching 0 from RemainingMs.
  return deadline != kNoDeadline && GetMonotonicTimeInMs() >= deadline;
}

}  // namespace utils
