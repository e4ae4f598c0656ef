/*
 * Replays a clip over and over into a live hub, on a thread that starts during construction and
 * runs until the destructor sets the stop flag, wakes it and joins it.
 */
#include "looping_camera.h"

#include <chrono>

namespace test_support {

LoopingCamera::LoopingCamera(const AnnexBClip& clip, std::int64_t loopUs)
    : clip_(clip), loopUs_(loopUs), hub_(std::make_shared<streamer::LiveHub>()), thread_([this] { Run(); }) {}

LoopingCamera::~LoopingCamera() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

void LoopingCamera::Run() {
  const std::int64_t originUs = clip_.packets.front().decodeUs;
  hub_->Begin(clip_.head);
  const auto start = std::chrono::steady_clock::now();
  std::unique_lock<std::mutex> lock(mutex_);
  for (std::int64_t loop = 0;; ++loop) {
    for (const auto& source : clip_.packets) {
      // With loopUs 1000000, a packet 40000 after the clip's first is due at 2040000 in loop 2.
      // Counting from one fixed start keeps delays from adding up.
      const std::int64_t atUs = loop * loopUs_ + source.decodeUs - originUs;
      if (wake_.wait_until(lock, start + std::chrono::microseconds(atUs), [this] { return stop_; })) {
        hub_->End();
        return;
      }
      local_arc::Packet packet = source.View();
      packet.decodeUs += loop * loopUs_;
      packet.presentUs += loop * loopUs_;
      hub_->Write(packet);
    }
  }
}

}  // namespace test_support
