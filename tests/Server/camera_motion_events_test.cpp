// A camera that records on detection and reports motion itself through ONVIF
// events: the server follows its device's events and records on its motion,
// and on nothing else.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "fake_onvif_device.h"
#include "fake_onvif_events.h"
#include "json_text.h"
#include "loopback_rtsp_server.h"
#include "platform/vscore/media/main_app.h"
#include "platform/vscore/recording/archive_recording.h"
#include "platform/vscore/utils/mbus.h"
#include "spin_until.h"
#include "test_paths.h"
#include "video_server_lite/application.h"
#include "video_server_lite/application_private.h"

namespace {

using video_server_lite::Application;
using video_server_lite::Settings;

utils::EntityId Id(int n) { return utils::EntityId::FromInt(n); }

bool HasFragment(const std::string& folder) {
  std::error_code error;
  for (std::filesystem::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    if (it->path().extension() == ".daxo") return true;
  }
  return false;
}

std::size_t Pulls(const test_support::FakeOnvifEvents& events) {
  const std::vector<std::string> operations = events.Operations();
  return static_cast<std::size_t>(std::count(operations.begin(), operations.end(), "PullMessages"));
}

TEST(CameraMotionEvents, TheDevicesMotionEventStartsTheRecording) {
  test_support::FakeOnvifDevice device;
  test_support::FakeOnvifEvents events(device);
  // Empty pulls come back soon, so that the stop does not wait for one.
  events.SetMaxPullHold(std::chrono::milliseconds(200));
  test_support::LoopbackRtspServer rtsp(test_support::TestClipPath());
  test_support::TempDir dir;
  const std::string folder = dir.File("archive");

  Settings settings;
  settings.config = test_support::ParseJson(R"({"cameras": [{"id": 1}]})");
  Settings::Archive& archive = settings.archives[Id(1)];
  archive.id = Id(1);
  archive.path = folder;
  Settings::Camera camera;
  camera.id = Id(1);
  camera.name = "Door";
  camera.streamHigh.url = rtsp.Url();
  camera.usePtz = false;
  camera.archiveId = Id(1);
  camera.recordType = "motion";
  camera.useMotionDetector = true;
  camera.useCameraMotionDetector = true;
  camera.mdType = "onvif?port=" + std::to_string(device.Port());
  settings.cameras = {camera};

  CMainApp::Params params;
  params.recording = true;
  params.recorder = [] { return vs_core::MakeArchiveRecording(std::string()); };
  params.msgBus = std::make_shared<utils::mbus::MsgBus>("test");
  Application app("videoserverd", settings, nullptr, params);
  app.Start(nullptr);
  CMainApp& core = *app.GetCore();
  EXPECT_EQ(app.Private().cameraMotionEvents.Running(),
            std::vector<std::string>{"cam:" + std::to_string(utils::StreamId(Id(1)).AsInt())});

  // Subscribed, and the camera's stream reached: waiting for its motion.
  ASSERT_TRUE(test_support::SpinUntil([&] { return Pulls(events) >= 1; }, std::chrono::seconds(30)));
  ASSERT_TRUE(test_support::SpinUntil([&] { return core.RecordingStates()[Id(1)] == "waiting for detection"; },
                                      std::chrono::seconds(30)));
  // An event that is not motion records nothing: by the pull after the one
  // that took it, nothing was written.
  events.Push({"tns1:Device/Trigger/DigitalInput", "Changed", {{"InputToken", "in1"}}, {{"LogicalState", "true"}}, {}});
  const std::size_t pulled = Pulls(events);
  ASSERT_TRUE(test_support::SpinUntil([&] { return Pulls(events) >= pulled + 2; }, std::chrono::seconds(30)));
  EXPECT_NE(core.RecordingStates()[Id(1)], "recording");
  EXPECT_FALSE(HasFragment(folder));

  events.Push({"tns1:RuleEngine/CellMotionDetector/Motion",
               "Changed",
               {{"VideoSourceConfigurationToken", "vsc-source1"}},
               {{"IsMotion", "true"}},
               {}});
  EXPECT_TRUE(test_support::SpinUntil([&] { return HasFragment(folder); }, std::chrono::seconds(30)));
  app.Stop();
  EXPECT_TRUE(app.Private().cameraMotionEvents.Running().empty());
  // Only the configured device was asked, and its subscription ended.
  EXPECT_EQ(events.NotUnsubscribed(), std::vector<std::string>{});
}

}  // namespace
