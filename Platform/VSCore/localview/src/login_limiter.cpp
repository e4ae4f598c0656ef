/*
 * Decides whether a login may be tried now, by three separate limits, each behind its own mutex.
 * LoginLimiter records a try as a failure in TryBegin, and Succeeded or Withdraw takes it back.
 * CheckRate spaces out the starts of checks, and GiveBack undoes a start that led to no check.
 * CheckSlots bounds how many run together, and one Release must follow each place taken.
 */
#include "login_limiter.h"

#include <algorithm>

namespace local_view {

namespace {

// Addresses with failures kept at most; past it the ones that no longer wait
// are forgotten first, so a flood of addresses cannot grow the table without
// bound.
constexpr std::size_t kMaxAddresses = 4096;
// Addresses that logged in kept at most; the oldest go first.
constexpr std::size_t kMaxTrusted = 256;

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
  // Refused tries are not recorded, so asking again does not lengthen the wait. With failures at
  // 0, 1, 2, 3 and 4 s, a try at 10.5 s has 49.5 s left and is told 50.
  if (times.size() >= static_cast<std::size_t>(kMaxFailures)) {
    const auto wait = times.front() + kWindow - now;
    // Rounded up: a client told "0 seconds" would try too early.
    const auto seconds = std::chrono::ceil<std::chrono::seconds>(wait);
    result.wait = seconds.count() > 0 ? seconds : std::chrono::seconds(1);
    return result;
  }
  // Read before this try is added, or no address would ever be clean.
  result.clean = times.empty();
  result.trusted = IsOwnersLoopback(address) || trusted_.count(address) > 0;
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
  // The set and the queue hold the same addresses, so one already in the set is sure to be found
  // in the queue.
  if (!trusted_.insert(address).second) {
    trustedOrder_.erase(std::find(trustedOrder_.begin(), trustedOrder_.end(), address));
  }
  trustedOrder_.push_back(address);
  if (trustedOrder_.size() > kMaxTrusted) {
    trusted_.erase(trustedOrder_.front());
    trustedOrder_.pop_front();
  }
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

bool IsOwnersLoopback(const std::string& address) {
  return address == "127.0.0.1" || address == "::1" || address == "::ffff:127.0.0.1";
}

CheckRate::CheckRate(Clock clock, CheckPace shared, CheckPace reserved)
    : clock_(std::move(clock)), shared_(MakeBucket(shared)), reserved_(MakeBucket(reserved)) {
  if (!clock_) clock_ = [] { return std::chrono::steady_clock::now(); };
}

CheckRate::Bucket CheckRate::MakeBucket(CheckPace pace) {
  Bucket bucket;
  bucket.interval = std::chrono::steady_clock::duration(std::chrono::minutes(1)) / std::max(1, pace.perMinute);
  // At 30 a minute with a burst of 10 the interval is 2 s and the tolerance 18 s: ten checks start
  // at once, which puts the due moment 20 s ahead, and the eleventh waits 2 s.
  bucket.tolerance = bucket.interval * (std::max(1, pace.burst) - 1);
  return bucket;
}

bool CheckRate::Take(Bucket& bucket, std::chrono::steady_clock::time_point now) {
  if (!bucket.started) {
    bucket.started = true;
    bucket.due = now;
  }
  if (Until(bucket, now).count() > 0) return false;
  // Counting from now when the due moment has passed keeps a long quiet spell from adding up to
  // more than the burst.
  bucket.due = std::max(bucket.due, now) + bucket.interval;
  return true;
}

std::chrono::steady_clock::duration CheckRate::Until(const Bucket& bucket, std::chrono::steady_clock::time_point now) {
  if (!bucket.started) return std::chrono::steady_clock::duration::zero();
  return std::max(std::chrono::steady_clock::duration::zero(), bucket.due - bucket.tolerance - now);
}

CheckRate::Share_t CheckRate::TryTake(bool trusted) {
  const auto now = clock_();
  const std::lock_guard<std::mutex> lock(mutex_);
  if (Take(shared_, now)) return kShared;
  if (trusted && Take(reserved_, now)) return kReserved;
  return kNone;
}

void CheckRate::GiveBack(Share_t share) {
  const std::lock_guard<std::mutex> lock(mutex_);
  // Take added one interval, so taking one off frees that start again; kNone changes nothing.
  if (share == kShared) shared_.due -= shared_.interval;
  if (share == kReserved) reserved_.due -= reserved_.interval;
}

std::chrono::seconds CheckRate::Wait(bool trusted) {
  const auto now = clock_();
  const std::lock_guard<std::mutex> lock(mutex_);
  auto wait = Until(shared_, now);
  if (trusted) wait = std::min(wait, Until(reserved_, now));
  const auto seconds = std::chrono::ceil<std::chrono::seconds>(wait);
  return seconds.count() > 0 ? seconds : std::chrono::seconds(1);
}

CheckSlots::CheckSlots(int shared, int reserved) : shared_(shared), reserved_(reserved) {}

bool CheckSlots::TryAcquire(bool clean) {
  const std::lock_guard<std::mutex> lock(mutex_);
  // With 2 shared places and 1 reserved, two running checks turn away other addresses while a
  // clean one still gets the third place.
  if (busy_ >= (clean ? shared_ + reserved_ : shared_)) return false;
  ++busy_;
  return true;
}

void CheckSlots::Release() {
  const std::lock_guard<std::mutex> lock(mutex_);
  --busy_;
}

}  // namespace local_view
