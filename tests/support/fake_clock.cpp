#include "fake_clock.h"

namespace test_support {

FakeClock::FakeClock() : previous_(korvane_rest::SetClock(this)) {}

FakeClock::~FakeClock() { korvane_rest::SetClock(previous_); }

void FakeClock::Sleep(std::int64_t milliseconds) {
  std::lock_guard<std::mutex> lock(mutex_);
  sleeps_.push_back(milliseconds);
  if (milliseconds > 0) now_ += milliseconds;
}

std::vector<std::int64_t> FakeClock::Sleeps() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return sleeps_;
}

std::int64_t FakeClock::Now() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return now_;
}

}  // namespace test_support
