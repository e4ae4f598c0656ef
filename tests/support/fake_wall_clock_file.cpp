/*
 * Maps a small file shared and writable, so that an atomic add here is seen at once by a child
 * process that has mapped the same file.
 */
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <utility>
#include <vector>

#include "fake_wall_clock.h"

namespace test_support {

FakeWallClock::FakeWallClock(std::string path) : path_(std::move(path)) {
  const int fd = ::open(path_.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) throw std::runtime_error("cannot make " + path_ + ": " + std::strerror(errno));
  // Growing the emptied file fills it with zero bytes, which is offset 0. Without the size,
  // touching the mapping would raise a bus error.
  const bool sized = ::ftruncate(fd, sizeof(std::int64_t)) == 0;
  void* map = sized ? ::mmap(nullptr, sizeof(std::int64_t), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0) : MAP_FAILED;
  ::close(fd);
  if (map == MAP_FAILED) throw std::runtime_error("cannot map " + path_ + ": " + std::strerror(errno));
  offset_ = static_cast<std::atomic<std::int64_t>*>(map);
}

FakeWallClock::~FakeWallClock() { ::munmap(offset_, sizeof(std::int64_t)); }

std::vector<std::string> FakeWallClock::Environment() const {
  return {std::string("LD_PRELOAD=") + TROVIX_FAKE_WALL_CLOCK_LIBRARY, "TROVIX_WALL_CLOCK_OFFSET=" + path_};
}

// Steps add up: Step(5) and then Step(-2) leave an offset of 3.
void FakeWallClock::Step(std::int64_t us) { offset_->fetch_add(us); }

std::int64_t FakeWallClock::OffsetUs() const { return offset_->load(); }

}  // namespace test_support
