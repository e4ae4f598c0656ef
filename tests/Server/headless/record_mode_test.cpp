// The record mode in process: the recorder against the simulated core (what
// it asks of the core, and how each failure unwinds) and the mode's refusals
// of a camera or stream the configuration lacks.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "daxo_file.h"
#include "headless/run_mode.h"
#include "headless/server_modes.h"
#include "headless/stream_recorder.h"
#include "json_text.h"
#include "platform/vscore/media/main_app.h"
#include "platform/vscore/utils/file.h"
#include "spin_until.h"
#include "test_paths.h"

namespace {

using video_server_lite::Application;
using video_server_lite::Settings;
using video_server_lite::StreamRecorder;

std::size_t CountOf(const CMainApp& core, const std::string& operation) {
  std::size_t count = 0;
  for (const CMainApp::Call& call : core.Calls()) count += call.name == operation;
  return count;
}

class Recorder : public ::testing::Test {
 protected:
  Recorder() {
    NewApplication();
    // A camera with everything the recording leaves out.
    camera_.id = utils::EntityId::FromInt(5);
    camera_.streamHigh.url = "test://?width=32&height=32";
    camera_.streamHigh.bufferLimitKiB = 512;
    camera_.streamMedium.url = "test://?medium";
    camera_.streamLow.url = "test://?low";
    camera_.usePreview = true;
    camera_.streamPreview.url = "test://?preview";
    camera_.usePtz = true;
    camera_.ptzUrl = "http://127.0.0.1:9/ptz";
    camera_.useMotionDetector = true;
    camera_.recordType = "continuous";
    camera_.sniffers[kStreamQualityHigh] = test_support::ParseJson(R"({"old": 1})");
  }

  // A fresh application and core, the previous ones gone first.
  void NewApplication() {
    application_.reset();
    application_ = video_server_lite::CreateServiceApplication(std::string(), Settings(), nullptr, CMainApp::Params());
  }
  CMainApp& Core() const { return *application_->GetCore(); }

  void Start() { video_server_lite::StartStreamRecorder(recorder_, *application_, {path_, camera_}); }

