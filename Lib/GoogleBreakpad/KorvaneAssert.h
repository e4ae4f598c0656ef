// Checks of programming errors that stop the process in every build (the
// standard assert vanishes with NDEBUG). The message is written with a raw
// write call, so the check is usable in a signal handler too.
#pragma once

namespace korvane_debug {

[[noreturn]] void AssertionFailed(const char* expression, const char* file, int line);

}  // namespace korvane_debug

#define KORVANE_ASSERT(expression) \
  ((expression) ? static_cast<void>(0) : ::korvane_debug::AssertionFailed(#expression, __FILE__, __LINE__))

// The same with the text to report given apart.
#define KORVANE_ASSERT_TEXT(condition, text) \
  ((condition) ? static_cast<void>(0) : ::korvane_debug::AssertionFailed(text, __FILE__, __LINE__))
