// Login guessing is slowed per client address: at most kMaxFailures failed
// logins within kWindow, then the address waits until the oldest of them is
// kWindow old.
#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>

namespace local_view {

class LoginLimiter {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  static constexpr int kMaxFailures = 5;
  static constexpr std::chrono::seconds kWindow{60};

  explicit LoginLimiter(Clock clock);

  // Zero when the address may try now, and the try counts as a failure
  // until Succeeded says otherwise (so tries running at once cannot pass
  // the bound); else how long the address must still wait.
  std::chrono::seconds TryBegin(const std::string& address);
  void Succeeded(const std::string& address);

 private:
  void Forget(std::chrono::steady_clock::time_point now);

  Clock clock_;
  std::mutex mutex_;
  std::map<std::string, std::deque<std::chrono::steady_clock::time_point>> failures_;
};

}  // namespace local_view
