// The built videoserverd in its record mode as a child process: it records
// the loopback RTSP server's clip into a daxo file until a stop signal, and
// the file is read back.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "daxo_file.h"
#include "json_text.h"
#include "loopback_rtsp_server.h"
#include "process.h"
#include "spin_until.h"
#include "test_paths.h"

namespace {

namespace daxo = utils::daxo;

// The type of the first NAL unit of an Annex B payload; -1 without a start code.
int FirstNalType(const std::string& payload) {
  const std::size_t start = payload.find(std::string("\0\0\1", 3));
  if (start == std::string::npos || start + 3 >= payload.size()) return -1;
  return payload[start + 3] & 0x1f;
}

class RecordMode : public ::testing::Test {
 protected:
  // Runs videoserverd with the arguments until the file holds a second of
  // video, then sends the signal; its exit status.
  int RecordUntil(const std::vector<std::string>& args, int signal) {
    test_support::ChildProcess server(
        VIDEOSERVERD_EXECUTABLE, args,
        {"TROVIX_CORE_JOURNAL=" + journal_, "KORVANE_DUMPS_PATH=", "HOME=" + dir_.Path()});
    EXPECT_TRUE(test_support::SpinUntil(
        [&] { return test_support::ReadDaxoFile(out_).OfType(daxo::kVideoPacket).size() >= 25; },
        std::chrono::seconds(120)));  // a bound for a loaded machine, below ctest's 300 s
    server.Signal(signal);
    return server.Wait();
  }

  // A whole recording: a description naming the codec, then
  // video from a key frame on with rising timestamps, ending on a whole packet.
  void ExpectRecording() const {
    const test_support::DaxoFile file = test_support::ReadDaxoFile(out_);
    EXPECT_TRUE(file.endsWhole);
    ASSERT_FALSE(file.packets.empty());
    daxo::StreamDesc desc;
    ASSERT_TRUE(daxo::GetStreamDescription(file.packets.front(), &desc));
    EXPECT_EQ(desc.videoCodec, "h264");
    EXPECT_EQ(desc.audioCodec, "aac");
    EXPECT_EQ(desc.sampleRate, 48000u);
    // An MP4 remux needs the AAC decoder configuration: 48 kHz, one channel.
    EXPECT_EQ(test_support::ParseJson(file.packets.front().GetPayload())["audio"]["config"].asString().substr(0, 4),
              "1188");

    const auto video = file.OfType(daxo::kVideoPacket);
    ASSERT_GE(video.size(), 25u);
    // The first key frame, which came without a time, is stamped one frame
    // (25 fps) before the second, not with the second's time.
    EXPECT_EQ(video[1]->GetTimestamp() - video[0]->GetTimestamp(), 40000);
    // The key frame carries the parameter sets, so a decoder can start there.
    EXPECT_EQ(FirstNalType(video.front()->GetPayload()), 7);
    // Should the clip have ended and been opened anew meanwhile, the source's
    // clock starts over with a new description.
    bool first = true;
    std::int64_t previous = 0;
    for (std::size_t i = 0; i < file.packets.size(); ++i) {
      const daxo::DaxoPacket& packet = file.packets[i];
      if (packet.GetTypeId() == daxo::kStreamDescriptionPacket) first = true;
      if (packet.GetTypeId() == daxo::kAudioPacket) {
        EXPECT_GE(packet.GetTimestamp(), 0) << "packet " << i;
      }
      if (packet.GetTypeId() != daxo::kVideoPacket) continue;
      // FFmpeg gives the first packet of an RTSP stream no time; the file has one.
      EXPECT_GE(packet.GetTimestamp(), 0) << "packet " << i;
      if (first) {
        EXPECT_EQ(packet.GetFlags(), 1) << "packet " << i;
      } else {
        EXPECT_GT(packet.GetTimestamp(), previous) << "packet " << i;
      }
      first = false;
      previous = packet.GetTimestamp();
    }
    EXPECT_FALSE(file.OfType(daxo::kAudioPacket).empty());
  }

  // The AddVideoInputDevice line of the core's journal.
  std::vector<std::string> InputDevices() const {
    std::vector<std::string> lines;
    std::istringstream in(test_support::ReadFile(journal_));
    for (std::string line; std::getline(in, line);) {
      if (line.rfind("AddVideoInputDevice(", 0) == 0) lines.push_back(line);
    }
    return lines;
  }

  test_support::TempDir dir_;
  const std::string out_ = dir_.File("out.daxo");
  const std::string journal_ = dir_.File("core.journal");
  test_support::LoopbackRtspServer rtsp_{test_support::TestClipPath()};
};

// Any stop signal ends the recording, a hangup too.
TEST_F(RecordMode, RecordsAUrlUntilAStopSignal) {
  for (const int signal : {SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signal);
    EXPECT_EQ(RecordUntil({"--record", out_, "--rec-url", rtsp_.Url()}, signal), 0);
    ExpectRecording();
    const std::vector<std::string> inputs = InputDevices();
    ASSERT_EQ(inputs.size(), 1u);
    EXPECT_NE(inputs[0].find("name=`StreamRecorder' url=`" + rtsp_.Url() + "'"), std::string::npos) << inputs[0];
    std::remove(journal_.c_str());
    std::remove(out_.c_str());
  }
}

// A medium or low stream is recorded through the high-stream slot, under the
// camera's own name.
TEST_F(RecordMode, RecordsAStreamOfAConfiguredCamera) {
  const std::string config = dir_.File("server.config");
  std::ofstream(config) << R"({"logging": {"path": ")" << dir_.File("server.log") << R"(", "rtspPath": ")"
                        << dir_.File("rtsp.log") << R"("},
      "cameras": [{"id": 5, "name": "Gate", "useCamera": true, "urlHigh": "rtsp://127.0.0.1:9/high",
                   "urlLow": ")"
                        << rtsp_.Url() << R"("}]})";
  EXPECT_EQ(RecordUntil({"--record", out_, "-c", config, "--rec-cam-id", "5", "--rec-cam-stream", "low"}, SIGINT), 0);
  ExpectRecording();
  const std::vector<std::string> inputs = InputDevices();
  ASSERT_EQ(inputs.size(), 1u);
  EXPECT_NE(inputs[0].find("name=`Gate' url=`" + rtsp_.Url() + "'"), std::string::npos) << inputs[0];
}

}  // namespace
