// The simulated media core: scripts and records.
#include <gtest/gtest.h>

#include <thread>

#include "analytics_capabilities.h"
#include "env_guard.h"
#include "fake_core_recording.h"
#include "fake_onvif_device.h"
#include "json_text.h"
#include "platform/vscore/media/main_app.h"
#include "platform/vscore/media/msg_id.h"
#include "platform/vscore/utils/json_storage.h"
#include "platform/vscore/utils/mbus.h"
#include "test_paths.h"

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

TEST(SimulatedCore, ScriptedAndStandingAnswers) {
  CMainApp core{CMainApp::Params()};
  EXPECT_EQ(core.IsConnectedToKorvane(), 0);
  core.SetStandingResult("IsConnectedToKorvane", 1);
  core.ScriptValues("IsConnectedToKorvane", {2, 5});
  core.ScriptResults("Create", {false});
  EXPECT_EQ(core.IsConnectedToKorvane(), 2);
  EXPECT_EQ(core.IsConnectedToKorvane(), 5);
  EXPECT_EQ(core.IsConnectedToKorvane(), 1);
  EXPECT_FALSE(core.Create());
  EXPECT_TRUE(core.Create());
  std::vector<std::string> answers;
  for (const auto& call : core.Calls()) answers.push_back(call.name + " " + call.resultText);
  EXPECT_EQ(answers,
            (std::vector<std::string>{"IsConnectedToKorvane 0", "IsConnectedToKorvane 2", "IsConnectedToKorvane 5",
                                      "IsConnectedToKorvane 1", "Create false", "Create true"}));
}

TEST(SimulatedCore, ObserverAndWaitForTheNthCall) {
  CMainApp core{CMainApp::Params()};
  std::vector<std::string> observed;
  core.SetObserver([&observed](const CMainApp::Call& call) { observed.push_back(call.name); });
  std::thread poller([&core] {
    for (int i = 0; i < 3; ++i) core.IsConnectedToKorvane();
  });
  EXPECT_TRUE(core.WaitForCall("IsConnectedToKorvane", 3));
  poller.join();
  EXPECT_FALSE(core.WaitForCall("IsConnectedToKorvane", 4, std::chrono::milliseconds(1)));
  core.SetObserver(nullptr);
  core.Destroy();
  EXPECT_EQ(observed, (std::vector<std::string>(3, "IsConnectedToKorvane")));
}

// A core that is polled for months (the server's) keeps only the latest
// calls; the counts a test waits for stay whole.
TEST(SimulatedCore, TheJournalKeepsTheLatestCallsOnly) {
  CMainApp core{CMainApp::Params()};
  constexpr int kPolls = 5000;
  core.Create();
  for (int i = 0; i < kPolls; ++i) core.IsConnectedToKorvane();
  core.Destroy();
  const auto calls = core.Calls();
  EXPECT_EQ(calls.size(), 1024u);
  EXPECT_EQ(calls.back().name, "Destroy");
  EXPECT_EQ(calls.front().name, "IsConnectedToKorvane");
  EXPECT_TRUE(core.WaitForCall("IsConnectedToKorvane", kPolls, std::chrono::milliseconds(0)));
  EXPECT_TRUE(core.WaitForCall("Create", 1, std::chrono::milliseconds(0)));
  EXPECT_FALSE(core.WaitForCall("IsConnectedToKorvane", kPolls + 1, std::chrono::milliseconds(0)));
  core.ClearCalls();
  EXPECT_TRUE(core.Calls().empty());
  EXPECT_FALSE(core.WaitForCall("Create", 1, std::chrono::milliseconds(0)));
}

TEST(SimulatedCore, TypedRecordsAndMaskedPasswords) {
  CMainApp core{CMainApp::Params()};
  EXPECT_TRUE(core.StartVideoServer(42, "secret"));
  VideoServer::Settings settings;
  settings.useHttpProxy = true;
  settings.httpProxyHost = "127.0.0.1";
  settings.httpProxyPort = 3128;
  settings.httpProxyPassword = "proxy-secret";
  core.Configure(settings, nullptr);
  vs_stream::MediaStreamSettings stream;
  stream.id = utils::StreamId(utils::EntityId::FromInt(3), 1);
  vs_stream::MediaSourceSettings source;
  source.video.url = "rtsp://admin:cam-secret@127.0.0.1/h";
  core.AddVideoInputDevice(stream, source);

  for (const auto& call : core.Calls()) {
    EXPECT_EQ(call.arguments.find("secret"), std::string::npos) << call.arguments;
  }
  EXPECT_EQ(core.Calls()[0].arguments, "uin=42 password=***");
  const auto starts = core.Records<CMainApp::StartVideoServerCall>("StartVideoServer");
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(starts[0].password, "secret");
  EXPECT_EQ(core.Records<CMainApp::ConfigureCall>("Configure")[0].settings.httpProxyPassword, "proxy-secret");
  EXPECT_EQ(core.Records<CMainApp::VideoInputDeviceCall>("AddVideoInputDevice")[0].source, source);
  EXPECT_TRUE(core.Records<CMainApp::VideoInputDeviceCall>("Configure").empty());
}

