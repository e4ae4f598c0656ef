// A cancel flag with an optional deadline, shared between a long operation and
// the thread that may stop it.
#pragma once

#include <atomic>
#include <cstdint>

namespace utils {

class CancelCondition {
 public:
  static constexpr std::int64_t kNoDeadline = -1;

  CancelCondition() = default;
  // A deadline on the monotonic clock in milliseconds, or kNoDeadline.
  explicit CancelCondition(std::int64_t deadlineMs) : deadline_(deadlineMs) {}
  CancelCondition(const CancelCondition&) = delete;
  CancelCondition& operator=(const CancelCondition&) = delete;

  // Sets the flag (one atomic exchange); answers whether it was set before.
  bool Set() { return flag_.exchange(1) != 0; }
  bool IsCancelled() const { return flag_.load() != 0; }

  void SetDeadline(std::int64_t deadlineMs) { deadline_.store(deadlineMs); }
  std::int64_t GetDeadline() const { return deadline_.load(); }
  // Milliseconds left before the deadline (never below 0), or -1 without one.
  std::int64_t RemainingMs() const;

  // True once cancelled or once the deadline has passed.
  bool IsSet() const;

 private:
  std::atomic<int> flag_{0};
  std::atomic<std::int64_t> deadline_{kNoDeadline};
};

}  // namespace utils
