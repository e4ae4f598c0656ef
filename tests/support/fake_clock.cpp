/*
 * Runs waits on virtual time: each wait is written down and, unless it is held, moves the time on
 * at once instead of blocking. The constructor puts this object in as the client's clock and the
 * destructor puts the former one back, so nested clocks must go in reverse order. One mutex guards
 * the list, the time and the hold threshold, and recorded_ wakes a test waiting in WaitForSleeps.
 */
#include "fake_clock.h"

namespace test_support {

FakeClock::FakeClock() : previous_(korvane_rest::SetClock(this)) {}

FakeClock::~FakeClock() { korvane_rest::SetClock(previous_); }

void FakeClock::Record(std::int64_t milliseconds) {
  std::lock_guard<std::mutex> lock(mutex_);
  sleeps_.push_back(milliseconds);
  if (milliseconds > 0) now_ += milliseconds;
  recorded_.notify_all();
}

void FakeClock::Sleep(std::int64_t milliseconds) { Record(milliseconds); }

bool FakeClock::WaitFor(utils::Mutex& mutex, utils::ConditionVariable& condition, std::int64_t milliseconds,
                        const std::function<bool()>& done) {
  bool hold;
  {
    // Recording and the decision to hold share one lock, so once a test sees this wait in Sleeps,
    // a later HoldWaitsFrom no longer changes how it ends.
    std::lock_guard<std::mutex> lock(mutex_);
    sleeps_.push_back(milliseconds);
    hold = milliseconds >= holdFrom_;
    recorded_.notify_all();
  }
  if (!hold) {
    if (done()) return true;
    Advance(milliseconds);
    return false;
  }
  const auto deadline = std::chrono::steady_clock::now() + kHeldWaitBound;
  while (!done()) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        overran_ = true;
        holdFrom_ = kHoldNone;
      }
      Advance(milliseconds);
      return false;
    }
    // May wake early or for another reason; the loop then asks done() again and waits only for
    // what is left of the bound.
    condition.WaitFor(mutex, left.count());
  }
  return true;
}

std::int32_t FakeClock::EngineDelay(std::int32_t milliseconds) {
  Record(milliseconds);
  return 0;
}

std::vector<std::int64_t> FakeClock::Sleeps() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return sleeps_;
}

bool FakeClock::WaitForSleeps(std::size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> lock(mutex_);
  return recorded_.wait_for(lock, timeout, [&] { return sleeps_.size() >= count; });
}

std::int64_t FakeClock::Now() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return now_;
}

void FakeClock::Advance(std::int64_t milliseconds) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (milliseconds > 0) now_ += milliseconds;
}

bool FakeClock::HeldWaitOverran() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return overran_;
}

void FakeClock::HoldWaitsFrom(std::int64_t milliseconds) {
  std::lock_guard<std::mutex> lock(mutex_);
  holdFrom_ = milliseconds;
}

}  // namespace test_support
