// Helper process of the crash tests: installs the exception handler on the
// folder given, leaves recognisable memory and threads behind and then
// crashes the way the first argument says.
//
//   breakpad_crash_child <mode> <dump folder>
//
// Modes: segv, abort, fpe, ill, trap, bus, overflow (of the main thread's
// stack), thread_overflow (of another thread's), chain, filtered.
// It prints "dump <path> <0|1>" from the dump callback and "previous handler"
// from a handler that was installed before ours (mode "chain").
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/breakpad/exception_handler.h"

// Keeps each crash in a frame of its own: GCC's noipa; clang has no such
// attribute, and noinline does it there.
#if defined(__clang__)
#define TROVIX_OWN_FRAME noinline
#else
#define TROVIX_OWN_FRAME noipa
#endif

namespace {

// Found again in the dump's memory list.
char g_marker[64] = "BREAKPAD_TEST_MARKER:static";
int g_block_pipe[2];

void Print(const char* text) { (void)!::write(1, text, std::strlen(text)); }

bool OnDump(const google_breakpad::MinidumpDescriptor& descriptor, void*, bool succeeded) {
  Print("dump ");
  Print(descriptor.path() != nullptr ? descriptor.path() : "-");
  Print(succeeded ? " 1\n" : " 0\n");
  return true;
}

bool RefuseDump(void*) { return false; }

void PreviousHandler(int) {
  Print("previous handler\n");
  ::_exit(7);
}

// Each crash sits in a function of its own so that the stack walk shows it.
__attribute__((TROVIX_OWN_FRAME, no_sanitize("undefined"))) void CrashWithNullWrite(volatile int* target) {
  *target = 42;
}

__attribute__((TROVIX_OWN_FRAME, no_sanitize("undefined"))) int CrashWithDivision(volatile int divisor) {
  return 1000 / divisor;
}

// A fault written into main itself would be moved by an optimising build into
// "main.cold", which the walk does not name "main"; a function of its own is
// named the same in every build type.
__attribute__((TROVIX_OWN_FRAME)) void CrashWithIllegalInstruction() { __builtin_trap(); }

__attribute__((TROVIX_OWN_FRAME)) void CrashWithBreakpoint() { __asm__ volatile("int3"); }

__attribute__((TROVIX_OWN_FRAME)) void CrashWithBusError(const std::string& folder) {
  const std::string path = folder + "/bus-file";
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
  if (fd < 0 || ::ftruncate(fd, 4096) != 0) std::exit(3);
  auto* page = static_cast<volatile char*>(::mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0));
  if (page == MAP_FAILED || ::ftruncate(fd, 0) != 0) std::exit(3);
  ::unlink(path.c_str());
  page[0] = 1;  // the page no longer has a backing file
}

__attribute__((TROVIX_OWN_FRAME)) int Recurse(volatile int depth) {
  if (depth < 0) return 0;  // never: the stack runs out first
  volatile char pad[512];
  pad[0] = static_cast<char>(depth);
  return Recurse(depth + 1) + pad[0];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const std::string mode = argv[1];
  const std::string folder = argv[2];

  // A thread that was running before the handler came, and overflows its
  // stack once told to.
  int go_pipe[2];
  if (::pipe(go_pipe) != 0) return 3;
  std::thread overflowing;
  if (mode == "thread_overflow")
    overflowing = std::thread([&] {
      char c;
      if (::read(go_pipe[0], &c, 1) == 1) Recurse(0);
    });

  if (mode == "chain") {
    struct sigaction previous {};
    previous.sa_handler = PreviousHandler;
    sigaction(SIGSEGV, &previous, nullptr);
  }

  google_breakpad::ExceptionHandler handler(google_breakpad::MinidumpDescriptor(folder),
                                            mode == "filtered" ? RefuseDump : nullptr, OnDump, nullptr, true, -1);
  handler.RegisterAppMemory(g_marker, sizeof g_marker);
  std::vector<char> heap_block(256, 'h');
  std::memcpy(heap_block.data(), "BREAKPAD_TEST_MARKER:heap", 25);
  handler.RegisterAppMemory(heap_block.data(), heap_block.size());

  // Two threads waiting in a system call, so the dump has threads to stop.
  if (::pipe(g_block_pipe) != 0) return 3;
  for (int i = 0; i < 2; ++i)
    std::thread([] {
      char c;
      (void)!::read(g_block_pipe[0], &c, 1);
    }).detach();

  if (mode == "segv" || mode == "chain" || mode == "filtered") CrashWithNullWrite(nullptr);
  if (mode == "abort") std::abort();
  if (mode == "fpe") return CrashWithDivision(0);
  if (mode == "ill") CrashWithIllegalInstruction();
  if (mode == "trap") CrashWithBreakpoint();
  if (mode == "bus") CrashWithBusError(folder);
  if (mode == "overflow") return Recurse(0);
  if (mode == "thread_overflow") {
    (void)!::write(go_pipe[1], "g", 1);
    overflowing.join();
  }
  Print("no crash\n");
  return 0;
}
