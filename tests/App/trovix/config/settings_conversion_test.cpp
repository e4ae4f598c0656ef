// Conversions between the device record of the GUI and the configuration
// records, and the DVR-level schedule built from the channels' schedules.
#include <gtest/gtest.h>

#include "config/DvrSchedule.h"
#include "config/Settings.h"
#include "video_server_lite/camera_schedules.h"

namespace {

using Schedule = std::set<utils::DayInterval>;
using utils::DayInterval;

constexpr int kDay = utils::kSecondsPerDay;

Schedule WholeWeek(int action) {
  Schedule schedule;
  utils::MakeWeekSchedule(action, schedule);
  return schedule;
}

ApplicationSettings::IpCamera Channel(int id, CameraRecordMode mode, const QString& quality) {
  ApplicationSettings::IpCamera camera;
  camera.id = utils::EntityId::FromInt(id);
  camera.recordMode = mode;
  camera.recordQuality = quality;
  return camera;
}

TEST(SettingsConversion, IpCameraRoundTripKeepsEveryMirroredField) {
  ApplicationSettings::IpCamera camera;
  camera.useCamera = false;
  camera.name = "Gate";
  camera.id = utils::EntityId::FromInt(7);
  camera.archiveId = utils::EntityId::FromInt(1);
  camera.localArchiveId = utils::EntityId::FromInt(2);
  camera.remoteArchiveId = utils::EntityId::FromInt(9);
  camera.manufacturer = "Acme";
  camera.model = "Cam200";
  camera.user = "admin";
  camera.password = "p@ss";
  camera.dvrId = utils::EntityId::FromInt(3);
  camera.recordQuality = "low";
  camera.customDevInfoType = "http://cam/info";
  camera.specificControlPort = 8443;
  camera.specificControlHttps = true;
  camera.streamHigh.url = "rtsp://cam/main";
  camera.streamHigh.bufferLimitKiB = 4096;  // not mirrored: kept by ToIpCamera
  camera.streamMedium.url = "rtsp://cam/medium";
  camera.streamLow.url = "rtsp://cam/low";
  camera.streamPreview.url = "rtsp://cam/preview";
  camera.useSound = false;
  camera.useExternalAudioSource = true;
  camera.audioInputDeviceIndex = 101;
  camera.audioInputDeviceName = "USB: Mic";
  camera.audioUrl = "rtsp://cam/audio";
  camera.showAdvancedSettings = true;
  camera.showSubstreamsSettings = false;
  camera.syncSubstreams = false;
  camera.channel = 4;
  camera.rtspTransport = "tcp";
  camera.usePort = true;
  camera.backendProtocol = "Specific";
  camera.showBackendSettings = true;
  camera.usePreview = true;
  camera.usePtz = true;
  camera.ptzUrl = "http://cam/ptz";
  camera.useSoftwareMotionDetector = false;
  camera.useCameraMotionDetector = true;
  camera.mdSensitivity = 70;
  camera.recordMode = kRecordBySchedule;
  camera.schedule = {DayInterval(2, 1, 0, 3600)};
  camera.mdExcludedZoneList = {vid_db::motion_detector::Rectangle{1, 2, 3, 4}};
  camera.useSoundDetector = true;
  camera.soundDetectorThreshold = 66;
  camera.mdType = "http://cam/events";
  camera.onvif["events"] = 1;
  camera.eventUrl = "http://cam/event";
  camera.externalArchiveUrl = "onvif://cam";
  camera.analytics["faces"] = true;

  const Settings s = Settings::FromIpCamera(camera);
  EXPECT_EQ(s.common.deviceType, Settings::kDeviceIpCamera);
  EXPECT_EQ(s.common.archiveId.AsInt(), 1);
  EXPECT_EQ(s.common.localArchiveId.AsInt(), 2);
  EXPECT_EQ(s.audio.audioIndex, 101);
  EXPECT_TRUE(s.connection.useCustomPort);
  EXPECT_EQ(s.connection.port, 0);
  EXPECT_EQ(s.detector.recordType, kRecordBySchedule);

  ApplicationSettings::IpCamera back;
  back.streamHigh.bufferLimitKiB = 4096;
  Settings::ToIpCamera(s, back);
  // Both archive ids take the chosen (local) one.
  EXPECT_EQ(back.archiveId.AsInt(), 2);
  EXPECT_EQ(back.localArchiveId.AsInt(), 2);
  EXPECT_EQ(back.streamHigh.bufferLimitKiB, 4096u);
  EXPECT_EQ(back.name, "Gate");
  EXPECT_FALSE(back.useCamera);
  EXPECT_EQ(back.streamPreview.url, "rtsp://cam/preview");
  EXPECT_EQ(back.mdExcludedZoneList, camera.mdExcludedZoneList);
  EXPECT_TRUE(back.usePort);
  EXPECT_EQ(back.recordMode, kRecordBySchedule);
  EXPECT_EQ(back.useCameraMotionDetector, true);
  EXPECT_EQ(back.audioInputDeviceName, "USB: Mic");
  EXPECT_EQ(back.channel, 4u);
  EXPECT_EQ(back.soundDetectorThreshold, 66u);
  EXPECT_EQ(back.schedule, camera.schedule);
  EXPECT_EQ(back.onvif, camera.onvif);
  EXPECT_EQ(back.analytics, camera.analytics);
  EXPECT_EQ(back.externalArchiveUrl, "onvif://cam");
  EXPECT_EQ(back.dvrId.AsInt(), 3);
  EXPECT_EQ(back.remoteArchiveId.AsInt(), 9);
}

// A new camera (no motion source, software detector off) comes back from the
// dialog as the configuration reader would read it after a save; a camera
// with a motion source keeps its choice.
TEST(SettingsConversion, ACameraWithoutAMotionSourceUsesTheSoftwareDetector) {
  for (const bool software : {false, true}) {
    for (const std::string mdType : {"", "http://cam/events"}) {
      ApplicationSettings::IpCamera camera;
      camera.useSoftwareMotionDetector = software;
      camera.mdType = mdType;
      ApplicationSettings::IpCamera back;
      Settings::ToIpCamera(Settings::FromIpCamera(camera), back);
      EXPECT_EQ(back.useSoftwareMotionDetector, software || mdType.empty()) << software << " " << mdType;
      EXPECT_EQ(back.mdType, mdType);
    }
  }
}

TEST(SettingsConversion, WebcamIsEditedAsItsCameraRecord) {
  ApplicationSettings::WebCamera webcam;
  webcam.name = "Desk";
  webcam.id = utils::EntityId::FromInt(5);
  webcam.deviceLink = "usb-desk";
  webcam.archiveId = utils::EntityId::FromInt(0);
  webcam.audioInputDeviceIndex = 0;
  const Settings s = Settings::FromWebCamera(webcam, 1);
  EXPECT_EQ(s.common.deviceType, Settings::kDeviceWebcam);
  EXPECT_EQ(s.streamUrls.urlHigh, "webcam://?id=usb-desk&width=640&height=480");
  EXPECT_EQ(s.common.recordQuality, "high");
  EXPECT_TRUE(s.audio.useAudioInput);
  EXPECT_FALSE(s.audio.useSound);  // index 0 and no name
  EXPECT_TRUE(s.detector.useSoftwareDetector);

  Settings edited = s;
  edited.common.name = "Desk 2";
  edited.common.localArchiveId = utils::EntityId::FromInt(4);
  edited.audio.audioIndex = 101;
  edited.audio.audioDeviceName = "USB: Mic";
  ApplicationSettings::WebCamera back = webcam;
  Settings::ToWebCamera(edited, back);
  EXPECT_EQ(back.name, "Desk 2");
  EXPECT_EQ(back.archiveId.AsInt(), 4);
  EXPECT_EQ(back.deviceLink, "usb-desk");
  EXPECT_EQ(back.id.AsInt(), 5);
  // Without sound the audio input is cleared.
  EXPECT_EQ(back.audioInputDeviceIndex, -1);
  EXPECT_TRUE(back.audioInputDeviceName.isEmpty());
  edited.audio.useSound = true;
  Settings::ToWebCamera(edited, back);
  EXPECT_EQ(back.audioInputDeviceIndex, 101);
  EXPECT_EQ(back.audioInputDeviceName, "USB: Mic");
}

TEST(SettingsConversion, DvrWithoutChannelsOpensWithDefaults) {
  ApplicationSettings::Dvr dvr;
  dvr.name = "Hall";
  dvr.ip = "10.0.0.9";
  dvr.port = 8554;
  dvr.mdType = "http://dvr/events";
  dvr.dvrFieldLock = 1;
  const Settings s = Settings::FromDvr(dvr, utils::EntityId::FromInt(0));
  EXPECT_EQ(s.common.deviceType, Settings::kDeviceDvr);
  EXPECT_EQ(s.common.ip, "10.0.0.9");
  EXPECT_EQ(s.connection.port, 8554);
  EXPECT_FALSE(s.connection.useCustomPort);
  EXPECT_EQ(s.detector.mdType, "http://dvr/events");
  EXPECT_EQ(s.detector.recordType, kRecordOnDetector);
  EXPECT_EQ(s.common.recordQuality, "high");
  EXPECT_EQ(s.common.archiveId.AsInt(), 0);
  EXPECT_EQ(s.detector.schedule, WholeWeek(1));
  EXPECT_FALSE(s.detector.motionPartial || s.detector.soundPartial || s.ptz.ptzPartial);
  EXPECT_EQ(s.dvrFieldLock, 1);

  ApplicationSettings::Dvr back;
  Settings::ToDvr(s, back);
  EXPECT_EQ(back.port, 0u);  // no custom port chosen
  EXPECT_EQ(back.dvrFieldLock, 2);
  Settings custom = s;
  custom.connection.useCustomPort = true;
  custom.common.localArchiveId = utils::EntityId::FromInt(3);
  Settings::ToDvr(custom, back);
  EXPECT_EQ(back.port, 8554u);
  EXPECT_EQ(back.channelArchiveId.AsInt(), 3);
}

TEST(SettingsConversion, ChannelsThatDifferArePartialAndKeepTheirOwnValues) {
  ApplicationSettings::Dvr dvr;
  auto a = Channel(1, kRecordContinuous, "high");
  auto b = Channel(2, kRecordBySchedule, "high+low");
  a.usePtz = true;
  a.useSoundDetector = true;
  b.useSoundDetector = true;
  a.localArchiveId = b.localArchiveId = utils::EntityId::FromInt(6);
  a.onvif["first"] = true;
  dvr.channelCameras = {{"1", a}, {"2", b}};
  dvr.archiveId = utils::EntityId::FromInt(9);

  const Settings s = Settings::FromDvr(dvr, utils::EntityId::FromInt(0));
  EXPECT_EQ(s.detector.recordType, 0);
  EXPECT_TRUE(s.common.recordQuality.isEmpty());
  EXPECT_TRUE(s.ptz.ptzPartial);
  EXPECT_FALSE(s.ptz.usePtz);
  EXPECT_FALSE(s.detector.soundPartial);
  EXPECT_TRUE(s.detector.useSoundDetector);
  EXPECT_EQ(s.common.archiveId.AsInt(), 6);  // shared by the channels
  EXPECT_EQ(s.detector.onvif, a.onvif);

  ApplicationSettings::Dvr back = dvr;
  Settings::ToDvr(s, back);
  EXPECT_EQ(back.channelCameras["1"].recordMode, kRecordContinuous);
  EXPECT_EQ(back.channelCameras["2"].recordMode, kRecordBySchedule);
  EXPECT_EQ(back.channelCameras["2"].recordQuality, "high+low");
  EXPECT_TRUE(back.channelCameras["1"].usePtz);
  EXPECT_FALSE(back.channelCameras["2"].usePtz);
  EXPECT_EQ(back.channelCameras["2"].onvif, a.onvif);  // pushed into every channel

  // A channel archive that differs leaves the DVR's own archive.
  b.localArchiveId = utils::EntityId::FromInt(7);
  dvr.channelCameras["2"] = b;
  EXPECT_EQ(Settings::FromDvr(dvr, utils::EntityId::FromInt(0)).common.archiveId.AsInt(), 9);
}

TEST(SettingsConversion, DefiniteDvrValuesArePushedAndDisabledChannelsOnlyGetOnvif) {
  ApplicationSettings::Dvr dvr;
  dvr.channelCameras = {{"1", Channel(1, kRecordOnDetector, "high")}};
  dvr.disabledChannelCameras = {{"2", Channel(2, kRecordContinuous, "low")}};
  Settings s = Settings::FromDvr(dvr, utils::EntityId());
  s.detector.recordType = kRecordContinuous;
  s.common.recordQuality = "high+low";
  s.ptz.ptzPartial = false;
  s.ptz.usePtz = true;
  s.detector.onvif["x"] = 1;
  s.detector.schedule = WholeWeek(2);
  ApplicationSettings::Dvr back;
  Settings::ToDvr(s, back);
  const auto& enabled = back.channelCameras["1"];
  EXPECT_EQ(enabled.recordMode, kRecordContinuous);
  EXPECT_EQ(enabled.recordQuality, "high+low");
  EXPECT_TRUE(enabled.usePtz);
  EXPECT_EQ(enabled.schedule, WholeWeek(2));  // no mixed stretch: replaced outright
  const auto& disabled = back.disabledChannelCameras["2"];
  EXPECT_EQ(disabled.recordMode, kRecordContinuous);  // its own
  EXPECT_EQ(disabled.recordQuality, "low");
  EXPECT_FALSE(disabled.usePtz);
  EXPECT_EQ(disabled.onvif, s.detector.onvif);
}

TEST(DvrSchedule, AChannelThatDiffersOnMondayMorningIsMixedThereAndKeepsItOnSaving) {
  ApplicationSettings::Dvr dvr;
  auto a = Channel(1, kRecordBySchedule, "high");
  auto b = Channel(2, kRecordBySchedule, "high");
  a.schedule = WholeWeek(1);
  b.schedule = WholeWeek(1);
  b.schedule.erase(DayInterval(1, 1, 0, kDay));
  b.schedule.insert({DayInterval(1, 1, 0, 28800), DayInterval(2, 1, 28800, 43200), DayInterval(1, 1, 43200, kDay)});
  dvr.channelCameras = {{"A", a}, {"B", b}};

  const Settings s = Settings::FromDvr(dvr, utils::EntityId());
  Schedule expected = WholeWeek(1);
  expected.erase(DayInterval(1, 1, 0, kDay));
  expected.insert({DayInterval(1, 1, 0, 28800), DayInterval(kScheduleActionMixed, 1, 28800, 43200),
                   DayInterval(1, 1, 43200, kDay)});
  EXPECT_EQ(s.detector.schedule, expected);

  ApplicationSettings::Dvr back = dvr;
  Settings::ToDvr(s, back);
  EXPECT_EQ(back.channelCameras["A"].schedule, a.schedule);
  EXPECT_EQ(back.channelCameras["B"].schedule, b.schedule);
}

TEST(DvrSchedule, CompleteNormalizeAndMixedStretches) {
  EXPECT_EQ(CompleteSchedule({DayInterval(2, 3, 36000, 39600)}),
            (Schedule{DayInterval(0, 0, 0, kDay), DayInterval(0, 1, 0, kDay), DayInterval(0, 2, 0, kDay),
                      DayInterval(0, 3, 0, 36000), DayInterval(2, 3, 36000, 39600), DayInterval(0, 3, 39600, kDay),
                      DayInterval(0, 4, 0, kDay), DayInterval(0, 5, 0, kDay), DayInterval(0, 6, 0, kDay)}));
  EXPECT_EQ(CompleteSchedule({}).size(), 7u);

  Schedule gap{DayInterval(1, 2, 0, 3600), DayInterval(1, 2, 7200, 10800), DayInterval(2, 2, 10800, 12000)};
  NormalizeSchedule(gap);
  EXPECT_EQ(gap, (Schedule{DayInterval(1, 2, 0, 10800), DayInterval(2, 2, 10800, 12000)}));

  // A mixed stretch that covers parts of two channel intervals keeps the
  // channel's pieces inside the stretch only; action 0 is dropped.
  const Schedule dvrLevel{DayInterval(2, 0, 0, 1000), DayInterval(kScheduleActionMixed, 0, 1000, 5000),
                          DayInterval(0, 0, 5000, kDay)};
  const Schedule channel{DayInterval(1, 0, 0, 2000), DayInterval(3, 0, 2000, 4000)};
  EXPECT_EQ(ApplyDvrSchedule(dvrLevel, channel),
            (Schedule{DayInterval(2, 0, 0, 1000), DayInterval(1, 0, 1000, 2000), DayInterval(3, 0, 2000, 4000)}));
}

}  // namespace
