// Paths that the index gives, taken below the archive folder only: every
// directory on the way is opened without following a symbolic link, so a
// link planted in the folder can neither be written, read nor removed
// through.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

namespace local_arc {
namespace inside {

class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  ~Descriptor() { Reset(); }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  Descriptor(Descriptor&& other) noexcept : fd_(other.Release()) {}
  Descriptor& operator=(Descriptor&& other) noexcept {
    if (this != &other) {
      Reset();
      fd_ = other.Release();
    }
    return *this;
  }
  int Get() const { return fd_; }
  int Release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void Reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

// A name that stays one directory entry below its parent.
inline bool IsPlainName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\0') == std::string::npos;
}

// The components of a path relative to the folder; false for an absolute
// path or one with an empty, "." or ".." component.
inline bool SplitRelative(const std::string& path, std::vector<std::string>* parts) {
  parts->clear();
  std::string::size_type from = 0;
  for (;;) {
    const std::string::size_type slash = path.find('/', from);
    const std::string part = path.substr(from, slash == std::string::npos ? std::string::npos : slash - from);
    if (!IsPlainName(part)) return false;
    parts->push_back(part);
    if (slash == std::string::npos) return true;
    from = slash + 1;
  }
}

// Opens the directories of `parts` but the last, each below the one before,
// starting at the folder `at`; 0, or the errno of the first that could not
// be opened (ELOOP or ENOTDIR for a link). `directories` gets them in order.
inline int OpenDirectories(int at, const std::vector<std::string>& parts, std::vector<Descriptor>* directories) {
  directories->clear();
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    Descriptor child(::openat(at, parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (child.Get() < 0) return errno;
    at = child.Get();
    directories->push_back(std::move(child));
  }
  return 0;
}

}  // namespace inside
}  // namespace local_arc
