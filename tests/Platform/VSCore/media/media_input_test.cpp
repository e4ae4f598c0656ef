// A stream's source over FFmpeg, read directly: what a network camera is
// opened with, and what the input still hands over once the stop is asked.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "loopback_rtsp_server.h"
#include "media_input.h"

namespace {

// Counts the packets an input hands over; decodes nothing.
class Counting : public vs_core::InputListener {
 public:
  bool WantsPictures() const override { return false; }
  bool WantsSound() const override { return false; }
  void OnPacket(bool video, const vs_stream::MediaPacket& packet) override {
    ++packets;
    if (video && packet.keyFrame) ++keyFrames;
  }
  void OnPicture(const AVFrame&) override {}
  void OnSound(const AVFrame&) override {}

  int packets = 0;
  int keyFrames = 0;
};

// RTP's demuxer unwraps its times itself; FFmpeg's generic correction of a
// wrap would move a camera's sound a day ahead of its pictures. Every RTSP
// transport goes without it.
TEST(MediaInput, AnRtspCameraIsOpenedWithoutTheGenericWrapCorrection) {
  using Options = std::vector<std::pair<std::string, std::string>>;
  const std::pair<std::string, std::string> off{"correct_ts_overflow", "0"};
  for (const int transport : {0, 1, 2}) {
    const Options options = vs_core::NetworkSourceOptions("rtsp", transport);
    EXPECT_NE(std::find(options.begin(), options.end(), off), options.end()) << "transport " << transport;
  }
}

// What FFmpeg read while it probed the camera reached the server before the
// stop: asked right after the opening, the input hands all of it over, from
// the camera's first key frame on, and then ends instead of failing.
TEST(MediaInput, WhatWasReadBeforeTheStopIsHandedOverThenTheInputEnds) {
  const test_support::LoopbackRtspServer camera(test_support::TestClipPath(), std::string(), std::string(),
                                                test_support::LoopbackRtspServer::kTcpOnly);
  vs_core::StopSignal stop;
  const std::unique_ptr<vs_core::MediaInput> input = vs_core::MakeMediaInput(camera.Url(), 2, true, stop);
  input->Open();
  stop.Request();
  Counting counting;
  // The probing reads a few seconds of the camera at most: far fewer packets
  // than this, so that an input that reads on fails instead of hanging.
  constexpr int kMostReads = 100'000;
  int reads = 0;
  bool ended = false;
  while (reads < kMostReads) {
    ++reads;
    if (!input->ReadNext(counting)) {
      ended = true;
      break;
    }
  }
  EXPECT_TRUE(ended) << "the input still reads the camera after the stop";
  EXPECT_GE(counting.keyFrames, 1);
  EXPECT_GT(counting.packets, counting.keyFrames);
}

}  // namespace
