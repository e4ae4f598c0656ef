// Login guessing is bounded twice. Per client address: at most kMaxFailures
// failed logins within kWindow, then the address waits until the oldest of
// them is kWindow old. For the whole server: password checks are slow on
// purpose, so only a few run at once and the rest are told at once to try
// again; one of those few is kept for addresses without recent failures, so
// that a storm of guesses from many addresses does not keep the owner out.
// And their rate, for the whole server: the per-address bound lets many
// addresses guess many times a minute together, so checks start at a
// steady pace, a share of it kept for trusted addresses (the owner's
// loopback, and addresses that logged in before), which the storm cannot
// use up.
#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <set>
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
    // The owner's loopback, or an address that logged in before.
    bool trusted = false;
  };
  // When the address may try now, the try counts as a failure until
  // Succeeded or Withdraw says otherwise (so tries running at once cannot
  // pass the bound).
  Try TryBegin(const std::string& address);
  // A try that was not made after all (no check could run).
  void Withdraw(const std::string& address);
  // A successful login: the address starts afresh, and is trusted from
  // now on.
  void Succeeded(const std::string& address);

 private:
  void Forget(std::chrono::steady_clock::time_point now);

  Clock clock_;
  std::mutex mutex_;
  std::map<std::string, std::deque<std::chrono::steady_clock::time_point>> failures_;
  // Addresses that logged in, the newest kept: a successful login moves an
  // address to the end.
  std::deque<std::string> trustedOrder_;
  std::set<std::string> trusted_;
};

// How many password checks may start over time: `perMinute` at a steady
// pace, with up to `burst` at once after a quiet spell.
struct CheckPace {
  int perMinute = 1;
  int burst = 1;
};

// The pace of password checks for the whole server: `shared` for any
// address, `reserved` more that only trusted addresses draw on (after the
// shared one), so that guesses from any number of addresses cannot keep the
// owner out.
class CheckRate {
 public:
  using Clock = LoginLimiter::Clock;
  enum Share_t { kNone, kShared, kReserved };

  CheckRate(Clock clock, CheckPace shared, CheckPace reserved);

  // The share a check may start from now; kNone when it must wait.
  Share_t TryTake(bool trusted);
  // A check taken but not made (no place to run it).
  void GiveBack(Share_t share);
  // How long until such an address may start a check, rounded up to a
  // whole second (at least one).
  std::chrono::seconds Wait(bool trusted);

 private:
  // A pace kept as the moment its next check is due (one interval per
  // check); a check may start while that lies at most the burst ahead.
  struct Bucket {
    std::chrono::steady_clock::duration interval;
    std::chrono::steady_clock::duration tolerance;
    std::chrono::steady_clock::time_point due;
    bool started = false;
  };
  static Bucket MakeBucket(CheckPace pace);
  static bool Take(Bucket& bucket, std::chrono::steady_clock::time_point now);
  static std::chrono::steady_clock::duration Until(const Bucket& bucket, std::chrono::steady_clock::time_point now);

  Clock clock_;
  std::mutex mutex_;
  Bucket shared_;
  Bucket reserved_;
};

// The owner's own machine: a login from the loopback address.
bool IsOwnersLoopback(const std::string& address);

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
