// Compiled into every test that runs Qt's GUI or GStreamer (an interface
// source of TestSanitizerOptions, so a test that needs both gets it once).
//
// Qt 5.15's offscreen platform plugin never frees the screen and cursor it
// creates with the application: the suppression names the plugin, which is
// the caller of the allocation, so the fast (frame pointer) unwinding
// LeakSanitizer keeps by default still sees it.
//
// GLib's library constructor allocates its quark table and keeps it for the
// life of the process. Its caller is GLib's own code, built without frame
// pointers, so no stack the fast unwinding takes reaches the constructor and
// no suppression could name it without hiding every leak of a GLib
// allocation. Instead, the allocations of the libraries' constructors are not
// watched at all: the program's first initialiser (before any library's)
// turns leak checking off for the main thread, and its earliest constructor
// (after every library's) turns it back on. Full unwinding on malloc would
// make these tests several times slower; a leak that needs its whole stack
// is rerun with ASAN_OPTIONS=fast_unwind_on_malloc=0.
// GCC says so by __SANITIZE_ADDRESS__, clang by __has_feature.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TROVIX_ADDRESS_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(TROVIX_ADDRESS_SANITIZER)
#include <sanitizer/lsan_interface.h>

extern "C" const char* __lsan_default_suppressions() { return "leak:libqoffscreen.so\n"; }

namespace {

void IgnoreLibraryConstructors() { __lsan_disable(); }

__attribute__((constructor(101))) void WatchFromTheProgramsOwnInitialisers() { __lsan_enable(); }

}  // namespace

// Runs before the constructors of the shared libraries, and after the
// sanitizer's own initialiser, which the compiler links in first.
__attribute__((section(".preinit_array"),
               used)) static void (*const kIgnoreLibraryConstructors)() = &IgnoreLibraryConstructors;
#endif