// The full mode hands the recording calls it accepts, and only those, to the
// recording made for it (never in streams-only mode), and stops it before the
// core goes.
TEST(FullModeRecording, AcceptedCallsReachTheRecordingTheCoreWasGiven) {
  const auto log = std::make_shared<test_support::FakeCoreRecording::Log>();
  CMainApp::Params params;
  params.recording = true;
  params.recorder = [log] { return std::make_unique<test_support::FakeCoreRecording>(log); };
  const utils::EntityId camera = utils::EntityId::FromInt(5);
  const utils::StreamId stream(camera);
  const std::string id = camera.ToString();
  {
    CMainApp core(params);
    core.ScriptResults("SetRecordStateContinuous", {false});
    EXPECT_FALSE(core.SetRecordStateContinuous(stream));
    EXPECT_TRUE(core.SetRecordStateDetection(stream));
    utils::DayInterval invalid(1, 9, 0, 10);
    utils::DayInterval task(1, 2, 0, 10);
    EXPECT_TRUE(core.SchedulerAddTask(stream, &invalid));
    EXPECT_TRUE(core.SchedulerAddTask(stream, &task));
    EXPECT_TRUE(core.StartVideoServer(0, ""));
    EXPECT_EQ(log->bus, core.GetMsgBus());
    log->states[camera] = "recording";
    EXPECT_EQ(core.RecordingStates(), log->states);
    EXPECT_TRUE(core.WatchLive(camera, nullptr));
    core.UpdateMotionDetectorSensitivity(stream, 40);
    ASSERT_TRUE(core.InitOnlyStreams());
    core.UpdateMotionDetectorSensitivity(stream, 60);
    EXPECT_FALSE(core.WatchLive(camera, nullptr));
    EXPECT_EQ(log->Calls().back(), "SetSensitivity " + id + " 40");
  }
  EXPECT_EQ(log->Calls(), (std::vector<std::string>{"SetMode " + id + " 2", "AddTask " + id + " 2", "Start",
                                                    "WatchLive " + id, "SetSensitivity " + id + " 40", "Stop"}));
}

// A core makes its recording once, and only when it is to record and was
// given a maker: the desktop's core, given none, only journals.
TEST(FullModeRecording, OnlyACoreThatRecordsMakesItsRecording) {
  struct Case {
    bool recording;
    bool maker;
    int made;
  };
  for (const Case& c : {Case{true, true, 1}, Case{false, true, 0}, Case{true, false, 0}}) {
    SCOPED_TRACE(std::to_string(c.recording) + "/" + std::to_string(c.maker));
    const auto log = std::make_shared<test_support::FakeCoreRecording::Log>();
    int made = 0;
    CMainApp::Params params;
    params.recording = c.recording;
    if (c.maker) {
      params.recorder = [log, &made] {
        ++made;
        return std::make_unique<test_support::FakeCoreRecording>(log);
      };
    }
    CMainApp core(params);
    EXPECT_TRUE(core.StartVideoServer(0, ""));
    EXPECT_TRUE(core.SetRecordStateContinuous(utils::StreamId(utils::EntityId::FromInt(3))));
    EXPECT_EQ(made, c.made);
    EXPECT_EQ(log->Calls().size(), c.made ? 2u : 0u);
  }
}

