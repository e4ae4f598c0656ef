// The watchers of a camera's main stream (RecordingEngine::WatchLive): each
// watcher's sink, moved from stream to stream with its camera, and the handle
// that ends the watch when it goes.
#pragma once

#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "platform/vscore/media/live_stream_seam.h"
#include "platform/vscore/media/stream_sniffer.h"
#include "platform/vscore/utils/entity_id.h"
#include "platform/vscore/utils/utils_log.h"

namespace vs_core {

// A watcher's sink while its handle lives, moved from stream to stream with
// its camera. Every call of the watcher's sink runs under the mutex, so that
// once End returns none runs or follows.
class WatchSink : public vs_stream::PacketSink {
 public:
  WatchSink(utils::EntityId camera, std::shared_ptr<vs_stream::PacketSink> sink)
      : camera(camera), sink_(std::move(sink)) {}

  void OnStreamDescription(const vs_stream::StreamDescription& description) override {
    Call([this, &description](vs_stream::PacketSink& sink) {
      described_ = true;
      sink.OnStreamDescription(description);
    });
  }
  void OnVideoPacket(const vs_stream::MediaPacket& packet) override {
    Call([&packet](vs_stream::PacketSink& sink) { sink.OnVideoPacket(packet); });
  }
  void OnAudioPacket(const vs_stream::MediaPacket& packet) override {
    Call([&packet](vs_stream::PacketSink& sink) { sink.OnAudioPacket(packet); });
  }
  void OnSourceLost() override {
    Call([this](vs_stream::PacketSink& sink) {
      described_ = false;
      sink.OnSourceLost();
    });
  }
  void OnCaughtUp() override {
    Call([](vs_stream::PacketSink& sink) { sink.OnCaughtUp(); });
  }

  // Taken off a stream: a watcher that was told of a source hears that it
  // is gone, so that the next stream's description starts anew.
  void Detached() {
    try {
      Call([this](vs_stream::PacketSink& sink) {
        if (!described_) return;
        described_ = false;
        sink.OnSourceLost();
      });
    } catch (const std::exception& e) {
      utils::LogOnChannel(MediaLogger(), ulxlog::kError,
                          "A watcher of camera " + camera.ToString() + " failed and is let go: " + e.what());
    } catch (...) {
      utils::LogOnChannel(MediaLogger(), ulxlog::kError,
                          "A watcher of camera " + camera.ToString() + " failed and is let go");
    }
  }

  // Lets the sink go. From within one of the sink's own calls it goes once
  // that call returns.
  void End() {
    ended_ = true;
    if (caller_.load() == std::this_thread::get_id()) return;
    std::shared_ptr<vs_stream::PacketSink> gone;  // let go after the lock
    std::lock_guard<std::mutex> lock(mutex_);
    gone = std::move(sink_);
  }

  // Its handle went, or its sink failed.
  bool Ended() const { return ended_; }

  const utils::EntityId camera;
  std::weak_ptr<SourceStream> attached;  // under the engine's lock

 private:
  template <class Function>
  void Call(const Function& function) {
    std::shared_ptr<vs_stream::PacketSink> gone;  // let go after the lock
    std::lock_guard<std::mutex> lock(mutex_);
    if (!sink_ || ended_) return;
    caller_ = std::this_thread::get_id();
    try {
      function(*sink_);
    } catch (...) {
      // The stream that called lets this sink go and logs why.
      caller_ = std::thread::id();
      ended_ = true;
      gone = std::move(sink_);
      throw;
    }
    caller_ = std::thread::id();
    if (ended_) gone = std::move(sink_);
  }

  std::mutex mutex_;
  std::shared_ptr<vs_stream::PacketSink> sink_;  // under mutex_
  bool described_ = false;                       // under mutex_
  std::atomic<bool> ended_{false};
  std::atomic<std::thread::id> caller_{};  // the thread inside a call of the sink
};

// The watchers of a camera, and the stream read for them alone while the
// camera does not read its main stream itself.
struct Watched {
  std::vector<std::shared_ptr<WatchSink>> watches;
  std::shared_ptr<SourceStream> viewOnly;
};

// Ends its watch when it goes. Released on a stream's thread, it only lets
// the sink go: whoever holds the engine's lock may be waiting for that
// thread, so the next tick takes the watch off its stream.
class WatchHandle {
 public:
  WatchHandle(std::shared_ptr<WatchSink> watch, std::function<void()> release)
      : watch_(std::move(watch)), release_(std::move(release)) {}
  ~WatchHandle() {
    watch_->End();
    if (!OnStreamThread()) release_();
  }
  WatchHandle(const WatchHandle&) = delete;
  WatchHandle& operator=(const WatchHandle&) = delete;

 private:
  const std::shared_ptr<WatchSink> watch_;
  const std::function<void()> release_;
};

}  // namespace vs_core
