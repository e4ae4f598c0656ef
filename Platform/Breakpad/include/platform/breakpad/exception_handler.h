// In-process crash handler that writes minidumps in the standard format.
//
// While installed it catches SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL and
// SIGTRAP on an alternate stack (every thread has one, so a stack overflow on
// any thread is caught), writes a dump through a helper process that
// inspects the crashed process with ptrace, and then hands the signal on to
// whatever handler was installed before. The crash path allocates nothing and
// takes no lock.
#pragma once

#include <cstddef>
#include <memory>
#include <stdexcept>

#include "platform/breakpad/minidump_descriptor.h"

namespace google_breakpad {

class ExceptionHandlerError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class ExceptionHandler {
 public:
  // Called on a crash before anything is written; false skips the dump.
  using FilterCallback = bool (*)(void* context);
  // Called after every dump attempt, crash or request. On a crash it runs
  // inside the signal handler and must be async-signal-safe.
  using MinidumpCallback = bool (*)(const MinidumpDescriptor& descriptor, void* context, bool succeeded);

  // Application memory blocks that can be registered at once.
  static constexpr std::size_t kMaxAppMemoryBlocks = 1024;

  // install_handler: catch crash signals (the last handler installed is the
  // one that writes). server_fd must be -1: out-of-process dumping is not
  // available and throws ExceptionHandlerError.
  ExceptionHandler(const MinidumpDescriptor& descriptor, FilterCallback filter, MinidumpCallback callback,
                   void* callback_context, bool install_handler, int server_fd);
  ~ExceptionHandler();
  ExceptionHandler(const ExceptionHandler&) = delete;
  ExceptionHandler& operator=(const ExceptionHandler&) = delete;

  const MinidumpDescriptor& minidump_descriptor() const;

  // Writes a dump of the running process now (its exception stream says
  // "dump requested"), then calls the dump callback. True when written.
  bool WriteMinidump();

  // Includes the block in every later dump's memory list, in registration
  // order (empty blocks are left out of the file). A null pointer, or a block
  // beyond kMaxAppMemoryBlocks, is ignored. Unregistering removes the first
  // block that starts at the pointer.
  void RegisterAppMemory(void* ptr, std::size_t length);
  void UnregisterAppMemory(void* ptr);

  class Private;

 private:
  std::unique_ptr<Private> d_;
};

}  // namespace google_breakpad
