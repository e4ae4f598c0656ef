// A virtual clock for the waits of the cloud client and the attach machinery:
// every wait is recorded and moves the virtual time on at once, so back-off of
// minutes runs in microseconds. It installs itself as the cloud client's clock
// for its lifetime.
//
// Interruptible waits jump to their deadline too, unless the test holds them:
// a held wait ends when the waiter's own condition comes true (a cancel), so
// a test can act while a task sits in a long pause. A held wait that nothing
// ends within kHeldWaitBound of real time is a fault of the code under test:
// it ends as if its time had passed, no wait is held any more, and
// HeldWaitOverran tells the test, which fails instead of hanging.
#pragma once

#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include "korvane_rest/clock.h"

namespace test_support {

class FakeClock : public korvane_rest::Clock {
 public:
  FakeClock();
  ~FakeClock() override;
  FakeClock(const FakeClock&) = delete;
  FakeClock& operator=(const FakeClock&) = delete;

  void Sleep(std::int64_t milliseconds) override;
  std::int64_t NowMs() override { return Now(); }
  bool WaitFor(utils::Mutex& mutex, utils::ConditionVariable& condition, std::int64_t milliseconds,
               const std::function<bool()>& done) override;
  // Records the delay and moves the time on by it; the engine gets 0.
  std::int32_t EngineDelay(std::int32_t milliseconds) override;

  // Every wait asked for (sleeps, pauses and engine delays), in order.
  std::vector<std::int64_t> Sleeps() const;
  // Waits (really) until at least `count` waits were asked for.
  bool WaitForSleeps(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
  // Virtual milliseconds since the clock was made.
  std::int64_t Now() const;
  void Advance(std::int64_t milliseconds);
  // Interruptible waits of at least the milliseconds do not jump: they end
  // only when their condition comes true. kHoldNone (the start) holds none.
  static constexpr std::int64_t kHoldNone = INT64_MAX;
  void HoldWaitsFrom(std::int64_t milliseconds);
  // Generous: a cancel ends a held wait at once.
  static constexpr std::chrono::seconds kHeldWaitBound{60};
  // A held wait ran into kHeldWaitBound.
  bool HeldWaitOverran() const;

 private:
  void Record(std::int64_t milliseconds);

  mutable std::mutex mutex_;
  mutable std::condition_variable recorded_;
  std::vector<std::int64_t> sleeps_;
  std::int64_t now_ = 0;
  std::int64_t holdFrom_ = kHoldNone;
  bool overran_ = false;
  korvane_rest::Clock* previous_;
};

}  // namespace test_support