TEST(SimulatedCore, RealBusAndSharedStorage) {
  CMainApp::Params params;
  params.msgBus = std::make_shared<utils::mbus::MsgBus>();
  params.storage = std::make_shared<utils::JsonPersistentStorage>();
  CMainApp core(params);
  EXPECT_EQ(core.GetMsgBus(), params.msgBus);
  EXPECT_EQ(core.GetSharedStorage(), params.storage);
  auto given = std::make_shared<utils::JsonPersistentStorage>();
  core.Configure(VideoServer::Settings(), given);
  EXPECT_EQ(core.GetSharedStorage(), given);

  // Without parameters the core has a bus and a storage of its own.
  CMainApp own{CMainApp::Params()};
  ASSERT_NE(own.GetMsgBus(), nullptr);
  ASSERT_NE(own.GetSharedStorage(), nullptr);
  std::vector<std::string> topics;
  own.GetMsgBus()->Subscribe("ulx.*", [&topics](const utils::mbus::MessagePtr& message, const utils::mbus::MsgParams&) {
    topics.push_back(message->Topic());
  });
  EXPECT_TRUE(own.GetMsgBus()->Post("ulx.stream.info.s#1.q#h"));
  EXPECT_EQ(topics, (std::vector<std::string>{"ulx.stream.info.s#1.q#h"}));
}

TEST(SimulatedCore, StaticCallsGoToTheProcessWideCoreWhichOnlyItsOwnerReleases) {
  auto core = std::make_shared<CMainApp>(CMainApp::Params());
  CMainApp::RemoveOrphanedFacesArtifacts(Json::Value(), {});  // no core: nowhere to record
  VideoServer::SetMainApp(core);
  CMainApp::RemoveOrphanedFacesArtifacts(ParseJson(R"({"faces": {}})"), {utils::StreamId(utils::EntityId::FromInt(4))});
  const auto records = core->Records<CMainApp::OrphanedFacesCall>("RemoveOrphanedFacesArtifacts");
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].streams.size(), 1u);
  EXPECT_EQ(core->Calls()[0].arguments, R"(streams=[4] analytics={"faces":{}})");

  CMainApp other{CMainApp::Params()};
  VideoServer::ReleaseMainApp(&other);
  EXPECT_EQ(VideoServer::MainApp(), core);
  VideoServer::ReleaseMainApp(core.get());
  EXPECT_EQ(VideoServer::MainApp(), nullptr);
}

TEST(SimulatedCore, DeviceServicesAndAnalyticsModulesAreJournalled) {
  CMainApp core{CMainApp::Params()};
  vs_cdi::CdiSettings service;
  service.protocol = "isapi";
  service.properties.Set("name", std::string("Hall"));
  service.properties.Set("cdiUrl", std::string("http://admin:secret@127.0.0.1/cdi"));
  service.properties.Set("devClass", vs_cdi::kDeviceClassDvr);
  service.properties.Set("singleDeviceMode", false);
  service.properties.Set("unitIds", std::vector<vs_msg::Id>{{"7", 2}, {"hall-1", 3}});
  service.properties.Set("channels", vs_cdi::ChannelMap{{{"1", 5}, {{"1", 5}, {{"65536", 1}}, "rtsp://127.0.0.1/1"}}});
  EXPECT_TRUE(core.RegisterCdiService(service));
  core.ScriptResults("CheckAnalyticsProcessor", {false});
  EXPECT_FALSE(core.CheckAnalyticsProcessor("faces"));
  EXPECT_TRUE(core.CheckAnalyticsProcessor("faces"));
  const vs_vca::ModuleSettings module{"faces", utils::StreamId(utils::EntityId::FromInt(3)), ParseJson(R"({"a": 1})")};
  EXPECT_TRUE(core.AddAnalyticsProcessorCdi(module));
  EXPECT_EQ(core.GetPemuService(), nullptr);
  core.SetPemuService(nullptr);

  std::vector<std::string> lines;
  for (const auto& call : core.Calls()) {
    lines.push_back(call.name + "(" + call.arguments + ") -> " + call.resultText);
  }
  EXPECT_EQ(lines,
            (std::vector<std::string>{
                "RegisterCdiService(type=`cdi' protocol=`cdi_isapi' cdiUrl=`http://admin@127.0.0.1/cdi' "
                "channels={5#1:[1#65536]`rtsp://127.0.0.1/1'} devClass=2 name=`Hall' "
                "singleDeviceMode=false unitIds=[2#7,3#hall-1]) -> true",
                "CheckAnalyticsProcessor(name=`faces') -> false", "CheckAnalyticsProcessor(name=`faces') -> true",
                "AddAnalyticsProcessorCdi(stream=" + std::to_string(module.streamId.AsInt()) +
                    " name=`faces' settings={\"a\":1}) -> true",
                "SetPemuService(none) -> true"}));
  const auto services = core.Records<vs_cdi::CdiSettings>("RegisterCdiService");
  ASSERT_EQ(services.size(), 1u);
  EXPECT_EQ(services[0].GetProtocolName(), "cdi_isapi");
  EXPECT_EQ(core.Records<vs_vca::ModuleSettings>("AddAnalyticsProcessorCdi"),
            std::vector<vs_vca::ModuleSettings>{module});
}

