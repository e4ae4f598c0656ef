// The recorder's clocks as a test sets them: the monotonic time moves only
// when the test advances it, and the wall clock follows it from where the
// test put it.
#pragma once

#include <atomic>
#include <cstdint>

#include "recorder.h"

namespace test_support {

class RecorderTestClock : public vs_core::RecorderClock {
 public:
  std::int64_t WallUs() const override { return wall_ + mono_; }
  std::int64_t MonotonicUs() const override { return mono_; }
  void Advance(std::int64_t us) { mono_ += us; }
  void SetWall(std::int64_t wallUs) { wall_ = wallUs - mono_; }

 private:
  std::atomic<std::int64_t> wall_{1'700'000'000'000'000};
  std::atomic<std::int64_t> mono_{1'000'000};
};

}  // namespace test_support
