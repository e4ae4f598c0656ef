// A timer that calls a callback object again and again on its own thread, a
// fixed number of milliseconds after each call returns, until it is stopped
// or the callback declines.
#pragma once

#include <cstdint>
#include <memory>

// Implemented by the user of the timer.
class CCallbackSchedulerTimer {
 public:
  virtual ~CCallbackSchedulerTimer() = default;
  // Runs on the timer's thread. Non-zero asks for the next call, zero ends the
  // timer. Must not call Stop of its own timer.
  virtual std::uint32_t OnSchedulerTimer(std::int32_t timerId) = 0;
};

class CSchedulerTimer {
 public:
  CSchedulerTimer();
  // Stops a timer that still runs.
  ~CSchedulerTimer();
  CSchedulerTimer(const CSchedulerTimer&) = delete;
  CSchedulerTimer& operator=(const CSchedulerTimer&) = delete;

  // The callback is not owned and must outlive the timer's thread. A period of
  // 0 or less calls the callback again at once.
  bool Start(CCallbackSchedulerTimer* callback, std::int32_t periodMs, std::int32_t timerId);
  // Ends a wait at once and waits for the timer's thread.
  void Stop();

 private:
  static std::uint32_t SchedulerThread(void* timer);

  class Private;
  std::unique_ptr<Private> d_;
};
