// The time source of the cloud client's waits. Waits of seconds or minutes
// (the session back-off, and the attach machinery's pauses) go through the
// installed clock, so tests can install a virtual one that returns at once.
#pragma once

#include <cstdint>

namespace korvane_rest {

class Clock {
 public:
  virtual ~Clock() = default;
  // Blocks the calling thread for the given milliseconds (none when <= 0).
  virtual void Sleep(std::int64_t milliseconds) = 0;
};

// The clock in use: the system clock unless another one is installed.
Clock& GetClock();
// Installs a clock for every thread (nullptr: the system clock again) and
// answers the one it replaces. The clock must outlive its installation.
Clock* SetClock(Clock* clock);

}  // namespace korvane_rest
