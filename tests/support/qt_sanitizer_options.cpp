// Compiled into every GUI test (an interface source of TestSupportQt).
//
// Qt 5.15's offscreen platform plugin never frees the screen and cursor it
// creates with the application; LeakSanitizer reports them at exit. The
// suppression names the plugin, which needs the full allocation stacks, so
// GUI tests unwind fully on malloc. Options in the environment still win.
#if defined(__SANITIZE_ADDRESS__)
extern "C" const char* __lsan_default_suppressions() { return "leak:libqoffscreen.so\n"; }
extern "C" const char* __asan_default_options() { return "fast_unwind_on_malloc=0"; }
#endif
