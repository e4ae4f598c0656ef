// Writes a minidump of another process (the crashed parent of the helper
// process that runs it). Everything here runs in the helper process, which is
// a copy-on-write snapshot of the crashed one: it allocates only with mmap,
// reads the crashed process through process_vm_readv and ptrace, and uses no
// libc state.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

namespace google_breakpad {

struct AppMemoryBlock {
  std::uintptr_t address;
  std::size_t length;
};

struct DumpRequest {
  pid_t pid = 0;           // the process to dump
  pid_t thread_id = 0;     // the crashed (or requesting) thread
  bool requested = false;  // true: no crash, a dump on request
  // Addresses in the dumped process: the thread's ucontext_t and, for a
  // crash, its siginfo_t.
  std::uintptr_t ucontext_address = 0;
  std::uintptr_t siginfo_address = 0;
  // The registered application memory, read from the helper's own snapshot
  // of the handler (their contents are read from the dumped process).
  const AppMemoryBlock* blocks = nullptr;
  std::size_t block_count = 0;
  int fd = -1;  // the dump file, written from offset 0
};

// Writes the whole dump; false when the file could not be written. Threads
// that cannot be stopped are left out; memory that cannot be read is written
// as zeros.
bool WriteMinidumpOfProcess(const DumpRequest& request);

}  // namespace google_breakpad
