// Helpers shared by the core and the appenders.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <thread>

namespace ulxlog {
namespace internal {

// A copy of the text that lives until the process ends; equal texts share one
// copy. Used for channel names and syslog idents, which outlive their owners.
const std::string* InternText(std::string_view text);

// "YYYY-MM-DD HH:MM:SS.mmm" in local time, or "YYYY-MM-DDTHH:MM:SS.mmm" in
// UTC: 23 characters, no terminating zero; returns the end of what was
// written. The clock conversion is cached per thread, so it runs once a second
// at most.
constexpr std::size_t kTimestampTextSize = 23;
char* WriteTimestamp(std::chrono::system_clock::time_point time, bool local, char* out);

// Decimal digits of a value; returns the end of what was written.
char* WriteUnsigned(char* out, unsigned long long value);

// A thread of the logging library. It takes no process signal: a program
// that waits for its signals synchronously may set logging up before it
// blocks them, and a signal must never land on the library's thread.
std::thread StartLibraryThread(std::function<void()> body);

long CurrentThreadId();
// In a forked child the calling thread has a new id.
void ForgetThreadId();

}  // namespace internal
}  // namespace ulxlog
