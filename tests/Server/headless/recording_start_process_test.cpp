// The built videoserverd in its run mode, recording a camera (the loopback
// RTSP server) from the server's start: the camera is connected once, and
// its state reads "connecting" until it answers, never "source unreachable"
// while nothing was lost; and the README's recording example records where
// the README says.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstddef>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "env_guard.h"
#include "loopback_rtsp_server.h"
#include "platform/local_arc/archive.h"
#include "process.h"
#include "spin_until.h"
#include "test_paths.h"
#include "wait_for_writes.h"

namespace {

// The lines of the log that hold the text, from where it starts.
std::vector<std::string> LinesWith(const std::string& log, const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(log);
  for (std::string line; std::getline(in, line);) {
    const std::size_t at = line.find(text);
    if (at != std::string::npos) lines.push_back(line.substr(at + text.size()));
  }
  return lines;
}

// videoserverd on the configuration, started where the test stands, with
// a data directory and home of the test's.
std::unique_ptr<test_support::ChildProcess> StartServer(const std::string& config, const std::string& home) {
  return std::make_unique<test_support::ChildProcess>(
      VIDEOSERVERD_EXECUTABLE, std::vector<std::string>{"--config-filename", config},
      std::vector<std::string>{"TROVIX_CORE_RECORDING=on", "KORVANE_DUMPS_PATH=", "KORVANE_STATE_DIR=" + home,
                               "HOME=" + home, "TZ=UTC"});
}

// Until the log says the camera records.
bool RecordingLogged(const std::string& log) {
  return test_support::SpinUntil(
      [&] { return test_support::ReadFile(log).find("Camera 1 recording: recording") != std::string::npos; },
      std::chrono::seconds(60));
}

TEST(RecordingStart, TheCameraIsConnectedOnceAndConnectingUntilItAnswers) {
  const test_support::LoopbackRtspServer camera(test_support::TestClipPath(), std::string(), std::string(),
                                                test_support::LoopbackRtspServer::kTcpOnly);
  const test_support::TempDir dir;
  const std::string log = dir.File("server.log");
  const std::string config = dir.File("server.config");
  ASSERT_EQ(::mkdir(dir.File("archive").c_str(), 0755), 0);
  std::ofstream(config) << R"({"system": {"cloudConfig": false, "timezone": "UTC"},
      "logging": {"path": ")"
                        << log << R"("},
      "archives": [{"id": 1, "name": "Main", "path": ")"
                        << dir.File("archive") << R"(", "useArchive": true}],
      "cameras": [{"id": 1, "name": "Porch", "useCamera": true, "archiveId": 1, "recordType": "continuous",
                   "recordQuality": "high", "rtspTransport": "tcp", "urlHigh": ")"
                        << camera.Url() << R"("}]})";
  const auto server = StartServer(config, dir.Path());
  // Well within the clip, so that nothing but the server's stop ends the connection.
  ASSERT_TRUE(RecordingLogged(log)) << test_support::ReadFile(log);
  server->Signal(SIGTERM);
  EXPECT_EQ(server->Wait(), 0);

  const std::string text = test_support::ReadFile(log);
  // Whether the first tick comes before the camera's first packet depends on the machine.
  std::vector<std::string> states = LinesWith(text, "Camera 1 recording: ");
  if (!states.empty() && states.front() == "connecting") states.erase(states.begin());
  EXPECT_EQ(states, std::vector<std::string>{"recording"}) << text;
  EXPECT_EQ(LinesWith(text, " opened " + camera.Url()).size(), 1u) << text;
  EXPECT_EQ(LinesWith(text, " cannot read ").size(), 0u) << text;
}

// The README's recording example, word for word but for its camera's
// address (the loopback camera's): run from a folder laid out like the
// checkout, the camera that names no archive records into the "archive"
// object's folder, in the data directory the example names, until a
// fragment of it is indexed.
TEST(RecordingStart, TheReadmesRecordingExampleRecordsIntoTheArchiveObject) {
  const std::string example = test_support::ReadFile(test_support::DataPath("headless/recording.config"));
  ASSERT_FALSE(example.empty());
  EXPECT_NE(test_support::ReadFile(TROVIX_README).find("```json\n" + example + "```\n"), std::string::npos)
      << "the README does not quote tests/data/headless/recording.config";
  const std::string exampleUrl = "rtsp://127.0.0.1:8554/front/main";
  const std::size_t at = example.find(exampleUrl);
  ASSERT_NE(at, std::string::npos);

  const test_support::LoopbackRtspServer camera(test_support::TestClipPath(), std::string(), std::string(),
                                                test_support::LoopbackRtspServer::kTcpOnly);
  const test_support::TempDir checkout;
  ASSERT_EQ(::mkdir(checkout.File("build").c_str(), 0755), 0);
  std::ofstream(checkout.File("recording.config"))
      << example.substr(0, at) << camera.Url() << example.substr(at + exampleUrl.size());
  const std::string archive = checkout.File("build/archive");
  const std::string log = checkout.File("build/recording.log");
  const test_support::CurrentDirGuard cwd(checkout.Path());
  const auto server = StartServer("recording.config", checkout.Path());
  ASSERT_TRUE(test_support::SpinUntil([&] { return ::access(archive.c_str(), F_OK) == 0; }, std::chrono::seconds(60)))
      << test_support::ReadFile(log);
  const auto indexed = [&archive] {
    try {
      local_arc::ArchiveLimits limits;
      limits.readOnly = true;
      return !local_arc::Archive(archive, limits).Fragments("1", 1, 0, LLONG_MAX).empty();
    } catch (const std::exception&) {
      return false;  // the index is not made yet
    }
  };
  EXPECT_TRUE(test_support::WaitForWrites(
      archive, indexed, [] { return false; }, std::chrono::seconds(60)))
      << test_support::ReadFile(log);
  EXPECT_TRUE(RecordingLogged(log)) << test_support::ReadFile(log);
  server->Signal(SIGTERM);
  EXPECT_EQ(server->Wait(), 0);
  const std::string text = test_support::ReadFile(log);
  EXPECT_EQ(text.find(" ERROR "), std::string::npos) << text;
  // Its relative "cwd" is said to be taken from where it was started.
  EXPECT_EQ(
      LinesWith(text, "Data directory: "),
      std::vector<std::string>{"`" + checkout.File("build") +
                               "' (\"system\"/\"cwd\" `build' is taken from the folder the server was started in)"})
      << text;
}

}  // namespace
