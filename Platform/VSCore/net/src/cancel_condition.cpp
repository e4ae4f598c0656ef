#include "platform/vscore/cancel_condition.h"

#include <chrono>

namespace utils {
namespace {

std::int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

std::int64_t CancelCondition::RemainingMs() const {
  const std::int64_t deadline = deadline_.load();
  if (deadline == kNoDeadline) return -1;
  const std::int64_t left = deadline - NowMs();
  return left > 0 ? left : 0;
}

bool CancelCondition::IsSet() const {
  if (IsCancelled()) return true;
  const std::int64_t deadline = deadline_.load();
  return deadline != kNoDeadline && NowMs() >= deadline;
}

}  // namespace utils
