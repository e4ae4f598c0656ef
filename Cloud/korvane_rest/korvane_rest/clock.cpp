/*
 * Supplies the process-wide clock and the stop signal that waits on it. GetClock falls back to a
 * system clock, built on first use, whenever the installed pointer is null. StopSignal::Wait hands
 * its own mutex and condition to the clock in use, so installing another clock also changes how
 * stops wait.
 */
#include "korvane_rest/clock.h"

#include <atomic>

#include "platform/vscore/utils/clock.h"

namespace korvane_rest {
namespace {

class SystemClock : public Clock {
 public:
  void Sleep(std::int64_t milliseconds) override {
    if (milliseconds > 0) utils::Sleep(milliseconds);
  }

  std::int64_t NowMs() override { return utils::GetMonotonicTimeInMs(); }

  bool WaitFor(utils::Mutex& mutex, utils::ConditionVariable& condition, std::int64_t milliseconds,
               const std::function<bool()>& done) override {
    // The deadline is fixed once, so an early wake-up waits only for the rest: woken after 300 of
    // 1000 ms, the next wait gets 700.
    const std::int64_t deadline = NowMs() + milliseconds;
    while (!done()) {
      const std::int64_t left = deadline - NowMs();
      if (left <= 0) return false;
      condition.WaitFor(mutex, left);
    }
    return true;
  }

  std::int32_t EngineDelay(std::int32_t milliseconds) override { return milliseconds; }
};

SystemClock& TheSystemClock() {
  static SystemClock clock;
  return clock;
}

std::atomic<Clock*> installed{nullptr};

}  // namespace

void StopSignal::Raise() {
  utils::ScopedLock<utils::Mutex> lock(mutex_);
  isRaised_ = true;
  raised_.NotifyAll();
}

bool StopSignal::IsRaised() const {
  utils::ScopedLock<utils::Mutex> lock(mutex_);
  return isRaised_;
}

bool StopSignal::Wait(std::int64_t milliseconds) {
  utils::ScopedLock<utils::Mutex> lock(mutex_);
  // The predicate reads isRaised_ directly because it runs with mutex_ held; IsRaised() would lock
  // it a second time.
  return GetClock().WaitFor(mutex_, raised_, milliseconds, [this] { return isRaised_; });
}

Clock& GetClock() {
  Clock* clock = installed.load(std::memory_order_acquire);
  return clock != nullptr ? *clock : TheSystemClock();
}

Clock* SetClock(Clock* clock) { return installed.exchange(clock, std::memory_order_acq_rel); }

}  // namespace korvane_rest
