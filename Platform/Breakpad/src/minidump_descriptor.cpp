/*
 * Holds where a dump goes, either a directory or an already open descriptor, and builds the file
 * path for the directory case. UpdatePath picks a fresh random name and stores the full path in
 * path_; with a descriptor or no directory it leaves path_ alone. Copies carry the directory, the
 * descriptor and the current path.
 */
#include "platform/breakpad/minidump_descriptor.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "raw_syscalls.h"

namespace google_breakpad {

MinidumpDescriptor::MinidumpDescriptor() = default;

MinidumpDescriptor::MinidumpDescriptor(const std::string& directory) : directory_(directory) {
  if (directory_.empty()) {
    static const char kMessage[] = "MinidumpDescriptor: assertion \"!directory.empty()\" failed\n";
    sys::WriteAll(2, kMessage, sizeof kMessage - 1);
    std::abort();
  }
}

MinidumpDescriptor::MinidumpDescriptor(int fd) : fd_(fd) {}

MinidumpDescriptor::MinidumpDescriptor(const MinidumpDescriptor& other) : directory_(other.directory_), fd_(other.fd_) {
  std::memcpy(path_, other.path_, sizeof path_);
}

MinidumpDescriptor& MinidumpDescriptor::operator=(const MinidumpDescriptor& other) {
  if (this != &other) {
    directory_ = other.directory_;
    fd_ = other.fd_;
    std::memcpy(path_, other.path_, sizeof path_);
  }
  return *this;
}

void MinidumpDescriptor::UpdatePath() {
  if (IsFD() || directory_.empty()) return;
  // A version-4 UUID: 8-4-4-4-12 hexadecimal digits.
  std::uint8_t random[16] = {};
  std::size_t got = 0;
  // getrandom may deliver fewer bytes than asked or be interrupted, so the loop collects until 16
  // are there; another error or a zero result leads to the fallback below.
  while (got < sizeof random) {
    const long n =
        sys::Call(SYS_getrandom, reinterpret_cast<long>(random + got), static_cast<long>(sizeof random - got), 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  if (got < sizeof random) {
    // No random source: fall back to the clock and the thread id, which
    // differ between any two dumps of one process.
    struct timespec now {};
    sys::Call(SYS_clock_gettime, CLOCK_MONOTONIC, reinterpret_cast<long>(&now));
    const std::uint64_t a =
        static_cast<std::uint64_t>(now.tv_sec) * 1000000000ull + static_cast<std::uint64_t>(now.tv_nsec);
    const std::uint64_t b =
        (static_cast<std::uint64_t>(sys::GetPid()) << 32) | static_cast<std::uint32_t>(sys::GetTid());
    std::memcpy(random, &a, 8);
    std::memcpy(random + 8, &b, 8);
  }
  // Sets the version digit to 4 and the top two variant bits to 10: 0xab in byte 6 becomes 0x4b,
  // 0xff in byte 8 becomes 0xbf.
  random[6] = static_cast<std::uint8_t>((random[6] & 0x0f) | 0x40);
  random[8] = static_cast<std::uint8_t>((random[8] & 0x3f) | 0x80);

  static const char kHex[] = "0123456789abcdef";
  char name[64];
  std::size_t n = 0;
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) name[n++] = '-';
    name[n++] = kHex[random[i] >> 4];
    name[n++] = kHex[random[i] & 0xf];
  }
  for (const char* s = ".dmp"; *s; ++s) name[n++] = *s;

  const std::size_t dir_length = directory_.size();
  // The name has 40 characters, so "/tmp" needs 4 + 1 + 40 + 1 = 46 bytes with slash and
  // terminator.
  if (dir_length + 1 + n + 1 > sizeof path_) {
    path_[0] = '\0';  // too long for any path: no dump file
    return;
  }
  std::memcpy(path_, directory_.data(), dir_length);
  path_[dir_length] = '/';
  std::memcpy(path_ + dir_length + 1, name, n);
  path_[dir_length + 1 + n] = '\0';
}

}  // namespace google_breakpad
