// Time, sleeping and the process id.
#pragma once

#include <cstdint>
#include <ctime>

namespace utils {

// Milliseconds of the monotonic clock (never goes back; unrelated to the date).
std::int64_t GetMonotonicTimeInMs();
// Milliseconds since the epoch of the wall clock.
std::int64_t GetLocalTimeInMs();
// Broken-down local time of seconds since the epoch; false on failure.
bool LocalTime(std::time_t seconds, std::tm* result);
void Sleep(long long milliseconds);
int GetProcessId();

}  // namespace utils
