// The built videoserverd in its record mode as a child process: it records
// the loopback RTSP server's clip into a daxo file until a stop signal, and
// the file is read back.
//
// Made to hold on a machine at full load: the stream travels over TCP, so no
// RTP packet is lost when a receiver is not scheduled in time (over UDP a
// lost packet is a lost frame, and the count of frames lags), and the test
// waits for the file to change instead of reading it again and again on a
// processor the server and the RTSP server need.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "daxo_file.h"
#include "json_text.h"
#include "loopback_rtsp_server.h"
#include "process.h"
#include "test_paths.h"
#include "wait_for_writes.h"

namespace {

namespace daxo = utils::daxo;

// The type of the first NAL unit of an Annex B payload; -1 without a start code.
int FirstNalType(const std::string& payload) {
  const std::size_t start = payload.find(std::string("\0\0\1", 3));
  if (start == std::string::npos || start + 3 >= payload.size()) return -1;
  return payload[start + 3] & 0x1f;
}

// Whether the process has ended (it is left to be reaped).
bool HasEnded(pid_t pid) {
  siginfo_t info{};
  return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid == pid;
}

class RecordMode : public ::testing::Test {
 protected:
  // Waits until the file holds that many video packets, looking again each
  // time something in its folder is written; false when the server ended
  // first or the bound passed.
  bool WaitForVideo(pid_t server, std::size_t packets, std::chrono::seconds bound) const {
    return test_support::WaitForWrites(
        dir_.Path(), [&] { return test_support::ReadDaxoFile(out_).OfType(daxo::kVideoPacket).size() >= packets; },
        [server] { return HasEnded(server); }, bound);
  }

  // Runs videoserverd with the arguments (in the folder startIn when one is
  // given) until the file holds a second of video, then sends the signal; its
  // exit status.
  int RecordUntil(const std::vector<std::string>& args, int signal, const std::string& startIn = std::string()) {
    std::vector<std::string> command = args;
    if (!startIn.empty())
      command.insert(command.begin(), {"-c", "cd \"$0\" && exec \"$@\"", startIn, VIDEOSERVERD_EXECUTABLE});
    test_support::ChildProcess server(
        startIn.empty() ? VIDEOSERVERD_EXECUTABLE : "sh", command,
        {"TROVIX_CORE_JOURNAL=" + journal_, "KORVANE_DUMPS_PATH=", "HOME=" + dir_.Path()});
    // A bound for a loaded machine, below ctest's 300 s.
    EXPECT_TRUE(WaitForVideo(server.Pid(), 25, std::chrono::seconds(120)))
        << "video packets: " << test_support::ReadDaxoFile(out_).OfType(daxo::kVideoPacket).size()
        << (HasEnded(server.Pid()) ? ", the server has ended" : ", the server still runs");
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
  test_support::LoopbackRtspServer rtsp_{test_support::TestClipPath(), std::string(), std::string(),
                                         test_support::LoopbackRtspServer::kTcpOnly};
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

// The camera's password is hidden from the process list in either form of
// the option, and the camera still gets it: the recording is made.
TEST_F(RecordMode, TheUrlsPasswordIsHiddenFromTheCommandLine) {
  const test_support::LoopbackRtspServer camera(test_support::TestClipPath(), "viewer", "gate-secret-42",
                                                test_support::LoopbackRtspServer::kTcpOnly);
  const std::string url = camera.Url("viewer", "gate-secret-42");
  for (const std::vector<std::string>& args : {std::vector<std::string>{"--record", out_, "--rec-url", url},
                                               std::vector<std::string>{"--record", out_, "--rec-url=" + url}}) {
    SCOPED_TRACE(args.back());
    test_support::ChildProcess server(
        VIDEOSERVERD_EXECUTABLE, args,
        {"TROVIX_CORE_JOURNAL=" + journal_, "KORVANE_DUMPS_PATH=", "HOME=" + dir_.Path()});
    // A bound for a loaded machine, below ctest's 300 s.
    EXPECT_TRUE(WaitForVideo(server.Pid(), 25, std::chrono::seconds(120)));
    std::string command = test_support::ReadFile("/proc/" + std::to_string(server.Pid()) + "/cmdline");
    std::replace(command.begin(), command.end(), '\0', ' ');
    EXPECT_EQ(command.find("gate-secret-42"), std::string::npos) << command;
    EXPECT_NE(command.find("rtsp://viewer:xxxxxxxxxxxxxx@127.0.0.1:"), std::string::npos) << command;
    server.Signal(SIGTERM);
    EXPECT_EQ(server.Wait(), 0);
    std::remove(journal_.c_str());
    std::remove(out_.c_str());
  }
}

// A medium or low stream is recorded through the high-stream slot, under the
// camera's own name, into the file named from the folder the command was
// started in, whatever folder the configuration's "cwd" names.
TEST_F(RecordMode, RecordsAStreamOfAConfiguredCamera) {
  const std::string config = dir_.File("server.config");
  const std::string elsewhere = dir_.File("elsewhere");
  ASSERT_EQ(::mkdir(elsewhere.c_str(), 0755), 0);
  std::ofstream(config) << R"({"system": {"cwd": ")" << elsewhere << R"("},
      "logging": {"path": ")"
                        << dir_.File("server.log") << R"(", "rtspPath": ")" << dir_.File("rtsp.log") << R"("},
      "cameras": [{"id": 5, "name": "Gate", "useCamera": true, "rtspTransport": "tcp",
                   "urlHigh": "rtsp://127.0.0.1:9/high", "urlLow": ")"
                        << rtsp_.Url() << R"("}]})";
  EXPECT_EQ(RecordUntil({"--record", "out.daxo", "-c", config, "--rec-cam-id", "5", "--rec-cam-stream", "low"}, SIGINT,
                        dir_.Path()),
            0);
  ExpectRecording();
  EXPECT_TRUE(std::filesystem::is_empty(elsewhere));
  const std::vector<std::string> inputs = InputDevices();
  ASSERT_EQ(inputs.size(), 1u);
  EXPECT_NE(inputs[0].find("name=`Gate' url=`" + rtsp_.Url() + "'"), std::string::npos) << inputs[0];
}

}  // namespace
