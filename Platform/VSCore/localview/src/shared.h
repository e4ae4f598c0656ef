// What every connection of one run of the service shares: the options, the
// sessions, the stream counters, the threads that do slow work and the live
// feeds being watched.
#pragma once

#include <atomic>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/thread_pool.hpp>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "connection_gate.h"
#include "login_limiter.h"
#include "platform/vscore/localview/local_view.h"
#include "platform/vscore/streamer/archive_player.h"
#include "platform/vscore/streamer/timeline.h"

namespace local_view {

// A camera's live feed while anyone watches it: dropping the last holder
// lets the server stop feeding the hub (`keep` goes before the hub).
struct Feed {
  ServiceOptions::LiveFeed feed;
};

// Says whether the run's threads still take work: a hub calls its viewers'
// wakes from a camera's thread, which may come after the service stopped.
struct WakeGate {
  std::mutex mutex;
  bool open = true;
};

// A session ends after kSessionIdle without a request or an open stream:
// a tab left open on a shared computer stops opening the cameras within the
// half hour, while the page asks again whenever the user does anything. And
// kSessionLifetime after the login whatever it does: a cookie that was
// copied is of no use past a working day, and the owner logs in once a day.
constexpr std::chrono::minutes kSessionIdle{30};
constexpr std::chrono::hours kSessionLifetime{12};

// The days' timelines lately read from the index: pages that stay current
// ask every few seconds, and however many do, a camera's day is read at most
// once per kFresh.
class TimelineCache {
 public:
  static constexpr std::chrono::seconds kFresh{1};

  // The timeline read no longer than kFresh before `now`; false when none is.
  bool Find(const std::string& camera, int quality, const std::string& day, std::chrono::steady_clock::time_point now,
            streamer::Timeline& timeline);
  void Keep(const std::string& camera, int quality, const std::string& day, std::chrono::steady_clock::time_point now,
            const streamer::Timeline& timeline);

 private:
  struct Entry {
    std::chrono::steady_clock::time_point read;
    streamer::Timeline timeline;
  };
  std::mutex mutex_;
  std::map<std::string, Entry> entries_;
};

// The streams open in a run, so that a service that stops can say goodbye
// to each (a close with 1001) and give their clients a moment to answer,
// rather than drop them.
class OpenStreams {
 public:
  // A stream that has begun, on the service's thread; `goAway` closes it
  // with the goodbye, called there. Its number, to say when it has ended;
  // goingAway tells that the service stops already (the stream says its
  // goodbye itself).
  std::uint64_t Add(std::function<void()> goAway, bool& goingAway);
  // It has ended (its close answered, or cut off).
  void Remove(std::uint64_t id);
  // On the service's thread: the goodbye to every open stream and to any
  // that begins after.
  void GoAway();
  // Until every stream has ended, or the deadline; true when they all have.
  bool WaitUntilEnded(std::chrono::steady_clock::time_point deadline);

 private:
  std::mutex mutex_;
  std::condition_variable ended_;
  bool goingAway_ = false;
  std::uint64_t next_ = 0;
  std::map<std::uint64_t, std::function<void()>> streams_;
};

// Why a session ended, as the streams it opened are told.
enum class SessionEnd_t { kOpen, kSignedOut, kExpired, kPasswordChanged };

struct Shared;

// What a stream holds of the session that opened it: the session does not
// idle while it is held (its idle time starts when the last hold goes), and
// the holder learns that it ended and why.
class SessionHold {
 public:
  SessionHold(Shared& shared, std::string id) : shared_(shared), id_(std::move(id)) {}
  ~SessionHold();
  SessionHold(const SessionHold&) = delete;
  SessionHold& operator=(const SessionHold&) = delete;

 private:
  friend struct Shared;
  Shared& shared_;
  const std::string id_;
  // Set under the shared mutex when the session ends.
  std::atomic<SessionEnd_t> ended_{SessionEnd_t::kOpen};
  // Called, under the shared mutex, when the session ends.
  std::function<void()> wake_;
};

struct Shared {
  explicit Shared(const ServiceOptions& o);

  // Whether the page lists a camera of that id.
  bool HasCamera(const std::string& id) const;
  // What the recorder does with the camera now, by the state the page
  // lists: "off" or none, not recorded; "recording", written now; any other
  // (unreachable, waiting for a detection, its archive unavailable) paused.
  streamer::CameraRecording_t Recording(const std::string& camera) const;
  // The camera's feed, shared by its viewers: `live` is asked only when no
  // one watches it yet. Null for no such camera; std::runtime_error when it
  // cannot be watched now.
  std::shared_ptr<Feed> Watch(const std::string& camera);

  // Whether the id names a session that has not ended; a session in use
  // is not idle.
  bool HasSession(const std::string& id);
  std::string NewSession(const std::string& address);
  void EndSession(const std::string& id);
  // Whether a session was opened from the address and has not ended.
  bool AddressHasSession(const std::string& address);
  // Keeps a session from idling while a stream opened with it runs; null
  // when it names no session.
  std::shared_ptr<SessionHold> HoldSession(const std::string& id);
  // Whether the held session has ended by now (by time, or as another
  // thread ended it), and why.
  SessionEnd_t CheckSession(SessionHold& hold);
  // `wake` is called as soon as the held session ends (a logout, a new
  // password; at once when it has ended already), so that the stream need
  // not wait for its next look: it must only hand the work on (a post),
  // since it runs under the shared mutex.
  void WakeOnEnd(SessionHold& hold, std::function<void()> wake);
  // A new password: every session ends, and logins checked against the old
  // one open none.
  void ChangePassword(const std::string& hash);
  std::chrono::steady_clock::time_point Now() const;

  const ServiceOptions options;
  bool tls = false;
  std::optional<boost::asio::ssl::context> ssl;
  LoginLimiter limiter;
  CheckSlots checks;
  CheckRate checkRate;
  TimelineCache timelines;
  // Set when the run starts, from the open-file limit.
  std::unique_ptr<ConnectionGate> admission;
  ViewerLimits limits;
  // Password checks are slow on purpose: they run here, not on the threads
  // that serve the other connections.
  std::unique_ptr<boost::asio::thread_pool> checker;
  // Reading recordings and exporting them: here, so that a slow disk never
  // holds up the threads that serve the connections.
  std::unique_ptr<boost::asio::thread_pool> workers;
  const std::shared_ptr<WakeGate> gate = std::make_shared<WakeGate>();
  OpenStreams streams;

  std::mutex mutex;
  std::string passwordHash;
  std::uint64_t passwordGeneration = 0;
  std::uint64_t sessionCounter = 0;
  struct Session {
    std::uint64_t order = 0;
    std::string address;
    std::chrono::steady_clock::time_point created;
    std::chrono::steady_clock::time_point used;
    // The streams opened with it, which hold it.
    std::vector<SessionHold*> holds;
  };
  std::map<std::string, Session> sessions;

 private:
  friend class SessionHold;
  // Under `mutex`: whether the session has ended by time (then it is gone).
  bool Expired(std::map<std::string, Session>::iterator session, std::chrono::steady_clock::time_point now);
  // Under `mutex`: the session ends, and its streams are told why.
  void End(std::map<std::string, Session>::iterator session, SessionEnd_t why);
  void Release(SessionHold& hold);

  std::mutex feedsMutex_;
  std::map<std::string, std::weak_ptr<Feed>> feeds_;
};

}  // namespace local_view
