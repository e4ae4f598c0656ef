// One camera into the media core: its streams in their order, hardware
// acceleration, OSD model, sniffers, audio sources and the devices
// attached to it.
#include <gtest/gtest.h>

#include "adapter_test_util.h"

namespace {

using adapter_test::AdapterTest;
using adapter_test::Id;
using adapter_test::MakeCamera;
using video_server_lite::Settings;

using VideoInput = CMainApp::VideoInputDeviceCall;

class CameraSetup : public AdapterTest {
 protected:
  std::vector<VideoInput> Streams() const { return Core().Records<VideoInput>("AddVideoInputDevice"); }
};

TEST_F(CameraSetup, DisabledCameraOrOneWithoutHighUrlGetsNothing) {
  Settings::Camera off = MakeCamera(5);
  off.useCamera = false;
  Settings::Camera noHigh = MakeCamera(6, "Cam", "");
  noHigh.streamMedium.url = "rtsp://127.0.0.1/medium";
  EXPECT_FALSE(app_->AddCamera(off));
  EXPECT_FALSE(app_->SetupCamera(noHigh));
  EXPECT_EQ(Logged(),
            (std::vector<std::string>{"Camera is disabled: name=`Cam', 5", "Camera is disabled: name=`Cam', 6"}));
  EXPECT_TRUE(CoreLines().empty());
}

TEST_F(CameraSetup, StreamsInOrderWithTheirSettings) {
  Settings::Camera camera = MakeCamera(5, "Gate", "rtsp://admin:pw@127.0.0.1:8554/high");
  camera.streamHigh.bufferLimitKiB = 2048;
  camera.streamHigh.bufferLimitSec = 7;
  camera.streamHigh.videoMaxFrameSize = 1000;
  camera.streamHigh.audioMaxFrameSize = 200;
  camera.streamMedium.url = "rtsp://127.0.0.1:8554/medium";
  camera.streamPreview.url = "rtsp://127.0.0.1:8554/preview";
  camera.usePreview = true;
  camera.rtspTransport = 2;
  camera.connectionPing = false;
  camera.forceStreamAsActive = true;
  camera.useProbeMode = true;
  camera.enableTimestampCtl = true;
  camera.disableTimeShift = true;
  camera.mdType = "onvif";
  ASSERT_TRUE(app_->AddCamera(camera));

  EXPECT_EQ(Logged(), (std::vector<std::string>{
                          "Add camera: name=`Gate', 5, useSound=1, streamHigh.url=`rtsp://admin@127.0.0.1:8554/high', "
                          "streamMedium.url=`rtsp://127.0.0.1:8554/medium', "
                          "streamPreview.url=`rtsp://127.0.0.1:8554/preview', mdType=`onvif'"}));
  const auto streams = Streams();
  ASSERT_EQ(streams.size(), 3u);  // high, medium, preview; no low stream
  EXPECT_EQ(streams[0].stream.id, utils::StreamId(Id(5), 1, false));
  EXPECT_EQ(streams[1].stream.id, utils::StreamId(Id(5), 2, false));
  EXPECT_EQ(streams[2].stream.id, utils::StreamId(Id(5), 1, true));

  const auto& high = streams[0];
  EXPECT_EQ(high.stream.name, "Gate");
  EXPECT_EQ(high.stream.bufferLimitBytes, 2097152u);
  EXPECT_EQ(high.stream.bufferLimitSec, 7u);
  EXPECT_TRUE(high.stream.disableTimeShift && high.stream.forceActive && high.stream.probeMode &&
              high.stream.timestampControl);
  EXPECT_TRUE(high.stream.cameraMotion);  // only the high, non-preview stream
  EXPECT_FALSE(streams[1].stream.cameraMotion);
  EXPECT_FALSE(streams[2].stream.cameraMotion);
  EXPECT_EQ(high.source.video.url, "rtsp://admin:pw@127.0.0.1:8554/high");
  EXPECT_EQ(high.source.video.videoMaxFrameSize, 1000u);
  EXPECT_EQ(high.source.video.audioMaxFrameSize, 200u);
  EXPECT_EQ(high.source.video.rtspTransport, 2);
  EXPECT_FALSE(high.source.video.connectionPing);
  EXPECT_TRUE(high.source.video.audio);
  EXPECT_FALSE(high.source.audio.has_value());
  // The preview stream carries no sound.
  EXPECT_FALSE(streams[2].source.video.audio);
}

// A camera without some stream is common: only a URL that is there but
// cannot be read is an error.
TEST_F(CameraSetup, OnlyAnUnreadableStreamUrlIsAnError) {
  struct Case {
    const char* what;
    std::string medium;
    std::size_t streams;
    std::vector<std::string> errors;
  };
  const Case cases[] = {
      {"no medium stream", "", 1, {}},
      {"a medium stream", "rtsp://127.0.0.1/medium", 2, {}},
      {"a medium URL without a scheme",
       "127.0.0.1/medium",
       1,
       {"Failed to parse stream device name: name=`Cam', 5, type=`medium quality'"}},
  };
  for (const Case& c : cases) {
    Recreate();
    Settings::Camera camera = MakeCamera(5);
    camera.streamMedium.url = c.medium;
    camera.usePreview = true;  // without a preview URL
    EXPECT_TRUE(app_->AddCamera(camera)) << c.what;
    EXPECT_EQ(Streams().size(), c.streams) << c.what;
    std::vector<std::string> errors;
    for (const auto& record : log_.Records()) {
      if (record.severity == ulxlog::kError) errors.push_back(record.message);
    }
    EXPECT_EQ(errors, c.errors) << c.what;
    log_.Clear();
  }
}

TEST_F(CameraSetup, RefusedHighStreamEndsTheCamera) {
  Settings::Camera camera = MakeCamera(5);
  camera.streamMedium.url = "rtsp://127.0.0.1/medium";
  Core().ScriptResults("AddVideoInputDevice", {false});
  EXPECT_FALSE(app_->SetupCamera(camera));
  EXPECT_EQ(Streams().size(), 1u);
  EXPECT_EQ(Logged().back(), "Failed to add video input device for stream: name=`Cam', 5, type=`high quality'");
  EXPECT_EQ(CoreLines().back().substr(0, 20), "AddVideoInputDevice(");  // nothing attached
}

TEST_F(CameraSetup, OsdModelAndHardwareAcceleration) {
  struct Case {
    const char* what;
    bool osd;
    std::string hwdec;
    std::vector<bool> osdAnswers, hwAnswers;
    std::string decoderGiven;
    std::vector<std::string> logged;  // before "Add camera"
  };
  const Case cases[] = {
      {"no OSD", false, "vaapi", {}, {}, "vaapi", {}},
      {"OSD, no decoder", true, "", {}, {}, "", {"enable OSD on 5"}},
      {"OSD and a decoder",
       true,
       "vaapi",
       {},
       {},
       "",
       {"enable OSD on 5", " disable in osd mode hw acceleration for decode on 5"}},
      {"both refused",
       true,
       "",
       {false},
       {false},
       "",
       {"enable OSD on 5", " failed add OSD model on 5", " failed set hw acceleration on 5"}},
  };
  for (const Case& c : cases) {
    Recreate();
    Settings::Camera camera = MakeCamera(5);
    if (c.osd) camera.osd.texts["clock"] = "%H:%M";
    camera.hwdec = c.hwdec;
    camera.hwenc = "nvenc";
    Core().ScriptResults("AddOsdModel", c.osdAnswers);
    Core().ScriptResults("SetHwAccel", c.hwAnswers);
    EXPECT_TRUE(app_->AddCamera(camera)) << c.what;
    std::vector<std::string> logged = Logged();
    logged.resize(logged.size() - 1);  // "Add camera"
    EXPECT_EQ(logged, c.logged) << c.what;
    EXPECT_EQ(Core().Records<CMainApp::OsdModelCall>("AddOsdModel").size(), c.osd ? 1u : 0u) << c.what;
    const auto accel = Core().Records<CMainApp::HwAccelCall>("SetHwAccel");
    ASSERT_EQ(accel.size(), 1u) << c.what;
    EXPECT_EQ(accel[0].hwdec, c.decoderGiven) << c.what;
    EXPECT_EQ(accel[0].hwenc, "nvenc") << c.what;
    log_.Clear();
  }
}

TEST_F(CameraSetup, SoundSourcesOfEachStream) {
  struct Case {
    const char* what;
    std::string high, audioUrl;
    bool useSound;
    // Per stream (high, medium, low): the separate audio source's URL ("-"
    // none) and the video source's audio flag.
    std::vector<std::pair<std::string, bool>> expected;
  };
  const Case cases[] = {
      {"own sound", "rtsp://127.0.0.1/h", "", true, {{"-", true}, {"-", true}, {"-", true}}},
      {"no sound", "rtsp://127.0.0.1/h", "", false, {{"-", false}, {"-", false}, {"-", false}}},
      {"smt without audio URL", "smt://127.0.0.1/h", "", true, {{"audio-", false}, {"-", true}, {"-", true}}},
      {"audio URL",
       "rtsp://127.0.0.1/h",
       "alsa://hw0",
       false,
       {{"audio-alsa://hw0", false}, {"audio-alsa://hw0", false}, {"audio-alsa://hw0", false}}},
      {"prefixed audio URL",
       "rtsp://127.0.0.1/h",
       "audio-alsa://hw0",
       true,
       {{"audio-alsa://hw0", false}, {"audio-alsa://hw0", false}, {"audio-alsa://hw0", false}}},
  };
  for (const Case& c : cases) {
    Recreate();
    Settings::Camera camera = MakeCamera(5, "Cam", c.high);
    camera.streamMedium.url = "rtsp://127.0.0.1/m";
    camera.streamLow.url = "rtsp://127.0.0.1/l";
    camera.audioUrl = c.audioUrl;
    camera.useSound = c.useSound;
    ASSERT_TRUE(app_->AddCamera(camera)) << c.what;
    const auto streams = Streams();
    ASSERT_EQ(streams.size(), 3u) << c.what;
    for (std::size_t i = 0; i < 3; ++i) {
      const auto& source = streams[i].source;
      EXPECT_EQ(source.audio ? source.audio->url : "-", c.expected[i].first) << c.what << " " << i;
      EXPECT_EQ(source.video.audio, c.expected[i].second) << c.what << " " << i;
      if (source.audio) {
        vid_db::media::SourceSettings onlyUrl;
        onlyUrl.url = source.audio->url;
        EXPECT_EQ(*source.audio, onlyUrl) << "only the URL of the audio source is set";
      }
    }
  }
}

TEST_F(CameraSetup, SnifferOnlyWhereConfiguredAndBeforeItsStream) {
  Settings::Camera camera = MakeCamera(5);
  camera.streamLow.url = "rtsp://127.0.0.1/l";
  camera.streamPreview.url = "rtsp://127.0.0.1/p";
  camera.usePreview = true;
  camera.sniffers[1] = Json::Value();  // null: none
  camera.sniffers[4]["kind"] = "motion";
  ASSERT_TRUE(app_->AddCamera(camera));
  std::vector<std::string> names;
  for (const auto& call : Core().Calls()) names.push_back(call.name);
  EXPECT_EQ(names, (std::vector<std::string>{"SetHwAccel", "AddVideoInputDevice", "AddStreamSniffer",
                                             "AddVideoInputDevice", "AddVideoInputDevice"}));
  const auto sniffers = Core().Records<CMainApp::StreamSnifferCall>("AddStreamSniffer");
  ASSERT_EQ(sniffers.size(), 1u);
  EXPECT_EQ(sniffers[0].stream, utils::StreamId(Id(5)));
  EXPECT_EQ(sniffers[0].quality, kStreamQualityLow);
  EXPECT_EQ(sniffers[0].settings["kind"], "motion");
}

TEST_F(CameraSetup, SetupAttachesEventSourceMotionDetectorPtzAndP2t) {
  Settings::Camera camera = MakeCamera(5);
  camera.usePtz = true;
  camera.ptzUrl = "onvif://ptz:secret@127.0.0.1:8000/onvif/ptz";
  camera.p2tUrl = "rtsp://127.0.0.1:8554/talk";
  camera.analytics["faces"] = Json::objectValue;  // the caller's to add, not the set-up's
  ASSERT_TRUE(app_->SetupCamera(camera));
  std::vector<std::string> names;
  for (const auto& call : Core().Calls()) names.push_back(call.name);
  EXPECT_EQ(names, (std::vector<std::string>{"SetHwAccel", "AddVideoInputDevice", "AddEventSource",
                                             "AddAnalyticsProcessor", "AddPtzDevice", "AddP2tDevice"}));
  EXPECT_EQ(Core().Records<vs_vca::ModuleSettings>("AddAnalyticsProcessor")[0].name, "motion_detector");
  const auto events = Core().Records<CMainApp::EventSourceCall>("AddEventSource");
  EXPECT_EQ(events[0].settings.unitId, "cam:5");
  EXPECT_EQ(Core().Records<CMainApp::P2tDeviceCall>("AddP2tDevice")[0].settings.type, "rtsp-p2t");
  const auto logged = Logged();
  EXPECT_NE(std::find(logged.begin(), logged.end(), "Add PTZ device: ptzUrl=`onvif://ptz@127.0.0.1:8000/onvif/ptz'"),
            logged.end());

  // Without PTZ and p2t: no PTZ device; the empty p2t units still reach the core (as nothing).
  Recreate();
  ASSERT_TRUE(app_->SetupCamera(MakeCamera(6)));
  names.clear();
  for (const auto& call : Core().Calls()) names.push_back(call.name);
  EXPECT_EQ(names,
            (std::vector<std::string>{"SetHwAccel", "AddVideoInputDevice", "AddEventSource", "AddAnalyticsProcessor"}));
}

TEST_F(CameraSetup, NoPasswordOfAnyUrlReachesTheLog) {
  Settings::Camera camera = MakeCamera(5, "Cam", "rtsp://u:hidden1@127.0.0.1/h");
  camera.streamMedium.url = "rtsp://u:hidden2@127.0.0.1/m";
  camera.audioUrl = "http://u:hidden3@127.0.0.1/a";
  camera.usePtz = true;
  camera.ptzUrl = "onvif://u:hidden4@127.0.0.1/p";
  camera.p2tUrl = "rtsp://u:hidden5@127.0.0.1/t";
  ASSERT_TRUE(app_->SetupCamera(camera));
  for (const std::string& line : Journal().Lines()) EXPECT_EQ(line.find("hidden"), std::string::npos) << line;
}

}  // namespace
