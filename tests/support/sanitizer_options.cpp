// Compiled into every test that runs Qt's GUI or GStreamer (an interface
// source of TestSanitizerOptions, so a test that needs both gets it once).
//
// Qt 5.15's offscreen platform plugin never frees the screen and cursor it
// creates with the application, and GLib keeps what its library constructor
// allocates; LeakSanitizer reports both at exit. The suppressions name the
// plugin and the loader's constructor call, which needs the full allocation
// stacks, so these tests unwind fully on malloc. Options in the environment
// still win.
#if defined(__SANITIZE_ADDRESS__)
extern "C" const char* __lsan_default_suppressions() { return "leak:libqoffscreen.so\nleak:_dl_init\n"; }
extern "C" const char* __asan_default_options() { return "fast_unwind_on_malloc=0"; }
#endif
