/*
 * Creates a named pipe when needed, opens one end of it and moves raw bytes with single system
 * calls. Each object holds one descriptor, and opening again closes the former one first.
 */
#include "CFifoReadWrite.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace {

// Only the owner may write into or read from the pipe.
constexpr mode_t kFifoMode = 0600;

}  // namespace

bool CFifoReadWrite::Open(const char* path, int flags) {
  Close();
  if (path == nullptr) return false;
  if (::mkfifo(path, kFifoMode) != 0 && errno != EEXIST) return false;
  // The open may sleep until the other end appears, and a signal can interrupt it, hence the
  // retry.
  do {
    fd_ = ::open(path, flags);
  } while (fd_ < 0 && errno == EINTR);
  return fd_ >= 0;
}

bool CFifoReadWrite::OpenWrite(const char* path) { return Open(path, O_WRONLY); }

bool CFifoReadWrite::OpenRead(const char* path) { return Open(path, O_RDONLY); }

bool CFifoReadWrite::Write(const void* data, std::uint32_t length) { return ::write(fd_, data, length) >= 0; }

bool CFifoReadWrite::Read(void* buffer, std::uint32_t size) { return ::read(fd_, buffer, size) > 0; }

std::int32_t CFifoReadWrite::Close() {
  if (fd_ < 0) return -1;
  const int result = ::close(fd_);
  // Marks the object closed, so a second Close returns -1.
  fd_ = -1;
  return result;
}
