// The time source of the cloud client and the attach machinery. Waits of
// seconds or minutes (the session back-off, the attach task's pauses and
// deadline, the QR quiet period, the snapshot poll's repeat) go through the
// installed clock, so tests can install a virtual one that returns at once.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/vscore/utils/mutex.h"

namespace korvane_rest {

class Clock {
 public:
  virtual ~Clock() = default;
  // Blocks the calling thread for the given milliseconds (none when <= 0).
  virtual void Sleep(std::int64_t milliseconds) = 0;
  // Milliseconds of a monotonic clock.
  virtual std::int64_t NowMs() = 0;
  // A pause that can be interrupted: entered and left with the mutex locked by
  // the caller, it ends when `done` answers true or the milliseconds have
  // passed. Whoever makes `done` true does so under the mutex and notifies the
  // condition. Answers done().
  virtual bool WaitFor(utils::Mutex& mutex, utils::ConditionVariable& condition, std::int64_t milliseconds,
                       const std::function<bool()>& done) = 0;
  // The delay to hand to an engine that pauses by itself (the HTTP client's
  // repeat of a request) for a pause of the given milliseconds.
  virtual std::int32_t EngineDelay(std::int32_t milliseconds) = 0;
};

// A stop that another thread raises to end waits on the installed clock at
// once; once raised it stays raised.
class StopSignal {
 public:
  void Raise();
  bool IsRaised() const;
  // Waits up to the milliseconds on the installed clock; answers IsRaised().
  bool Wait(std::int64_t milliseconds);

 private:
  mutable utils::Mutex mutex_;
  utils::ConditionVariable raised_;
  bool isRaised_ = false;
};

// The clock in use: the system clock unless another one is installed.
Clock& GetClock();
// Installs a clock for every thread (nullptr: the system clock again) and
// answers the one it replaces. The clock must outlive its installation.
Clock* SetClock(Clock* clock);

}  // namespace korvane_rest
