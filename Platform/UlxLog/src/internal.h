// Helpers shared by the core and the appenders.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace ulxlog {
namespace internal {

// A copy of the text that lives until the process ends; equal texts share one
// copy. Used for channel names and syslog idents, which outlive their owners.
const std::string* InternText(std::string_view text);

// "YYYY-MM-DD HH:MM:SS" in local time, or "YYYY-MM-DDTHH:MM:SS" in UTC, of the
// given second since the epoch: 19 characters, no terminating zero. Cached per
// thread, so the clock conversion runs once a second at most.
constexpr std::size_t kSecondTextSize = 19;
void FormatLocalSecond(std::int64_t second, char* out);
void FormatUtcSecond(std::int64_t second, char* out);

// Decimal digits of a value; returns the end of what was written.
char* WriteUnsigned(char* out, unsigned long long value);
// Exactly `width` digits, zero-padded.
char* WriteFixed(char* out, unsigned value, int width);

long CurrentThreadId();
// In a forked child the calling thread has a new id.
void ForgetThreadId();

}  // namespace internal
}  // namespace ulxlog
