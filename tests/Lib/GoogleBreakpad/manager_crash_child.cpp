// Helper process of the crash-dump manager tests: starts the process-wide
// manager on the folder given, registers a named region, logs a line and then
// fails the way the first argument says.
//
//   breakpad_manager_crash_child <segv|throw> <dump root>
#include <chrono>
#include <stdexcept>
#include <string>

#include "BreakpadManager.h"
#include "BreakpadManagerImpl.h"
#include "ulxlog/log.h"

// Keeps each crash in a frame of its own: GCC's noipa; clang has no such
// attribute, and noinline does it there.
#if defined(__clang__)
#define TROVIX_OWN_FRAME noinline
#else
#define TROVIX_OWN_FRAME noipa
#endif

namespace {

char g_payload[48] = "REGION_PAYLOAD_0123456789";

__attribute__((TROVIX_OWN_FRAME, no_sanitize("undefined"))) void CrashWithNullWrite(volatile int* target) {
  *target = 42;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const std::string mode = argv[1];
  korvane_debug::SetPostDumpPause(std::chrono::milliseconds(0));
  korvane_debug::CreateBreakpadManager(argv[2], "crashcomp");
  korvane_debug::GetBreakpadManager().RegisterRegion("test_region", g_payload, sizeof g_payload);
  ULX_ERROR(korvane_debug) << "before crash marker";
  if (mode == "segv") CrashWithNullWrite(nullptr);
  if (mode == "throw") throw std::runtime_error("nobody catches this");
  return 0;
}
