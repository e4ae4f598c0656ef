/*
 * Holds the state that requests have in common: sessions, cached timelines, open streams, live
 * feeds and the login limits. NewSession adds a session, HasSession renews it, and the ways a
 * session can end lead through End, which tells its holds the reason before erasing it. A
 * SessionHold keeps its session from going idle until the hold is destroyed. Timelines, streams
 * and feeds have mutexes of their own, apart from the one for sessions.
 */
#include "shared.h"

#include <openssl/rand.h>

#include <algorithm>
#include <iterator>
#include <stdexcept>

namespace local_view {

namespace {

constexpr std::size_t kMaxSessions = 256;
// Password checks at once: two for anyone, one more kept for addresses that
// failed no login lately or are trusted (see login_limiter.h).
constexpr int kSharedChecks = 2;
constexpr int kReservedChecks = 1;
// Password checks started a minute, for the whole server: a storm of
// guesses from any number of addresses gets the shared pace, trusted
// addresses (the owner's loopback, those that logged in before) the
// reserved one besides.
constexpr CheckPace kSharedPace{30, 10};
constexpr CheckPace kReservedPace{30, 10};

std::string RandomToken() {
  unsigned char bytes[32];
  if (::RAND_bytes(bytes, sizeof bytes) != 1) throw std::runtime_error("no random session id");
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  // Each byte gives two digits, high half first, so 0xa7 becomes a7 and the token is 64 characters
  // long.
  for (const unsigned char b : bytes) {
    out += kHex[b >> 4];
    out += kHex[b & 0xf];
  }
  return out;
}

// Days kept at most: a client naming many days and cameras cannot grow it.
constexpr std::size_t kMostTimelines = 256;

// The camera's length in front keeps keys apart when a name holds a slash: camera a/1, quality 2,
// day x gives 3:a/1/2/x, while camera a, quality 1, day 2/x gives 1:a/1/2/x.
std::string TimelineKey(const std::string& camera, int quality, const std::string& day) {
  return std::to_string(camera.size()) + ":" + camera + "/" + std::to_string(quality) + "/" + day;
}

}  // namespace

bool TimelineCache::Find(const std::string& camera, int quality, const std::string& day,
                         std::chrono::steady_clock::time_point now, streamer::Timeline& timeline) {
  const std::lock_guard<std::mutex> lock(mutex_);
  const auto found = entries_.find(TimelineKey(camera, quality, day));
  // An entry read later than the given moment counts as stale too, so a clock reading from before
  // it cannot make it look fresh.
  if (found == entries_.end() || now < found->second.read || now - found->second.read >= kFresh) return false;
  timeline = found->second.timeline;
  return true;
}

void TimelineCache::Keep(const std::string& camera, int quality, const std::string& day,
                         std::chrono::steady_clock::time_point now, const streamer::Timeline& timeline) {
  const std::lock_guard<std::mutex> lock(mutex_);
  for (auto it = entries_.begin(); it != entries_.end();) {
    const bool stale = now < it->second.read || now - it->second.read >= kFresh;
    it = stale ? entries_.erase(it) : std::next(it);
  }
  // Here only fresh entries are left, and the first in the container goes, whatever its age.
  if (entries_.size() >= kMostTimelines) entries_.erase(entries_.begin());
  entries_[TimelineKey(camera, quality, day)] = Entry{now, timeline};
}

// The flag is read under the lock that GoAway sets it under: a stream added before that is in
// GoAway's copy, and one added later learns of it from goingAway.
std::uint64_t OpenStreams::Add(std::function<void()> goAway, bool& goingAway) {
  const std::lock_guard<std::mutex> lock(mutex_);
  const std::uint64_t id = ++next_;
  streams_.emplace(id, std::move(goAway));
  goingAway = goingAway_;
  return id;
}

void OpenStreams::Remove(std::uint64_t id) {
  const std::lock_guard<std::mutex> lock(mutex_);
  streams_.erase(id);
  if (streams_.empty()) ended_.notify_all();
}

// A copied function may be called after another thread has removed its stream, so it must still be
// callable then.
void OpenStreams::GoAway() {
  std::vector<std::function<void()>> calls;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    goingAway_ = true;
    for (const auto& stream : streams_) calls.push_back(stream.second);
  }
  // Outside the lock: a stream that ends at once removes itself.
  for (const std::function<void()>& call : calls) call();
}

