/*
 * Wraps the system's clocks, sleeping and the process id; both clock functions return
 * milliseconds, or -1 on failure.
 */
#include "platform/vscore/utils/clock.h"

#include <unistd.h>

#include <cerrno>

namespace utils {

std::int64_t GetMonotonicTimeInMs() {
  struct timespec ts;
  if (::clock_gettime(CLOCK_MONOTONIC, &ts) != 0) return -1;
  // Rounds down: 2 s and 345678901 ns give 2000 + 345 = 2345.
  return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

std::int64_t GetLocalTimeInMs() {
  struct timespec ts;
  if (::clock_gettime(CLOCK_REALTIME, &ts) != 0) return -1;
  return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

bool LocalTime(std::time_t seconds, std::tm* result) { return result && ::localtime_r(&seconds, result) != nullptr; }

void Sleep(long long milliseconds) {
  if (milliseconds <= 0) return;
  struct timespec left;
  left.tv_sec = static_cast<time_t>(milliseconds / 1000);
  left.tv_nsec = static_cast<long>(milliseconds % 1000) * 1000000L;
  // nanosleep stores the time still to wait in left, so a signal does not shorten the sleep.
  while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

int GetProcessId() { return static_cast<int>(::getpid()); }

}  // namespace utils
