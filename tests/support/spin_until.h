// Waiting without sleeping for a condition that another thread or process
// makes true.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace test_support {

// Spins (yielding the processor) until the condition holds; false once the
// generous bound has passed, so a fault fails the test instead of hanging it.
inline bool SpinUntil(const std::function<bool()>& condition,
                      std::chrono::milliseconds giveUpAfter = std::chrono::seconds(20)) {
  const auto giveUp = std::chrono::steady_clock::now() + giveUpAfter;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > giveUp) return false;
    std::this_thread::yield();
  }
  return true;
}

}  // namespace test_support
