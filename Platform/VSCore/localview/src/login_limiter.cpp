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

LoginLimiter::Try LoginLimiter::TryBegin(const std::string& address) {
  const auto now = clock_();
  const std::lock_guard<std::mutex> lock(mutex_);
  auto& times = failures_[address];
  while (!times.empty() && now - times.front() >= kWindow) times.pop_front();
  Try result;
  if (times.size() >= static_cast<std::size_t>(kMaxFailures)) {
    const auto wait = times.front() + kWindow - now;
    // Rounded up: a client told "0 seconds" would try too early.
    const auto seconds = std::chrono::ceil<std::chrono::seconds>(wait);
    result.wait = seconds.count() > 0 ? seconds : std::chrono::seconds(1);
    return result;
  }
  result.clean = times.empty();
  times.push_back(now);
  if (failures_.size() > kMaxAddresses) Forget(now);
  return result;
}

void LoginLimiter::Withdraw(const std::string& address) {
  const std::lock_guard<std::mutex> lock(mutex_);
  const auto found = failures_.find(address);
  if (found == failures_.end()) return;
  if (!found->second.empty()) found->second.pop_back();
  if (found->second.empty()) failures_.erase(found);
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

CheckSlots::CheckSlots(int shared, int reserved) : shared_(shared), reserved_(reserved) {}

bool CheckSlots::TryAcquire(bool clean) {
  const std::lock_guard<std::mutex> lock(mutex_);
  if (busy_ >= (clean ? shared_ + reserved_ : shared_)) return false;
  ++busy_;
  return true;
}

void CheckSlots::Release() {
  const std::lock_guard<std::mutex> lock(mutex_);
  --busy_;
}

}  // namespace local_view