bool OpenStreams::WaitUntilEnded(std::chrono::steady_clock::time_point deadline) {
  std::unique_lock<std::mutex> lock(mutex_);
  return ended_.wait_until(lock, deadline, [this] { return streams_.empty(); });
}

Shared::Shared(const ServiceOptions& o)
    : options(o),
      limiter(o.clock),
      checks(kSharedChecks, kReservedChecks),
      checkRate(o.clock, kSharedPace, kReservedPace),
      limits(o.liveLimit, o.limit) {}

bool Shared::HasCamera(const std::string& id) const {
  if (id.empty() || !options.cameras) return false;
  for (const CameraEntry& camera : options.cameras()) {
    if (camera.id == id) return true;
  }
  return false;
}

streamer::CameraRecording_t Shared::Recording(const std::string& camera) const {
  if (!options.cameras) return streamer::kNotRecorded;
  for (const CameraEntry& entry : options.cameras()) {
    if (entry.id != camera) continue;
    // rfind from position 0 tests for a prefix, so "offline" would count as off. A state that is
    // neither off nor exactly "recording" counts as paused.
    if (entry.state.empty() || entry.state.rfind("off", 0) == 0) return streamer::kNotRecorded;
    return entry.state == "recording" ? streamer::kRecording : streamer::kRecordingPaused;
  }
  return streamer::kNotRecorded;
}

std::shared_ptr<Feed> Shared::Watch(const std::string& camera) {
  // Held while `live` runs: two first viewers coming at once make one feed.
  const std::lock_guard<std::mutex> lock(feedsMutex_);
  for (auto it = feeds_.begin(); it != feeds_.end();) it = it->second.expired() ? feeds_.erase(it) : std::next(it);
  const auto found = feeds_.find(camera);
  if (found != feeds_.end()) {
    if (std::shared_ptr<Feed> feed = found->second.lock()) return feed;
  }
  if (!options.live) return nullptr;
  ServiceOptions::LiveFeed made = options.live(camera);
  if (!made.hub) return nullptr;
  auto feed = std::make_shared<Feed>(Feed{std::move(made)});
  // The map holds only a weak reference, so the feed lasts as long as its viewers, and the next
  // viewer after them makes a new one.
  feeds_[camera] = feed;
  return feed;
}

std::chrono::steady_clock::time_point Shared::Now() const {
  return options.clock ? options.clock() : std::chrono::steady_clock::now();
}

// Needs the mutex held. Holds suspend the idle limit but not the lifetime. A true result means the
// session was erased and the iterator is no longer valid.
bool Shared::Expired(std::map<std::string, Session>::iterator session, std::chrono::steady_clock::time_point now) {
  const Session& s = session->second;
  const bool idle = s.holds.empty() && now - s.used >= kSessionIdle;
  if (!idle && now - s.created < kSessionLifetime) return false;
  End(session, SessionEnd_t::kExpired);
  return true;
}

// Needs the mutex held and calls each wake with it held, so a wake must not call a method that
// locks it or destroy a hold. The raw hold pointers stay valid because Release takes a hold out
// under the same mutex.
void Shared::End(std::map<std::string, Session>::iterator session, SessionEnd_t why) {
  for (SessionHold* hold : session->second.holds) {
    hold->ended_ = why;
    if (hold->wake_) hold->wake_();
  }
  sessions.erase(session);
}

bool Shared::HasSession(const std::string& id) {
  if (id.empty()) return false;
  const auto now = Now();
  const std::lock_guard<std::mutex> lock(mutex);
  const auto found = sessions.find(id);
  if (found == sessions.end() || Expired(found, now)) return false;
  found->second.used = now;
  return true;
}

