// What every connection of one run of the service shares: the options, the
// sessions, the stream counters, the threads that do slow work and the live
// feeds being watched.
#pragma once

#include <atomic>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/thread_pool.hpp>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "login_limiter.h"
#include "platform/vscore/local_view.h"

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

struct Shared {
  explicit Shared(const ServiceOptions& o);

  // Whether the page lists a camera of that id.
  bool HasCamera(const std::string& id) const;
  // The camera's feed, shared by its viewers: `live` is asked only when no
  // one watches it yet. Null for no such camera; std::runtime_error when it
  // cannot be watched now.
  std::shared_ptr<Feed> Watch(const std::string& camera);

  bool HasSession(const std::string& id);
  std::string NewSession();
  void EndSession(const std::string& id);

  const ServiceOptions options;
  bool tls = false;
  std::optional<boost::asio::ssl::context> ssl;
  LoginLimiter limiter;
  ViewerLimits limits;
  std::atomic<std::size_t> connections{0};
  // Password checks are slow on purpose: they run here, not on the threads
  // that serve the other connections.
  std::unique_ptr<boost::asio::thread_pool> checker;
  // Reading recordings and exporting them: here, so that a slow disk never
  // holds up the threads that serve the connections.
  std::unique_ptr<boost::asio::thread_pool> workers;
  const std::shared_ptr<WakeGate> gate = std::make_shared<WakeGate>();

  std::mutex mutex;
  std::string passwordHash;
  std::uint64_t passwordGeneration = 0;
  std::uint64_t sessionCounter = 0;
  std::map<std::string, std::uint64_t> sessions;  // id -> creation order

 private:
  std::mutex feedsMutex_;
  std::map<std::string, std::weak_ptr<Feed>> feeds_;
};

}  // namespace local_view
