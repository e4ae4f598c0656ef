// A stream's source over FFmpeg, read directly: what a network camera is
// opened with, what the input still hands over once the stop is asked or the
// source gives up, and how a camera's clock that is set reaches the stream.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "counted_pictures.h"
#include "loopback_rtsp_server.h"
#include "media_input.h"
#include "test_paths.h"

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

// What FFmpeg read while it probed the source reached the server before the
// stop: asked right after the opening, the input hands all of it over, from
// the first key frame on, and then ends instead of failing, whatever ends the
// read. The camera's parser hands on the picture it kept as its read gives
// way to the stop, and that picture lets the rest go with it; the file's
// sound is not taken, so what its parser hands on is not the input's, and its
// read fails with all of the probing's packets still kept.
TEST(MediaInput, WhatWasReadBeforeTheStopIsHandedOverThenTheInputEnds) {
  const test_support::LoopbackRtspServer camera(test_support::TestClipPath(), std::string(), std::string(),
                                                test_support::LoopbackRtspServer::kTcpOnly);
  const struct {
    std::string url;
    bool sound;
  } sources[] = {{camera.Url(), true}, {"file://" + test_support::TestClipPath(), false}};
  for (const auto& source : sources) {
    SCOPED_TRACE(source.url);
    vs_core::StopSignal stop;
    const std::unique_ptr<vs_core::MediaInput> input = vs_core::MakeMediaInput(source.url, 2, source.sound, stop);
    input->Open();
    stop.Request();
    Counting counting;
    // The probing reads a few seconds of the source at most: far fewer
    // packets than this, so that an input that reads on fails instead of
    // hanging.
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
    EXPECT_TRUE(ended) << "the input still reads the source after the stop";
    EXPECT_GE(counting.keyFrames, 1);
    EXPECT_GT(counting.packets, counting.keyFrames);
  }
}

// Whether each picture an input hands over is left over, in order.
class LeftOver : public vs_core::InputListener {
 public:
  bool WantsPictures() const override { return false; }
  bool WantsSound() const override { return false; }
  void OnPacket(bool video, const vs_stream::MediaPacket& packet) override {
    if (video) pictures.push_back(packet.leftOver);
  }
  void OnPicture(const AVFrame&) override {}
  void OnSound(const AVFrame&) override {}

  std::vector<bool> pictures;
};

// FFmpeg's parser keeps each picture until the next one begins, and hands it
// on when the source gives up: a camera's read that timed out (the network
// held everything for 5 s), or here the end of a raw H.264 file. That
// picture came before: it is handed on as left over, the others as they
// came, and none is lost.
TEST(MediaInput, ThePictureFfmpegKeptIsHandedOnAsLeftOverWhenTheSourceGivesUp) {
  test_support::TempDir dir;
  const std::string raw = dir.File("clip.h264");
  std::size_t written = 0;
  {
    // The clip's pictures as the input hands them on: Annex B, the
    // parameter sets before each key frame.
    class Pictures : public vs_core::InputListener {
     public:
      explicit Pictures(std::ofstream& out) : out_(out) {}
      bool WantsPictures() const override { return false; }
      bool WantsSound() const override { return false; }
      void OnPacket(bool video, const vs_stream::MediaPacket& packet) override {
        if (!video) return;
        out_.write(reinterpret_cast<const char*>(packet.data), static_cast<std::streamsize>(packet.size));
        ++count;
      }
      void OnPicture(const AVFrame&) override {}
      void OnSound(const AVFrame&) override {}
      std::size_t count = 0;

     private:
      std::ofstream& out_;
    };
    std::ofstream out(raw, std::ios::binary);
    vs_core::StopSignal stop;
    const auto clip = vs_core::MakeMediaInput("file://" + test_support::TestClipPath(), 0, false, stop);
    clip->Open();
    Pictures pictures(out);
    while (clip->ReadNext(pictures)) {
    }
    written = pictures.count;
  }
  ASSERT_GT(written, 2u);

  vs_core::StopSignal stop;
  const auto input = vs_core::MakeMediaInput("file://" + raw, 0, false, stop);
  input->Open();
  LeftOver leftOver;
  while (input->ReadNext(leftOver)) {
  }
  std::vector<bool> expected(written, false);
  expected.back() = true;
  EXPECT_EQ(leftOver.pictures, expected);
}

