// Thin system-call wrappers for the crash path. They go straight to the
// kernel: no libc state, no locks, and no sanitizer interceptors (which would
// check the memory of the crashed process as if it were ours).
#pragma once

#include <fcntl.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>

namespace google_breakpad {
namespace sys {

// Arguments are widened to long, pointers included, and unused ones go as 0. A failure comes back
// as -1 with the reason in errno, which the retry loops below test.
inline long Call(long number, long a = 0, long b = 0, long c = 0, long d = 0, long e = 0, long f = 0) {
  return ::syscall(number, a, b, c, d, e, f);
}

// A relative path resolves from the current directory; mode matters only when flags can create a
// file.
inline int Open(const char* path, int flags, int mode = 0) {
  return static_cast<int>(Call(SYS_openat, AT_FDCWD, reinterpret_cast<long>(path), flags, mode));
}

// Not retried on EINTR: Linux has released the descriptor by then, and a second close could hit a
// reused number.
inline int Close(int fd) { return static_cast<int>(Call(SYS_close, fd)); }

// One attempt: the count may be short, 0 means end of file, and EINTR is left to the caller.
inline ssize_t Read(int fd, void* buffer, std::size_t size) {
  return Call(SYS_read, fd, reinterpret_cast<long>(buffer), static_cast<long>(size));
}

inline ssize_t PWrite(int fd, const void* data, std::size_t size, std::uint64_t offset) {
  return Call(SYS_pwrite64, fd, reinterpret_cast<long>(data), static_cast<long>(size), static_cast<long>(offset));
}

// Writes everything, retrying short writes and interruptions.
inline bool WriteAll(int fd, const void* data, std::size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = Call(SYS_write, fd, reinterpret_cast<long>(p), static_cast<long>(size));
    if (n < 0 && errno == EINTR) continue;
    // A return of 0 counts as failure too; retrying without progress could loop forever.
    if (n <= 0) return false;
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// Leaves the descriptor's file position alone, so the offset advances here with the data: if 4 of
// 10 bytes at offset 100 are written, the next pass writes 6 at 104.
inline bool PWriteAll(int fd, const void* data, std::size_t size, std::uint64_t offset) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = PWrite(fd, p, size, offset);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    offset += static_cast<std::uint64_t>(n);
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

inline pid_t GetPid() { return static_cast<pid_t>(Call(SYS_getpid)); }
inline pid_t GetTid() { return static_cast<pid_t>(Call(SYS_gettid)); }

inline int Pipe(int fds[2]) { return static_cast<int>(Call(SYS_pipe2, reinterpret_cast<long>(fds), O_CLOEXEC)); }

// With WNOHANG, a result of 0 (no child has changed state) is passed through.
inline pid_t WaitPid(pid_t pid, int* status, int options) {
  for (;;) {
    const long r = Call(SYS_wait4, pid, reinterpret_cast<long>(status), options, 0);
    if (r < 0 && errno == EINTR) continue;
    return static_cast<pid_t>(r);
  }
}

// Unlike the libc wrapper, the raw PTRACE_PEEK requests store the word at data instead of
// returning it.
inline long Ptrace(long request, pid_t pid, void* addr, void* data) {
  return Call(SYS_ptrace, request, pid, reinterpret_cast<long>(addr), reinterpret_cast<long>(data));
}

// Callers must compare the result with size, since a smaller count means that only part was
// copied.
inline ssize_t ProcessVmReadv(pid_t pid, void* local, std::size_t size, std::uintptr_t remote) {
  struct iovec local_iov {
    local, size
  };
  struct iovec remote_iov {
    reinterpret_cast<void*>(remote), size
  };
  return Call(SYS_process_vm_readv, pid, reinterpret_cast<long>(&local_iov), 1, reinterpret_cast<long>(&remote_iov), 1,
              0);
}

inline void* Mmap(std::size_t size) {
  const long r = Call(SYS_mmap, 0, static_cast<long>(size), 3 /* PROT_READ|PROT_WRITE */,
                      0x22 /* MAP_PRIVATE|MAP_ANONYMOUS */, -1, 0);
  // Error values lie in -4095..-1, where no page-aligned address can fall; failure becomes
  // nullptr, not MAP_FAILED.
  if (r < 0 && r > -4096) return nullptr;
  return reinterpret_cast<void*>(r);
}

inline void Munmap(void* p, std::size_t size) { Call(SYS_munmap, reinterpret_cast<long>(p), static_cast<long>(size)); }

// Ends all threads without running atexit handlers or destructors.
inline void Exit(int code) {
  for (;;) Call(SYS_exit_group, code);
}

// Naming the process as well keeps the signal from a recycled tid in another process.
inline int TgKill(pid_t pid, pid_t tid, int sig) { return static_cast<int>(Call(SYS_tgkill, pid, tid, sig)); }

inline void SleepMs(long ms) {
  struct timespec request {
    // 1500 ms becomes 1 s and 500,000,000 ns, as nanoseconds must stay below one second.
    ms / 1000, (ms % 1000) * 1000000L
  };
  struct timespec rest {};
  while (Call(SYS_nanosleep, reinterpret_cast<long>(&request), reinterpret_cast<long>(&rest)) < 0 && errno == EINTR) {
    // Sleeps only the remainder, so repeated signals don't restart the full wait.
    request = rest;
  }
}

}  // namespace sys
}  // namespace google_breakpad
