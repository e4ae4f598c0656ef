// The test's side of the preloaded fake wall clock (fake_wall_clock.cpp): a
// file that a child process started with Environment() reads its wall
// clock's offset from, which Step() moves while the child runs.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace test_support {

class FakeWallClock {
 public:
  // Makes the file (offset 0). Throws std::runtime_error when it cannot.
  explicit FakeWallClock(std::string path);
  ~FakeWallClock();
  FakeWallClock(const FakeWallClock&) = delete;
  FakeWallClock& operator=(const FakeWallClock&) = delete;

  // The child's environment entries that preload the clock.
  std::vector<std::string> Environment() const;
  // Sets the child's wall clock by this much (back when negative).
  void Step(std::int64_t us);
  std::int64_t OffsetUs() const;

 private:
  std::string path_;
  std::atomic<std::int64_t>* offset_ = nullptr;  // the file's first eight bytes, shared with the child
};

}  // namespace test_support