std::string Shared::NewSession(const std::string& address) {
  std::string id = RandomToken();
  const auto now = Now();
  const std::lock_guard<std::mutex> lock(mutex);
  for (auto it = sessions.begin(); it != sessions.end();) {
    // Taken beforehand, because Expired may erase the current element.
    const auto next = std::next(it);
    Expired(it, now);
    it = next;
  }
  if (sessions.size() >= kMaxSessions) {
    auto oldest = sessions.begin();
    for (auto it = sessions.begin(); it != sessions.end(); ++it) {
      if (it->second.order < oldest->second.order) oldest = it;
    }
    End(oldest, SessionEnd_t::kExpired);
  }
  Session session;
  session.order = ++sessionCounter;
  session.address = address;
  session.created = now;
  session.used = now;
  sessions.emplace(id, std::move(session));
  return id;
}

void Shared::EndSession(const std::string& id) {
  const std::lock_guard<std::mutex> lock(mutex);
  const auto found = sessions.find(id);
  if (found != sessions.end()) End(found, SessionEnd_t::kSignedOut);
}

// The hash, the generation and the sessions change under one lock, so code holding the mutex does
// not see the new hash beside sessions of the old password.
void Shared::ChangePassword(const std::string& hash) {
  const std::lock_guard<std::mutex> lock(mutex);
  passwordHash = hash;
  ++passwordGeneration;
  while (!sessions.empty()) End(sessions.begin(), SessionEnd_t::kPasswordChanged);
}

bool Shared::AddressHasSession(const std::string& address) {
  const auto now = Now();
  const std::lock_guard<std::mutex> lock(mutex);
  for (auto it = sessions.begin(); it != sessions.end(); ++it) {
    const Session& s = it->second;
    // The same limits as in Expired, put the other way round and without ending anything, so the
    // two must change together.
    const bool live = (!s.holds.empty() || now - s.used < kSessionIdle) && now - s.created < kSessionLifetime;
    if (s.address == address && live) return true;
  }
  return false;
}

std::shared_ptr<SessionHold> Shared::HoldSession(const std::string& id) {
  const std::lock_guard<std::mutex> lock(mutex);
  const auto found = sessions.find(id);
  if (found == sessions.end()) return nullptr;
  auto hold = std::make_shared<SessionHold>(*this, id);
  found->second.holds.push_back(hold.get());
  return hold;
}

SessionEnd_t Shared::CheckSession(SessionHold& hold) {
  if (hold.ended_ != SessionEnd_t::kOpen) return hold.ended_;
  const auto now = Now();
  const std::lock_guard<std::mutex> lock(mutex);
  const auto found = sessions.find(hold.id_);
  // This hold is in the session's list, so Expired sets its reason through End before it is
  // returned below.
  if (found != sessions.end()) Expired(found, now);
  return hold.ended_;
}

void Shared::WakeOnEnd(SessionHold& hold, std::function<void()> wake) {
  const std::lock_guard<std::mutex> lock(mutex);
  hold.wake_ = std::move(wake);
  // The session may have ended before there was a wake to call, so it is called here instead.
  if (hold.ended_ != SessionEnd_t::kOpen && hold.wake_) hold.wake_();
}

void Shared::Release(SessionHold& hold) {
  const auto now = Now();
  const std::lock_guard<std::mutex> lock(mutex);
  const auto found = sessions.find(hold.id_);
  if (found == sessions.end()) return;
  std::vector<SessionHold*>& holds = found->second.holds;
  holds.erase(std::remove(holds.begin(), holds.end(), &hold), holds.end());
  // Idle time counts from here; otherwise a session held longer than kSessionIdle would expire as
  // soon as its last hold went.
  found->second.used = now;
}

SessionHold::~SessionHold() { shared_.Release(*this); }

}  // namespace local_view
