// Where a minidump goes: a fresh file in a directory, or an open descriptor.
#pragma once

#include <climits>
#include <string>

namespace google_breakpad {

class MinidumpDescriptor {
 public:
  // A descriptor that names no place; a handler built on it writes nothing.
  MinidumpDescriptor();
  // Dumps go to new files "<uuid>.dmp" in the directory; the directory must
  // not be empty (checked, the process stops otherwise).
  explicit MinidumpDescriptor(const std::string& directory);
  // Dumps are written to the descriptor, which the caller keeps open.
  explicit MinidumpDescriptor(int fd);

  MinidumpDescriptor(const MinidumpDescriptor& other);
  MinidumpDescriptor& operator=(const MinidumpDescriptor& other);

  bool IsFD() const { return fd_ != -1; }
  int fd() const { return fd_; }
  const std::string& directory() const { return directory_; }

  // The file of the last (or coming) dump; null in descriptor mode or before
  // a name was chosen.
  const char* path() const { return path_[0] != '\0' ? path_ : nullptr; }

  // Chooses a new unique file name in the directory. Async-signal-safe: the
  // name is built in fixed storage from the kernel's random source.
  void UpdatePath();

 private:
  std::string directory_;
  int fd_ = -1;
  char path_[PATH_MAX] = {};
};

}  // namespace google_breakpad
