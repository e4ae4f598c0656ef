// Login guessing is bounded twice. Per client address: at most kMaxFailures
// failed logins within kWindow, then the address waits until the oldest of
// them is kWindow old. For the whole server: password checks are slow on
// purpose, so only a few run at once and the rest are told at once to try
// again; one of those few is kept for addresses without recent failures, so
// that a storm of guesses from many addresses does not keep the owner out.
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

  struct Try {
    // Zero when the address may try now; else how long it must still wait.
    std::chrono::seconds wait{0};
    // The address failed no login within the window before this try.
    bool clean = false;
  };
  // When the address may try now, the try counts as a failure until
  // Succeeded or Withdraw says otherwise (so tries running at once cannot
  // pass the bound).
  Try TryBegin(const std::string& address);
  // A try that was not made after all (no check could run).
  void Withdraw(const std::string& address);
  // A successful login: the address starts afresh.
  void Succeeded(const std::string& address);

 private:
  void Forget(std::chrono::steady_clock::time_point now);

  Clock clock_;
  std::mutex mutex_;
  std::map<std::string, std::deque<std::chrono::steady_clock::time_point>> failures_;
};

// Places for password checks running at once: `shared` for any address and
// `reserved` more for addresses without recent failures.
class CheckSlots {
 public:
  CheckSlots(int shared, int reserved);
  CheckSlots(const CheckSlots&) = delete;
  CheckSlots& operator=(const CheckSlots&) = delete;

  // False when no place is free for such an address.
  bool TryAcquire(bool clean);
  void Release();
  int Size() const { return shared_ + reserved_; }

 private:
  const int shared_;
  const int reserved_;
  std::mutex mutex_;
  int busy_ = 0;
};

}  // namespace local_view