TEST(SimulatedCore, HardwareAccelerationOnlyWhenScripted) {
  CMainApp core{CMainApp::Params()};
  CMainApp::HwAccelLimits results{{9, {{"old", 1}}}};
  EXPECT_TRUE(core.RunHwAccelBenchmark(results, true));
  EXPECT_TRUE(results.empty());
  core.ScriptHwAccelBenchmark({{27, {{"vaapi", 8}, {"cuda", 4}}}});
  core.ScriptResults("RunHwAccelBenchmark", {false});
  EXPECT_FALSE(core.RunHwAccelBenchmark(results, false));
  EXPECT_EQ(results, (CMainApp::HwAccelLimits{{27, {{"cuda", 4}, {"vaapi", 8}}}}));
  const auto calls = core.Calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].arguments, "all=true results={}");
  EXPECT_EQ(calls[1].arguments, "all=false results={27:cuda=4,27:vaapi=8}");
}

TEST(SimulatedCore, TheAsynchronousBenchmarkFollowsItsScript) {
  CMainApp core{CMainApp::Params()};
  EXPECT_FALSE(core.HwAccelIsSupported(true));  // unscripted: no acceleration
  CMainApp::HwAccelLimits limits{{9, {{"old", 1}}}};
  const auto unscripted = core.RunHwAccelBenchmarkAsync(true);
  EXPECT_TRUE(unscripted->IsFinished());
  EXPECT_TRUE(unscripted->GetResult(limits));
  EXPECT_TRUE(limits.empty());

  CMainApp::HwAccelScript script;
  script.supported = true;
  script.limits = {{27, {{"vaapi", 8}}}};
  script.gated = true;
  core.ScriptHwAccelBenchmark(script);
  EXPECT_TRUE(core.HwAccelIsSupported(true));
  const auto first = core.RunHwAccelBenchmarkAsync(true);
  const auto cancelled = core.RunHwAccelBenchmarkAsync(false);
  EXPECT_FALSE(first->IsFinished());
  EXPECT_FALSE(first->GetResult(limits));  // still running: nothing yet
  EXPECT_TRUE(limits.empty());
  cancelled->Cancel();
  EXPECT_FALSE(cancelled->IsFinished());  // ends only when its gate opens
  core.OpenHwAccelBenchmarkGate();
  EXPECT_TRUE(first->IsFinished());
  EXPECT_TRUE(first->GetResult(limits));
  EXPECT_EQ(limits, script.limits);
  EXPECT_TRUE(cancelled->IsFinished());
  EXPECT_FALSE(cancelled->GetResult(limits));
  EXPECT_TRUE(limits.empty());
  const auto later = core.RunHwAccelBenchmarkAsync(true);
  EXPECT_FALSE(later->IsFinished());  // a gate opened before does not count

  script.gated = false;
  script.succeeds = false;
  core.ScriptHwAccelBenchmark(script);
  EXPECT_FALSE(core.RunHwAccelBenchmarkAsync(true)->GetResult(limits));
  EXPECT_EQ(limits, script.limits);

  std::vector<std::string> lines;
  for (const auto& call : core.Calls()) lines.push_back(call.name + "(" + call.arguments + ") -> " + call.resultText);
  EXPECT_EQ(lines, (std::vector<std::string>{"HwAccelIsSupported(all=true) -> false",
                                             "RunHwAccelBenchmarkAsync(all=true results={}) -> true",
                                             "HwAccelIsSupported(all=true) -> true",
                                             "RunHwAccelBenchmarkAsync(all=true results={27:vaapi=8} gated) -> true",
                                             "RunHwAccelBenchmarkAsync(all=false results={27:vaapi=8} gated) -> true",
                                             "CancelHwAccelBenchmark() -> true",
                                             "RunHwAccelBenchmarkAsync(all=true results={27:vaapi=8} gated) -> true",
                                             "RunHwAccelBenchmarkAsync(all=true results={27:vaapi=8}) -> true"}));
}

