// A virtual clock for the cloud client's waits: every wait is recorded and
// moves the virtual time on at once, so back-off of minutes runs in
// microseconds. It installs itself as the cloud client's clock for its
// lifetime.
#pragma once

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

  // Every wait asked for, in order.
  std::vector<std::int64_t> Sleeps() const;
  // Virtual milliseconds since the clock was made.
  std::int64_t Now() const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::int64_t> sleeps_;
  std::int64_t now_ = 0;
  korvane_rest::Clock* previous_;
};

}  // namespace test_support
