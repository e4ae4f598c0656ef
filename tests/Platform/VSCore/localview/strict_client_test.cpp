// The local view's streams read by a strict WebSocket client that is not
// ours: npm's `ws` (scripts/setup installs it), which checks every frame the
// service sends and fails on any fault. Live from a camera looping a clip,
// playback from the clip recorded into an archive, over HTTP and over HTTPS
// with a certificate made for the test.
#include <gtest/gtest.h>
#include <json/json.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <iostream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "clip_fragments.h"
#include "looping_camera.h"
#include "platform/local_arc/archive.h"
#include "platform/vscore/localview/local_view.h"
#include "platform/vscore/localview/local_view_password.h"
#include "process.h"
#include "test_certificates.h"
#include "test_paths.h"

namespace {

constexpr char kPassword[] = "strict client";
constexpr char kCamera[] = "1";
// 2026-03-10 12:00:00 UTC.
constexpr std::int64_t kRecordedUs = 1'773'144'000'000'000;

std::string NodeModules() { return std::string(TROVIX_TOOLS_DIR) + "/node_modules"; }

// A clip of noise, whose pictures are large (some 140 KB each, a second's
// segment some megabytes): frames far past a TLS record, a socket's buffer
// and a single write, where a writer's faults show. Made by Debian's ffmpeg.
test_support::SourceClip MakeNoisyClip(const std::string& path) {
  const test_support::ProcessResult made = test_support::RunProcess(
      "ffmpeg", {"-nostdin", "-y",        "-v",        "error",
                 "-f",       "lavfi",     "-i",        "testsrc2=s=640x360:r=25,noise=alls=40:allf=t",
                 "-f",       "lavfi",     "-i",        "sine=frequency=440:sample_rate=48000",
                 "-t",       "4",         "-c:v",      "libx264",
                 "-preset",  "ultrafast", "-crf",      "20",
                 "-pix_fmt", "yuv420p",   "-g",        "25",
                 "-bf",      "0",         "-c:a",      "aac",
                 "-b:a",     "64k",       "-shortest", path});
  if (!made.exited || made.exit_code != 0) throw std::runtime_error("ffmpeg made no clip: " + made.err);
  return test_support::ReadSourceClip(path);
}

// One loop of the clip: from its first packet to one picture past its last.
std::int64_t LoopUs(const test_support::SourceClip& clip) {
  const std::int64_t first = clip.packets.front().decodeUs;
  std::int64_t last = first;
  int pictures = 0;
  for (const auto& packet : clip.packets) {
    if (!packet.video) continue;
    last = std::max(last, packet.decodeUs);
    ++pictures;
  }
  return last - first + (pictures > 1 ? (last - first) / (pictures - 1) : 40'000);
}

class StrictClient : public ::testing::TestWithParam<bool> {
 protected:
  bool Tls() const { return GetParam(); }
};

TEST_P(StrictClient, ReadsLiveAndPlaybackWithoutAProtocolError) {
  ASSERT_EQ(::access((NodeModules() + "/ws/package.json").c_str(), R_OK), 0)
      << "ws is missing in " << NodeModules() << " (run scripts/setup)";
  test_support::TempDir dir;
  const test_support::SourceClip clip = MakeNoisyClip(dir.File("noise.mp4"));
  const std::string folder = dir.File("archive");
  {
    auto writable = std::make_shared<local_arc::Archive>(folder, local_arc::ArchiveLimits());
    test_support::RecordClip(writable, kCamera, 1, clip, kRecordedUs);
  }
  local_arc::ArchiveLimits readOnly;
  readOnly.readOnly = true;
  const auto archive = std::make_shared<const local_arc::Archive>(folder, readOnly);
  test_support::LoopingCamera camera(clip, LoopUs(clip));

  local_view::ServiceOptions options;
  options.passwordHash = local_view::HashPassword(kPassword, 1000);
  options.port = 0;
  options.cameras = [] { return std::vector<local_view::CameraEntry>{{kCamera, "Yard", "recording"}}; };
  options.live = [&camera](const std::string& id) {
    local_view::ServiceOptions::LiveFeed feed;
    if (id == kCamera) feed.hub = camera.Hub();
    return feed;
  };
  options.archive = [&archive](const std::string& id) {
    local_view::ServiceOptions::ArchiveSource source;
    if (id == kCamera) source.archive = archive;
    return source;
  };
  std::string caFile;
  if (Tls()) {
    const test_support::TestCertificates& certificates = test_support::TestCertificates::Shared();
    options.certFile = certificates.ChainFile();
    options.keyFile = certificates.KeyFile();
    caFile = certificates.CaFile();
  }
  local_view::Service service(options);
  ASSERT_TRUE(service.Start());
  const std::string base = std::string(Tls() ? "https" : "http") + "://127.0.0.1:" + std::to_string(service.Port());

  // Live: the init and a few segments; playback: the start, the init and
  // segments asked for as the page asks.
  Json::Value plan;
  plan["boundMs"] = 60'000;
  Json::Value live;
  live["name"] = "live";
  live["target"] = std::string("/api/live?camera=") + kCamera;
  live["messages"] = 8;
  live["playback"] = false;
  plan["streams"].append(live);
  Json::Value playback;
  playback["name"] = "playback";
  playback["target"] = std::string("/api/play?camera=") + kCamera + "&from=" + std::to_string(kRecordedUs / 1000);
  playback["messages"] = 12;
  playback["playback"] = true;
  plan["streams"].append(playback);
  Json::StreamWriterBuilder writer;
  writer["indentation"] = "";

  const test_support::ProcessResult run = test_support::RunProcess(
      TROVIX_NODE, {TROVIX_STRICT_CLIENT, NodeModules(), base, kPassword, caFile, Json::writeString(writer, plan)});
  Json::Value seen;
  std::istringstream out(run.out);
  ASSERT_TRUE(Json::parseFromStream(Json::CharReaderBuilder(), out, &seen, nullptr)) << run.out << run.err;
  EXPECT_TRUE(run.exited && run.exit_code == 0) << run.out << run.err;
  EXPECT_EQ(seen["login"].asInt(), 303) << run.out;
  ASSERT_EQ(seen["streams"].size(), 2u) << run.out;
  for (const Json::Value& stream : seen["streams"]) {
    const std::string name = stream["name"].asString();
    EXPECT_TRUE(stream["errors"].empty()) << name << ": " << stream.toStyledString();
    EXPECT_EQ(stream["closeCode"].asInt(), 1000) << name;
    EXPECT_TRUE(stream["pong"].asBool()) << name << ": our ping was answered";
    EXPECT_EQ(stream["boxes"]["ftyp"].asInt(), 1) << name << ": " << stream.toStyledString();
    EXPECT_GE(stream["boxes"]["moof"].asInt(), 2) << name << ": " << stream.toStyledString();
    EXPECT_GT(stream["largest"].asInt(), 64 * 1024) << name << ": frames past a single write of the socket";
    std::cout << (Tls() ? "HTTPS " : "HTTP ") << name << ": " << stream["messages"].asInt() << " messages, "
              << stream["boxes"]["moof"].asInt() << " segments, the largest " << stream["largest"].asInt()
              << " bytes, closed with " << stream["closeCode"].asInt() << "\n";
  }
}

INSTANTIATE_TEST_SUITE_P(HttpAndHttps, StrictClient, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& param) { return param.param ? "Https" : "Http"; });

}  // namespace