TEST(SimulatedCore, CallsGoToTheJournalFileTheEnvironmentNames) {
  test_support::TempDir dir;
  const std::string path = dir.File("core.journal");
  {
    test_support::EnvGuard journal("TROVIX_CORE_JOURNAL", path);
    CMainApp first{CMainApp::Params()};
    CMainApp second{CMainApp::Params()};
    first.Create();
    second.ScriptResults("StartVideoServer", {false});
    second.StartVideoServer(12, "secret");
  }
  CMainApp unwatched{CMainApp::Params()};
  unwatched.Destroy();
  EXPECT_EQ(test_support::ReadFile(path), "Create() -> true\nStartVideoServer(uin=12 password=***) -> false\n");
}

TEST(SimulatedCore, PreviewCallsAreJournaledScriptableAndTheHandleOutlivesTheCore) {
  class NullCallback : public CPreviewStreamCallback {
    void OnPreviewStreamInfo(const vs_stream::VideoParams&, const vs_stream::VideoParams&,
                             const vs_stream::AudioParams&) override {}
    void OnPreviewAudioFormat(const AUDIO_FORMAT&) override {}
    void OnPreviewVideoFrame(const vs_stream::RgbFrame&, const std::uint8_t*, unsigned, unsigned) override {}
    void OnPreviewAudioFrame(const void*, std::size_t) override {}
  } callback;
  auto core = std::make_shared<CMainApp>(CMainApp::Params());
  const utils::StreamId stream(utils::EntityId::FromInt(3));
  const AUDIO_FORMAT format{8000, 1, 2};
  vs_stream::MediaStreamSettings settings;
  settings.id = utils::StreamId(stream.GetEntityId(), kStreamQualityHigh);
  vs_stream::MediaSourceSettings source;
  source.video.url = "test://?width=16&height=16";
  ASSERT_TRUE(core->AddVideoInputDevice(settings, source));
  core->ClearCalls();
  core->ScriptResults("StartPreview", {false});
  EXPECT_TRUE(core->InitOnlyStreams());
  EXPECT_TRUE(core->StartOnlyStreams());
  core->SetDetectorCachedPeriod(1000);
  EXPECT_EQ(core->StartPreview(stream, kStreamQualityHigh, false, 16, &format, &callback), nullptr);
  auto handle = core->StartPreview(stream, kStreamQualityHigh, false, 16, &format, &callback);
  ASSERT_NE(handle, nullptr);
  EXPECT_TRUE(core->UpdateMotionDetectorExculudeZone(stream, {{0, 0, 5000, 10000}}));
  EXPECT_TRUE(core->UpdateSoundDetector(stream, -1, &callback));
  handle->Stop();
  core->StopOnlyStreams();

  std::vector<std::string> calls;
  for (const auto& call : core->Calls()) calls.push_back(call.name + "(" + call.arguments + ") " + call.resultText);
  EXPECT_EQ(calls, (std::vector<std::string>{
                       "InitOnlyStreams() true",
                       "StartOnlyStreams() true",
                       "SetDetectorCachedPeriod(period=1000) true",
                       "StartPreview(stream=3 quality=1 keyFramesOnly=0 grid=16 format=8000/1/2 callback=set) false",
                       "StartPreview(stream=3 quality=1 keyFramesOnly=0 grid=16 format=8000/1/2 callback=set) true",
                       "UpdateMotionDetectorExculudeZone(stream=3 zones=[{\"bottom\":10000,\"left\":0,"
                       "\"right\":5000,\"top\":0}]) true",
                       "UpdateSoundDetector(stream=3 threshold=-1 callback=set) true",
                       "StopPreview(stream=3) true",
                       "StopOnlyStreams() true",
                   }));
  const auto previews = core->Records<CMainApp::StartPreviewCall>("StartPreview");
  ASSERT_EQ(previews.size(), 2u);
  EXPECT_EQ(previews[1].callback, &callback);
  EXPECT_EQ(previews[1].format.sampleRate, 8000);

  // A handle may be stopped and deleted after its core has gone.
  handle = core->StartPreview(stream, kStreamQualityHigh, false, 16, &format, &callback);
  core.reset();
  handle->Stop();
  handle.reset();
}

