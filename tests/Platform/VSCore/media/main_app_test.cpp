// The simulated media core and webcam grabbers: scripts and records.
#include <gtest/gtest.h>

#include "fake_onvif_device.h"
#include "json_text.h"
#include "platform/vscore/main_app.h"
#include "platform/vscore/webcam_grabber.h"

namespace {

using test_support::ParseJson;

TEST(SimulatedCore, RecordsCallsAndAnswersFromItsScript) {
  auto core = std::make_shared<CMainApp>(CMainApp::Params());
  VideoServer::SetMainApp(core);
  EXPECT_EQ(VideoServer::MainApp(), core);

  core->ScriptResults("SchedulerAddTask", {false});
  utils::DayInterval interval(1, 2, 3, 4);
  EXPECT_FALSE(core->SchedulerAddTask(utils::StreamId(utils::EntityId::FromInt(8)), &interval));
  EXPECT_TRUE(core->SchedulerAddTask(utils::StreamId(utils::EntityId::FromInt(8)), &interval));
  EXPECT_FALSE(core->SchedulerAddTask(utils::StreamId(utils::EntityId::FromInt(8)), nullptr));
  const auto calls = core->Calls();
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].arguments, "stream=8 day=2 begin=3 end=4 action=1");
  EXPECT_FALSE(calls[0].result);
  EXPECT_TRUE(calls[1].result);
  core->ClearCalls();
  EXPECT_TRUE(core->Calls().empty());

  VideoServer::SetMainApp(nullptr);
  EXPECT_EQ(VideoServer::MainApp(), nullptr);
  EXPECT_EQ(core.use_count(), 1);
}

TEST(CoreDiscovery, SearchesThroughTheSharedManager) {
  test_support::FakeWsDiscoveryResponder responder;
  responder.SetMatches({{"dn:NetworkVideoTransmitter", "", "http://127.0.0.1:8000/onvif/device_service"}});
  auto manager = CMainApp::GetDiscoveryManager();
  EXPECT_EQ(CMainApp::GetDiscoveryManager(), manager);
  discovery::ProbeSettings settings;
  settings.targetAddress = "127.0.0.1";
  settings.targetPort = responder.Port();
  settings.listenTimeMs = 300;
  manager->SetProbeSettings(settings);

  CMainApp core{CMainApp::Params()};
  std::vector<discovery::BasicDevice> devices(1);
  core.Discovery(devices);
  ASSERT_EQ(devices.size(), 1u);
  EXPECT_EQ(devices[0].httpPort, 8000);

  core.ScriptResults("Discovery", {false});
  core.Discovery(devices);
  EXPECT_TRUE(devices.empty());
  EXPECT_EQ(responder.Probes().size(), 2u);
  EXPECT_EQ(core.Calls().size(), 2u);

  // Once nobody holds it, the next manager starts from the defaults.
  const std::weak_ptr<discovery::DiscoveryManager> released = manager;
  manager.reset();
  EXPECT_TRUE(released.expired());
  EXPECT_EQ(CMainApp::GetDiscoveryManager()->GetProbeSettings().targetPort, 3702);
}

TEST(SimulatedWebcams, NoneUnlessScripted) {
  webcam_grabber::testing::Reset();
  EXPECT_EQ(webcam_grabber::FindWebcamGrabberFactory("v4l2"), nullptr);
  const auto factory = webcam_grabber::FindWebcamGrabberFactory(nullptr);
  ASSERT_NE(factory, nullptr);
  std::vector<std::shared_ptr<webcam_grabber::AbstractWebcamGrabber>> grabbers;
  EXPECT_TRUE(factory->EnumerateGrabbers(grabbers));
  EXPECT_TRUE(grabbers.empty());

  webcam_grabber::testing::SetWebcams({{"Cam", "/dev/video0", "usb-1", {{640, 480}}}});
  EXPECT_TRUE(factory->EnumerateGrabbers(grabbers));
  ASSERT_EQ(grabbers.size(), 1u);
  EXPECT_EQ(grabbers[0]->GetDeviceLink(), "/dev/video0");
  std::vector<std::pair<unsigned, unsigned>> sizes;
  grabbers[0]->GetSupportedResolutions(sizes);
  EXPECT_EQ(sizes, (std::vector<std::pair<unsigned, unsigned>>{{640, 480}}));

  webcam_grabber::testing::SetWebcams({}, true);
  EXPECT_FALSE(factory->EnumerateGrabbers(grabbers));
  EXPECT_EQ(webcam_grabber::testing::EnumerationCount(), 3);
  webcam_grabber::testing::Reset();
}

}  // namespace

