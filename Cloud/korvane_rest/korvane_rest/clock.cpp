#include "korvane_rest/clock.h"

#include <atomic>

#include "platform/vscore/clock.h"

namespace korvane_rest {
namespace {

class SystemClock : public Clock {
 public:
  void Sleep(std::int64_t milliseconds) override {
    if (milliseconds > 0) utils::Sleep(milliseconds);
  }
};

SystemClock& TheSystemClock() {
  static SystemClock clock;
  return clock;
}

std::atomic<Clock*> installed{nullptr};

}  // namespace

Clock& GetClock() {
  Clock* clock = installed.load(std::memory_order_acquire);
  return clock != nullptr ? *clock : TheSystemClock();
}

Clock* SetClock(Clock* clock) {
  return installed.exchange(clock, std::memory_order_acq_rel);
}

}  // namespace korvane_rest