// A camera that is unplugged: FFmpeg's read times out after 5 s without a
// packet, its parser hands on the picture it kept, as left over, and a new
// parser gives the first picture after the silence no time. That picture
// is timed one frame before the next, after the silence. Before, it took
// the time of the picture before the silence: two pictures with one time.
TEST(MediaInput, ThePictureAfterAReadThatTimedOutIsTimedAfterTheSilence) {
  struct Pictures : vs_core::InputListener {
    bool WantsPictures() const override { return false; }
    bool WantsSound() const override { return false; }
    void OnPacket(bool video, const vs_stream::MediaPacket& packet) override {
      if (!video) return;
      decodeUs.push_back(packet.DecodeTime());
      if (packet.leftOver && leftOver < 0) leftOver = static_cast<int>(decodeUs.size()) - 1;
    }
    void OnPicture(const AVFrame&) override {}
    void OnSound(const AVFrame&) override {}
    std::vector<std::int64_t> decodeUs;
    int leftOver = -1;  // the first picture handed on as left over
  };
  test_support::LoopbackRtspServer camera(TROVIX_TEST_COUNTER_CLIP, std::string(), std::string(),
                                          test_support::LoopbackRtspServer::kTcpOnly);
  vs_core::StopSignal stop;
  const auto input = vs_core::MakeMediaInput(camera.Url(), 2, false, stop);
  input->Open();
  Pictures pictures;
  while (pictures.decodeUs.size() < 10) ASSERT_TRUE(input->ReadNext(pictures));
  camera.Unplug(60'000'000);
  while (pictures.leftOver < 0) ASSERT_TRUE(input->ReadNext(pictures));
  camera.Unplug(0);
  const auto after = static_cast<std::size_t>(pictures.leftOver) + 1;
  while (pictures.decodeUs.size() < after + 3) ASSERT_TRUE(input->ReadNext(pictures));
  EXPECT_GE(pictures.decodeUs[after] - pictures.decodeUs[after - 1], 5'000'000) << "the silence timed the read out";
  EXPECT_EQ(pictures.decodeUs[after + 1] - pictures.decodeUs[after], test_support::kCounterFrameUs);
  EXPECT_EQ(pictures.decodeUs[after + 2] - pictures.decodeUs[after + 1], test_support::kCounterFrameUs);
}

// The decoding times of the packets an input hands over, by kind.
class DecodeTimes : public vs_core::InputListener {
 public:
  bool WantsPictures() const override { return false; }
  bool WantsSound() const override { return false; }
  void OnPacket(bool video, const vs_stream::MediaPacket& packet) override {
    (video ? pictures : sound).push_back(packet.DecodeTime());
  }
  void OnPicture(const AVFrame&) override {}
  void OnSound(const AVFrame&) override {}

  std::vector<std::int64_t> pictures;
  std::vector<std::int64_t> sound;
};

// The steps between the times from `from` on that differ from `usual` by
// more than a millisecond.
std::vector<std::int64_t> UnusualSteps(const std::vector<std::int64_t>& times, std::size_t from, std::int64_t usual) {
  std::vector<std::int64_t> steps;
  for (std::size_t i = std::max<std::size_t>(from, 1); i < times.size(); ++i) {
    const std::int64_t step = times[i] - times[i - 1];
    if (std::abs(step - usual) > 1'000) steps.push_back(step);
  }
  return steps;
}

// A camera whose owner sets its clock, while its packets come at the same
// pace: a step back or forward, of a fraction of a second as of many,
// reaches the stream as the step it is, in the pictures' and the sound's
// decoding times alike (the recorder tells a step back from the disorder
// of a few packets by the packets after it). Before, a step back was held
// just past the last time until the camera's clock caught up: 10 s of
// pictures with times 1 us apart, and 0.3 s of them after an NTP correction.
TEST(MediaInput, ACameraClockThatIsSetReachesTheStreamAsAStep) {
  test_support::LoopbackRtspServer camera(test_support::TestClipPath(), std::string(), std::string(),
                                          test_support::LoopbackRtspServer::kTcpOnly);
  vs_core::StopSignal stop;
  const std::unique_ptr<vs_core::MediaInput> input = vs_core::MakeMediaInput(camera.Url(), 2, true, stop);
  input->Open();
  DecodeTimes times;
  // The clip is six seconds long: each case takes less than one.
  const auto read = [&] { ASSERT_TRUE(input->ReadNext(times)) << "the clip ended"; };
  const auto readPictures = [&](std::size_t count) {
    const std::size_t until = times.pictures.size() + count;
    while (times.pictures.size() < until && !::testing::Test::HasFatalFailure()) read();
  };
  readPictures(3);
  ASSERT_FALSE(::testing::Test::HasFatalFailure());
  const std::int64_t frameUs = times.pictures[2] - times.pictures[1];
  ASSERT_GT(frameUs, 0);
  const struct { std::int64_t stepUs; } cases[] = {{-10'000'000}, {10'000'000}, {-10'000'000}, {-300'000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stepUs);
    readPictures(2);
    const std::size_t pictures = times.pictures.size();
    const std::size_t sound = times.sound.size();
    ASSERT_GE(sound, 2u);
    const std::int64_t soundFrameUs = times.sound[sound - 1] - times.sound[sound - 2];
    camera.StepClock(c.stepUs);
    // Sent from the next frame on, however far behind the reading is; then
    // a few more pictures, and the sound's step too.
    while (UnusualSteps(times.pictures, pictures, frameUs).empty() && !::testing::Test::HasFatalFailure()) read();
    readPictures(8);
    while (UnusualSteps(times.sound, sound, soundFrameUs).empty() && !::testing::Test::HasFatalFailure()) read();
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    const std::vector<std::int64_t> steps = UnusualSteps(times.pictures, pictures, frameUs);
    ASSERT_EQ(steps.size(), 1u) << ::testing::PrintToString(steps) << " " << times.pictures.size() - pictures;
    EXPECT_NEAR(steps[0], c.stepUs + frameUs, 1'000);
    const std::vector<std::int64_t> soundSteps = UnusualSteps(times.sound, sound, soundFrameUs);
    ASSERT_EQ(soundSteps.size(), 1u) << "sound " << ::testing::PrintToString(soundSteps);
    EXPECT_NEAR(soundSteps[0], c.stepUs + soundFrameUs, 1'000) << "sound";
  }
}

}  // namespace
