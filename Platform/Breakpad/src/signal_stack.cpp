#include "signal_stack.h"

#include <dlfcn.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>

#include <cerrno>
#include <cstddef>
#include <new>

// Every thread of the process is started through the pthread_create below,
// also those of other libraries (Qt, FFmpeg, curl) and those started before
// the crash handler is installed, so that a stack overflow on any of them
// still ends in a dump. The sanitizers' runtimes start threads themselves and
// give each one an alternate stack already; with them this stays out of the
// way.
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define TROVIX_SANITIZER_RUNTIME 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define TROVIX_SANITIZER_RUNTIME 1
#endif

namespace google_breakpad {
namespace signal_stack {

namespace {

constexpr std::size_t kGuardSize = 4096;
constexpr std::size_t kStackSize = 128u << 10;

// The calling thread's own stack, if it made one; removed when the thread
// ends. Threads that had a stack from elsewhere keep that one.
class ThreadStack {
 public:
  ThreadStack() {
    stack_t current{};
    if (sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE)) return;
    void* memory = mmap(nullptr, kGuardSize + kStackSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) return;
    // A handler that overruns its stack faults on the guard page instead of
    // writing over whatever lies below.
    mprotect(memory, kGuardSize, PROT_NONE);
    stack_t stack{};
    stack.ss_sp = static_cast<char*>(memory) + kGuardSize;
    stack.ss_size = kStackSize;
    if (sigaltstack(&stack, nullptr) != 0) {
      munmap(memory, kGuardSize + kStackSize);
      return;
    }
    memory_ = memory;
  }
  ~ThreadStack() {
    if (memory_ == nullptr) return;
    stack_t off{};
    off.ss_flags = SS_DISABLE;
    sigaltstack(&off, nullptr);
    munmap(memory_, kGuardSize + kStackSize);
  }
  ThreadStack(const ThreadStack&) = delete;
  ThreadStack& operator=(const ThreadStack&) = delete;

  void Keep() { memory_ = nullptr; }

 private:
  void* memory_ = nullptr;
};

#ifndef TROVIX_SANITIZER_RUNTIME
struct Launch {
  void* (*start)(void*);
  void* arg;
};

// Runs a new thread's start routine with a signal stack in place. The stack
// is removed on return, on pthread_exit and on cancellation (both unwind).
void* StartWithSignalStack(void* raw) {
  const Launch launch = *static_cast<Launch*>(raw);
  delete static_cast<Launch*>(raw);
  ThreadStack stack;
  return launch.start(launch.arg);
}
#endif

}  // namespace

void EnsureForThisThread() { ThreadStack().Keep(); }

}  // namespace signal_stack
}  // namespace google_breakpad

#ifndef TROVIX_SANITIZER_RUNTIME
extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*start)(void*), void* arg) {
  using Create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
  static const Create next = reinterpret_cast<Create>(dlsym(RTLD_NEXT, "pthread_create"));
  if (next == nullptr) return EAGAIN;
  auto* launch = new (std::nothrow) google_breakpad::signal_stack::Launch{start, arg};
  if (launch == nullptr) return next(thread, attr, start, arg);
  const int result = next(thread, attr, google_breakpad::signal_stack::StartWithSignalStack, launch);
  if (result != 0) delete launch;
  return result;
}
#endif