TEST(MediaRecords, CodecNames) {
  EXPECT_STREQ(vs_stream::VideoCodecName(8), "h264");
  EXPECT_STREQ(vs_stream::VideoCodecName(32000), "raw");
  EXPECT_STREQ(vs_stream::VideoCodecName(-1), "none");
  EXPECT_STREQ(vs_stream::VideoCodecName(10), "unknown");
  EXPECT_STREQ(vs_stream::AudioCodecName(3), "aac");
  EXPECT_STREQ(vs_stream::AudioCodecName(104), "adpcm_ima_wav");
  EXPECT_STREQ(vs_stream::AudioCodecName(2), "unknown");
}

TEST(MediaRecords, MessageIdTextForms) {
  EXPECT_EQ(vs_msg::Id("7", 2).Serialize(), "{2#7}");
  EXPECT_EQ(vs_msg::Id("12", 1).Serialize(), "{1#12}");
  EXPECT_EQ(vs_msg::Id("7", 0).Serialize(), "");
  EXPECT_EQ(vs_msg::Id("", 2).Serialize(), "");
  EXPECT_EQ(vs_msg::Id("x", -3).Serialize(), "{-3#x}");
  EXPECT_TRUE(vs_msg::Id("b", 1) < vs_msg::Id("a", 2));
}

TEST(MediaRecords, ServiceTypesAndProtocolNames) {
  vid_db::media::SourceSettings media;
  media.url = "rtsp://127.0.0.1/h";
  vid_db::event::SourceSettings events;
  events.type = "dahua";
  vid_db::ptz::PtzServiceSettings ptz;
  ptz.type = "onvif";
  vid_db::p2t::Settings p2t;
  p2t.type = "rtsp-p2t";
  vs_cdi::CdiSettings cdi;
  cdi.protocol = "isapi";
  vs_cdi::CdiSettings noProtocol;
  vid_db::media::SourceSettings badUrl;
  badUrl.url = "not a url";
  const std::vector<std::pair<const vid_db::ServiceSettings*, std::pair<std::string, std::string>>> cases{
      {&media, {"media", "rtsp"}}, {&events, {"events", "dahua"}}, {&ptz, {"ptz", "onvif"}},
      {&p2t, {"p2t", "rtsp-p2t"}}, {&cdi, {"cdi", "cdi_isapi"}},   {&noProtocol, {"cdi", ""}},
      {&badUrl, {"media", ""}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.first->GetServiceType(), c.second.first);
    EXPECT_EQ(c.first->GetProtocolName(), c.second.second);
  }
}

TEST(CoreDiscovery, SearchesThroughTheSharedManager) {
  test_support::FakeWsDiscoveryResponder responder;
  responder.SetMatches({{"dn:NetworkVideoTransmitter", "", "http://127.0.0.1:8000/onvif/device_service"}});
  auto manager = CMainApp::GetDiscoveryManager();
  EXPECT_EQ(CMainApp::GetDiscoveryManager(), manager);
  manager->SetProbeSettings(responder.LoopbackProbe());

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
  for (const char* text : {R"([1])", R"(null)", R"({"x": {"h264": 1}})", R"({"1": [1]})", R"({"1": {"h264": "8"}})",
                           R"({"1": {"h264": 1.5}})"}) {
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
  for (const char* text :
       {R"("text")", R"({"texts": ["a"]})", R"({"texts": {"a": 1}})", R"({"fontSize": 0})", R"({"frameRate": "30"})"}) {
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

namespace {

// This installation offers the faces module without its package and the
// simulated tampering module; a test sets its own list for a while.
TEST(AnalyticsCapabilities, TheInstallationsListAndTheTestSeam) {
  using Modules = std::vector<std::pair<std::int32_t, std::int32_t>>;
  const vs_vca::AnalyticsCapabilities installed = vs_vca::GetAnalyticsCapabilities();
  EXPECT_TRUE(installed.valid);
  EXPECT_EQ(installed.modules, (Modules{{vs_vca::kAnalyticsModuleFaces, vs_vca::kAnalyticsModuleNotInstalled},
                                        {vs_vca::kAnalyticsModuleTampering, vs_vca::kAnalyticsModuleAvailable}}));
  {
    test_support::ScopedAnalyticsCapabilities seam({{0, 0}, {9, 3}}, false);
    const vs_vca::AnalyticsCapabilities set = vs_vca::GetAnalyticsCapabilities();
    EXPECT_FALSE(set.valid);
    EXPECT_EQ(set.modules, (Modules{{0, 0}, {9, 3}}));
  }
  EXPECT_EQ(vs_vca::GetAnalyticsCapabilities().modules, installed.modules);
}

}  // namespace
