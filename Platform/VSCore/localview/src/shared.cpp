#include "shared.h"

#include <openssl/rand.h>

#include <stdexcept>

namespace local_view {

namespace {

constexpr std::size_t kMaxSessions = 256;

std::string RandomToken() {
  unsigned char bytes[32];
  if (::RAND_bytes(bytes, sizeof bytes) != 1) throw std::runtime_error("no random session id");
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (const unsigned char b : bytes) {
    out += kHex[b >> 4];
    out += kHex[b & 0xf];
  }
  return out;
}

}  // namespace

Shared::Shared(const ServiceOptions& o) : options(o), limiter(o.clock), limits(o.liveLimit, o.limit) {}

bool Shared::HasCamera(const std::string& id) const {
  if (id.empty() || !options.cameras) return false;
  for (const CameraEntry& camera : options.cameras()) {
    if (camera.id == id) return true;
  }
  return false;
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
  feeds_[camera] = feed;
  return feed;
}

bool Shared::HasSession(const std::string& id) {
  if (id.empty()) return false;
  const std::lock_guard<std::mutex> lock(mutex);
  return sessions.count(id) != 0;
}

std::string Shared::NewSession() {
  std::string id = RandomToken();
  const std::lock_guard<std::mutex> lock(mutex);
  if (sessions.size() >= kMaxSessions) {
    auto oldest = sessions.begin();
    for (auto it = sessions.begin(); it != sessions.end(); ++it) {
      if (it->second < oldest->second) oldest = it;
    }
    sessions.erase(oldest);
  }
  sessions.emplace(id, ++sessionCounter);
  return id;
}

void Shared::EndSession(const std::string& id) {
  const std::lock_guard<std::mutex> lock(mutex);
  sessions.erase(id);
}

}  // namespace local_view
