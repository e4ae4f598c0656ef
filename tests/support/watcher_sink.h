// A watcher of a camera's live stream as the media core hands it over: what
// it was told, in order, as "description", "lost", or a packet
// "v<decode time in ms>" ("k" for a key frame, "a" for sound).
#pragma once

#include <algorithm>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "platform/vscore/media/stream_sniffer.h"

namespace media_test {

class WatcherSink : public vs_stream::PacketSink {
 public:
  // A video packet after this many throws instead (0: never).
  explicit WatcherSink(std::size_t throwAfter = 0) : throwAfter_(throwAfter) {}

  void OnStreamDescription(const vs_stream::StreamDescription& description) override {
    std::lock_guard<std::mutex> lock(mutex_);
    description_ = description;
    events_.push_back("description");
  }
  void OnVideoPacket(const vs_stream::MediaPacket& packet) override {
    std::shared_ptr<void> release;  // released within the call, after the sink's own lock
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (throwAfter_ > 0 && packets_ == throwAfter_) throw std::runtime_error("the viewer broke down");
      events_.push_back((packet.keyFrame ? "k" : "v") + std::to_string(packet.DecodeTime() / 1000));
      ++packets_;
      if (releaseAfter_ > 0 && packets_ >= releaseAfter_ && handle_) {
        release = std::move(handle_);
        releasedAt_ = packets_;
      }
    }
  }
  void OnAudioPacket(const vs_stream::MediaPacket& packet) override {
    Record("a" + std::to_string(packet.DecodeTime() / 1000));
  }
  void OnSourceLost() override { Record("lost"); }

  // Keeps the handle of its own watch and releases it from within the call
  // of a video packet, once it got this many.
  void ReleaseWithin(std::shared_ptr<void> handle, std::size_t after) {
    std::lock_guard<std::mutex> lock(mutex_);
    handle_ = std::move(handle);
    releaseAfter_ = after;
  }

  std::vector<std::string> Events() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_;
  }
  std::size_t Packets() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return packets_;
  }
  vs_stream::StreamDescription Description() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return description_;
  }
  // The video packets it had when it released its handle; 0 while it holds it.
  std::size_t ReleasedAt() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return releasedAt_;
  }

 protected:
  void Record(std::string event) {
    std::lock_guard<std::mutex> lock(mutex_);
    events_.push_back(std::move(event));
  }

 private:
  const std::size_t throwAfter_;
  mutable std::mutex mutex_;
  std::vector<std::string> events_;
  std::size_t packets_ = 0;
  vs_stream::StreamDescription description_;
  std::shared_ptr<void> handle_;
  std::size_t releaseAfter_ = 0;
  std::size_t releasedAt_ = 0;
};

// A watcher that also notes where the hand-over of a join ended.
class CatchingUpSink : public WatcherSink {
 public:
  void OnCaughtUp() override { Record("caught up"); }
};

// Whether the events are what a sink may be told: a description before the
// first packet and again after each loss, and the video packets of each
// description in steps of `stepMs` (a key frame every `keyEveryMs`); empty
// when they are, else the first that is not.
inline std::string FirstOutOfOrder(const std::vector<std::string>& events, std::int64_t stepMs,
                                   std::int64_t keyEveryMs) {
  bool described = false;
  std::int64_t lastMs = -1;
  for (std::size_t i = 0; i < events.size(); ++i) {
    const std::string& event = events[i];
    const std::string where = "event " + std::to_string(i) + " \"" + event + "\"";
    if (event == "description") {
      if (described) return where + ": described twice";
      described = true;
      lastMs = -1;
      continue;
    }
    if (event == "lost") {
      if (!described) return where + ": lost before a description";
      described = false;
      continue;
    }
    if (event == "caught up") continue;
    if (!described) return where + ": a packet before the description";
    if (event[0] == 'a') continue;
    const std::int64_t ms = std::stoll(event.substr(1));
    if ((event[0] == 'k') != (ms % keyEveryMs == 0)) return where + ": the wrong kind of frame";
    if (lastMs >= 0 && ms != lastMs + stepMs) return where + ": not the packet after " + std::to_string(lastMs);
    lastMs = ms;
  }
  return std::string();
}

}  // namespace media_test