namespace {

TEST(SimulatedCore, HwAccelLimitsRoundTripThroughTheirJsonForm) {
  const CMainApp::HwAccelLimits limits{{1, {{"h264", 8}, {"hevc", 4}}}, {-2, {}}, {7, {{"mjpeg", 0}}}};
  Json::Value json;
  CMainApp::FillHwAccelLimits(limits, json);
  EXPECT_EQ(json, ParseJson(R"({"1": {"h264": 8, "hevc": 4}, "-2": {}, "7": {"mjpeg": 0}})"));
  CMainApp::HwAccelLimits read{{9, {{"old", 1}}}};
  ASSERT_TRUE(CMainApp::ExtractHwAccelLimits(json, read));
  EXPECT_EQ(read, limits);

  // Documents that are not the form leave the map as it was.
  for (const char* text : {R"([1])", R"(null)", R"({"x": {"h264": 1}})", R"({"1": [1]})",
                           R"({"1": {"h264": "8"}})", R"({"1": {"h264": 1.5}})"}) {
    CMainApp::HwAccelLimits kept{{9, {{"old", 1}}}};
    EXPECT_FALSE(CMainApp::ExtractHwAccelLimits(ParseJson(text), kept)) << text;
    EXPECT_EQ(kept, (CMainApp::HwAccelLimits{{9, {{"old", 1}}}})) << text;
  }
}

TEST(SimulatedCore, ParsesOsdModelsWithoutACore) {
  ASSERT_EQ(VideoServer::MainApp(), nullptr);
  vs_osd::cfg::OsdModelSettings osd;
  ASSERT_TRUE(CMainApp::ParseOsdModelSettings(
      ParseJson(R"({"texts": {"clock": "%H:%M:%S", "name": "Hall"}, "frameRate": 10})"), osd));
  EXPECT_EQ(osd.texts, (std::map<std::string, std::string>{{"clock", "%H:%M:%S"}, {"name", "Hall"}}));
  EXPECT_EQ(osd.fontSize, 15);
  EXPECT_EQ(osd.refreshIntervalMs, 1500);
  EXPECT_EQ(osd.frameRate, 10);

  const vs_osd::cfg::OsdModelSettings before = osd;
  for (const char* text : {R"("text")", R"({"texts": ["a"]})", R"({"texts": {"a": 1}})",
                           R"({"fontSize": 0})", R"({"frameRate": "30"})"}) {
    EXPECT_FALSE(CMainApp::ParseOsdModelSettings(ParseJson(text), osd)) << text;
    EXPECT_EQ(osd, before) << text;
  }
}

}  // namespace

namespace {

TEST(ExternalModules, OneManagerRecordsItsLockedSetup) {
  const auto manager = CMainApp::GetExternalModulesManager();
  EXPECT_EQ(CMainApp::GetExternalModulesManager(), manager);
  manager->ClearCalls();

  Json::Value document(Json::objectValue);
  ext_modules::ExternalModulesManager::SetDefaultSettings(document);
  Json::Value expected(Json::objectValue);
  expected["enabled"] = true;
  expected["path"] = "";
  EXPECT_EQ(document["externalModules"], expected);

  {
    std::lock_guard<ext_modules::ExternalModulesManager> lock(*manager);
    manager->Setup(document);
  }
  EXPECT_EQ(manager->Settings(), expected);
  manager->Setup(Json::Value());
  EXPECT_EQ(manager->Calls(), (std::vector<std::string>{"Lock", "Setup", "Unlock", "Setup (unlocked)"}));
  EXPECT_TRUE(manager->Settings().isNull());
  manager->ClearCalls();
}

}  // namespace
