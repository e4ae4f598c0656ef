// Whether this test program is built with the address sanitizer (GCC says so
// by __SANITIZE_ADDRESS__, clang by __has_feature), for the few tests whose
// bounds or set-up the instrumentation itself would break.
#pragma once

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TROVIX_SANITIZED_BUILD 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define TROVIX_SANITIZED_BUILD 1
#endif

namespace test_support {

#if defined(TROVIX_SANITIZED_BUILD)
constexpr bool kSanitizedBuild = true;
#else
constexpr bool kSanitizedBuild = false;
#endif

}  // namespace test_support