  test_support::TempDir dir_;
  const std::string path_ = dir_.File("out.daxo");
  std::unique_ptr<Application> application_;
  Settings::Camera camera_;
  std::unique_ptr<StreamRecorder> recorder_;
};

TEST_F(Recorder, RunsTheCoreInStreamsOnlyModeWithOnlyTheHighStreamSniffed) {
  Start();
  ASSERT_NE(recorder_, nullptr);
  const auto configured = Core().Records<CMainApp::ConfigureCall>("Configure");
  ASSERT_EQ(configured.size(), 1u);
  EXPECT_EQ(configured[0].settings.appName, "");
  EXPECT_EQ(configured[0].storage, nullptr);

  const auto inputs = Core().Records<CMainApp::VideoInputDeviceCall>("AddVideoInputDevice");
  ASSERT_EQ(inputs.size(), 1u);
  EXPECT_EQ(inputs[0].stream.id, utils::StreamId(utils::EntityId::FromInt(0), kStreamQualityHigh, false));
  EXPECT_EQ(inputs[0].stream.name, "StreamRecorder");
  EXPECT_EQ(inputs[0].stream.bufferLimitBytes, 512u * 1024u);
  EXPECT_FALSE(inputs[0].stream.cameraMotion);
  EXPECT_EQ(inputs[0].source.video.url, "test://?width=32&height=32");

  const auto sniffers = Core().Records<CMainApp::StreamSnifferCall>("AddStreamSniffer");
  ASSERT_EQ(sniffers.size(), 1u);
  EXPECT_EQ(sniffers[0].quality, kStreamQualityHigh);
  EXPECT_EQ(sniffers[0].settings, test_support::ParseJson(R"({"daxoFile": ")" + path_ + R"("})"));

  // Only the stream: no devices, detectors or recording.
  for (const char* operation : {"AddPtzDevice", "AddEventSource", "AddAnalyticsProcessor", "SetRecordStateContinuous",
                                "StartVideoServer", "Create"}) {
    EXPECT_EQ(CountOf(Core(), operation), 0u) << operation;
  }
  std::vector<std::string> order;
  for (const CMainApp::Call& call : Core().Calls()) {
    for (const char* step : {"SetStreamSnifferSinkFactory", "Configure", "InitOnlyStreams", "AddVideoInputDevice",
                             "StartOnlyStreams", "StopOnlyStreams"}) {
      if (call.name == step) order.push_back(step);
    }
  }
  EXPECT_EQ(order, (std::vector<std::string>{"SetStreamSnifferSinkFactory", "Configure", "InitOnlyStreams",
                                             "AddVideoInputDevice", "StartOnlyStreams"}));

  // The core's own test pictures come as no packets, but the stream is
  // described as soon as it opens.
  ASSERT_TRUE(test_support::SpinUntil([&] { return !test_support::ReadDaxoFile(path_).packets.empty(); }));
  utils::daxo::StreamDesc desc;
  ASSERT_TRUE(utils::daxo::GetStreamDescription(test_support::ReadDaxoFile(path_).packets[0], &desc));
  EXPECT_EQ(desc.videoCodec, "raw");

  recorder_.reset();
  EXPECT_EQ(CountOf(Core(), "StopOnlyStreams"), 1u);
}

TEST_F(Recorder, KeepsTheCameraName) {
  camera_.name = "Gate";
  Start();
  const auto inputs = Core().Records<CMainApp::VideoInputDeviceCall>("AddVideoInputDevice");
  ASSERT_EQ(inputs.size(), 1u);
  EXPECT_EQ(inputs[0].stream.name, "Gate");
}

// Each failure ends with the streams stopped, once, and no recorder.
TEST_F(Recorder, AFailureStopsTheStreamsAndLeavesNoRecorder) {
  struct Case {
    const char* refused;  // the core operation that answers no; none: the file cannot be made
    std::string error;
  };
  const Case cases[] = {
      {"InitOnlyStreams", "VideoServer_InitOnlyStreams failed"},
      {"AddVideoInputDevice", "AddCamera failed"},
      {"StartOnlyStreams", "VideoServer_StartOnlyStreams failed"},
      {nullptr, "Failed to create daxo file `" + dir_.File("none/out.daxo") + "': No such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    NewApplication();
    const std::string path = c.refused ? path_ : dir_.File("none/out.daxo");
    if (c.refused) Core().ScriptResults(c.refused, {false});
    try {
      video_server_lite::StartStreamRecorder(recorder_, *application_, {path, camera_});
      ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()), c.error);
    }
    EXPECT_EQ(recorder_, nullptr);
    EXPECT_EQ(CountOf(Core(), "StopOnlyStreams"), 1u);
    EXPECT_FALSE(utils::IsFileExists(path_));
  }
}

// A camera or stream the configuration lacks: the error line, -1, no file.
TEST(RecordMode, RefusesACameraOrStreamTheConfigurationLacks) {
  test_support::TempDir dir;
  const std::string config = dir.File("server.config");
  const std::string log = dir.File("server.log");
  std::ofstream(config) << R"({"logging": {"path": ")" << log << R"(", "rtspPath": ")" << dir.File("rtsp.log") << R"("},
      "cameras": [{"id": 5, "name": "Yard", "useCamera": true, "urlHigh": "rtsp://127.0.0.1:9/high",
                   "urlMedium": "rtsp://127.0.0.1:9/medium"}]})";
  struct Case {
    int camera;
    int quality;
    std::string line;
  };
  const Case cases[] = {
      {7, 1, "Camera for recording with 7 is not found"},
      {5, 4, "Camera with 5 has not the stream with quality needed for recording"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    video_server_lite::CommandLineOptions options;
    options.mode = video_server_lite::kRecord;
    options.configPath = config;
    options.record = video_server_lite::RecordParams{dir.File("out.daxo"), std::string(),
                                                     utils::EntityId::FromInt(c.camera), c.quality, false};
    EXPECT_EQ(video_server_lite::RunRecord(options), -1);
    EXPECT_TRUE(test_support::SpinUntil([&] { return test_support::ReadFile(log).find(c.line) != std::string::npos; }))
        << test_support::ReadFile(log);
    EXPECT_FALSE(utils::IsFileExists(dir.File("out.daxo")));
    EXPECT_EQ(VideoServer::MainApp(), nullptr);
  }
}

}  // namespace
