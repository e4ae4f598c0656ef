// A clip looped at its own pace into a live hub, as a camera's thread feeds
// it, until the test ends: what a viewer of a live stream watches.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "annexb_clip.h"
#include "platform/vscore/streamer/live_hub.h"

namespace test_support {

class LoopingCamera {
 public:
  // Each loop starts loopUs after the one before, the clip's packets at
  // their times in it. The clip must outlive the camera.
  LoopingCamera(const AnnexBClip& clip, std::int64_t loopUs);
  // Ends the hub's stream and stops.
  ~LoopingCamera();
  LoopingCamera(const LoopingCamera&) = delete;
  LoopingCamera& operator=(const LoopingCamera&) = delete;

  std::shared_ptr<streamer::LiveHub> Hub() const { return hub_; }

 private:
  void Run();

  const AnnexBClip& clip_;
  const std::int64_t loopUs_;
  std::shared_ptr<streamer::LiveHub> hub_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false;
  std::thread thread_;  // last: starts once the rest is made
};

}  // namespace test_support
