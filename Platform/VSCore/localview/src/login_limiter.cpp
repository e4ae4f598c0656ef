#include "login_limiter.h"

namespace local_view {

namespace {

// Addresses with failures kept at most; past it the ones that no longer wait
// are forgotten first, so a flood of addresses cannot grow the table without
// bound.
constexpr std::size_t kMaxAddresses = 4096;

}  // namespace

LoginLimiter::LoginLimiter(Clock clock) : clock_(std::move(clock)) {
  if (!clock_) clock_ = [] { return std::chrono::steady_clock::now(); };
}

std::chrono::seconds LoginLimiter::TryBegin(const std::string& address) {
  const auto now = clock_();
  const std::lock_guard<std::mutex> lock(mutex_);
  auto& times = failures_[address];
  while (!times.empty() && now - times.front() >= kWindow) times.pop_front();
  if (times.size() >= static_cast<std::size_t>(kMaxFailures)) {
    const auto wait = times.front() + kWindow - now;
    // Rounded up: a client told "0 seconds" would try too early.
    const auto seconds = std::chrono::ceil<std::chrono::seconds>(wait);
    return seconds.count() > 0 ? seconds : std::chrono::seconds(1);
  }
  times.push_back(now);
  if (failures_.size() > kMaxAddresses) Forget(now);
  return std::chrono::seconds(0);
}

void LoginLimiter::Succeeded(const std::string& address) {
  const std::lock_guard<std::mutex> lock(mutex_);
  failures_.erase(address);
}

void LoginLimiter::Forget(std::chrono::steady_clock::time_point now) {
  for (auto it = failures_.begin(); it != failures_.end();) {
    if (it->second.empty() || now - it->second.back() >= kWindow) {
      it = failures_.erase(it);
    } else {
      ++it;
    }
  }
}

}  // namespace local_view
