// Conversions between the device record of the GUI and the configuration
// records, and the DVR-level schedule built from the channels' schedules.
#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "camera_record_fields.h"
#include "config/DvrSchedule.h"
#include "config/Settings.h"
#include "config_schema/camera_schedules.h"

namespace {

using Schedule = std::set<utils::DayInterval>;
using utils::DayInterval;

// The end of an interval is exclusive, so this is the end of a whole day: DayInterval(action, day,
// 0, kDay).
constexpr int kDay = utils::kSecondsPerDay;

// One interval from 0 to kDay for each of the seven days, all with the same action. Tests that
// change one day erase exactly that day's interval and insert their own.
Schedule WholeWeek(int action) {
  Schedule schedule;
  utils::MakeWeekSchedule(action, schedule);
  return schedule;
}

QString Q(const char* text) { return QString::fromUtf8(text); }

// A channel with both archive ids at 0 and the same DVR id as the others, so two channels made
// with the same mode and quality agree until a test changes one of them.
trovix::ApplicationSettings::IpCamera Channel(int id, trovix::CameraRecordMode mode, const char* quality) {
  trovix::ApplicationSettings::IpCamera camera;
  camera.id = utils::EntityId::FromInt(id);
  camera.dvrId = utils::EntityId::FromInt(50);
  camera.recordMode = mode;
  camera.recordQuality = Q(quality).toStdString();
  camera.localArchiveId = camera.archiveId = utils::EntityId::FromInt(0);
  return camera;
}

// The action at a second of a day, -1 where nothing covers it.
int ActionAt(const Schedule& schedule, int day, int second) {
  for (const DayInterval& i : schedule) {
    // The begin belongs to the interval and the end does not: with 0 to 3600 and 3600 to 7200,
    // second 3600 falls into the second one. The first match wins, which is the only one in a
    // schedule without overlaps.
    if (i.dayOfWeek == day && i.begin <= second && second < i.end) return i.action;
  }
  return -1;
}

// Empty when every day 0..6 is covered from 0 to 86400 by non-empty intervals
// that touch without overlapping; otherwise what is wrong.
std::string CompleteAndDisjoint(const Schedule& schedule) {
  // The walk needs the set to yield its intervals by day and then by begin. position is the second
  // up to which the current day is covered so far.
  int day = 0;
  int position = 0;
  for (const DayInterval& i : schedule) {
    if (i.dayOfWeek != day) {
      // A new day may start only when the last one was covered to its end and no day is skipped.
      // After a full day 2, an interval on day 4 is reported as well.
      if (position != kDay || i.dayOfWeek != day + 1) return "day " + std::to_string(day) + " ends early";
      day = i.dayOfWeek;
      position = 0;
    }
    // After an interval ending at 3600 the next has to begin at 3600: 7200 would leave a gap, 3000
    // would overlap.
    if (i.begin != position) return "gap or overlap on day " + std::to_string(day) + " at " + std::to_string(position);
    if (i.end <= i.begin) return "empty interval on day " + std::to_string(day);
    position = i.end;
  }
  // Also catches an empty schedule, where the loop never ran and day and position are still 0.
  if (day != 6 || position != kDay) return "week ends early";
  return {};
}

// What a channel's schedule comes back as from an unedited save: complete,
// joined, without the uncovered (action 0) stretches.
Schedule Normalised(const Schedule& schedule) {
  // The gaps have to be filled before joining, because NormalizeSchedule() joins neighbours of
  // equal action even across a gap: 0 to 3600 and 7200 to 10800 would become 0 to 10800. With
  // action 0 in between they stay apart.
  Schedule result = trovix::CompleteSchedule(schedule);
  trovix::NormalizeSchedule(result);
  // erase() returns the iterator after the removed element, so the loop header has no step of its
  // own; advancing an erased iterator would be undefined.
  for (auto it = result.begin(); it != result.end();) it = it->action == 0 ? result.erase(it) : std::next(it);
  return result;
}

// Every channel of `after` is the channel of `before` with its schedule
// normalised, field by field.
void ExpectChannelsKept(const trovix::ApplicationSettings::Dvr& before, const trovix::ApplicationSettings::Dvr& after) {
  // Pairs the enabled channels with the enabled ones and the disabled with the disabled, so a
  // channel that changed sides is noticed.
  for (const auto& maps : {std::make_pair(&before.channelCameras, &after.channelCameras),
                           std::make_pair(&before.disabledChannelCameras, &after.disabledChannelCameras)}) {
    // With equal sizes, finding every old key below proves that both maps hold the same keys. A
    // key that is gone makes at() throw.
    ASSERT_EQ(maps.first->size(), maps.second->size());
    for (const auto& entry : *maps.first) {
      // Works on a copy, as only the schedule may differ from the record that was loaded; every
      // other compared field has to be equal.
      trovix::ApplicationSettings::IpCamera expected = entry.second;
      expected.schedule = Normalised(expected.schedule);
      EXPECT_EQ(test_support::CameraDifferences(expected, maps.second->at(entry.first)), "")
          << "channel " << entry.first.toStdString();
    }
  }
}

// A field left at its default would compare equal even if a conversion dropped it, so a newly
// mirrored field should get a value of its own here.
TEST(SettingsConversion, IpCameraRoundTripKeepsEveryMirroredField) {
  trovix::ApplicationSettings::IpCamera camera;
  camera.useCamera = false;
  camera.name = "Gate";
  camera.id = utils::EntityId::FromInt(7);
  // The three archive ids differ (1, 2 and 9), so a conversion that mixed them up would show.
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
  camera.locked = true;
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
  camera.recordMode = trovix::kRecordBySchedule;
  // The arguments are action, day, begin and end: action 2 on day 1 for the first hour.
  camera.schedule = {DayInterval(2, 1, 0, 3600)};
  camera.mdExcludedZoneList = {vid_db::motion_detector::Rectangle{1, 2, 3, 4}};
  camera.useSoundDetector = true;
  camera.soundDetectorThreshold = 66;
  camera.mdType = "http://cam/events";
  camera.onvif["events"] = 1;
  camera.eventUrl = "http://cam/event";
  camera.externalArchiveUrl = "onvif://cam";
  camera.analytics["faces"] = true;

  const trovix::Settings s = trovix::Settings::FromIpCamera(camera);
  EXPECT_EQ(s.common.deviceType, trovix::Settings::kDeviceIpCamera);
  EXPECT_EQ(s.common.archiveId.AsInt(), 1);
  EXPECT_EQ(s.common.localArchiveId.AsInt(), 2);
  EXPECT_TRUE(s.common.locked);
  // The port and the external archive type are filled from a DVR record; for a camera they stay 0.
  EXPECT_EQ(s.connection.port, 0);
  EXPECT_EQ(s.externalArchiveType, 0);
  EXPECT_FALSE(s.detector.allEvents);

  trovix::ApplicationSettings::IpCamera back;
  // ToIpCamera() leaves this field as it finds it, so the target must already hold the value for
  // the comparison to succeed.
  back.streamHigh.bufferLimitKiB = 4096;
  trovix::Settings::ToIpCamera(s, back);
  // Every field comes back but the loaded archive id: both archive ids take
  // the chosen (local) one.
  trovix::ApplicationSettings::IpCamera expected = camera;
  // The loaded archive id was 1 and the local one 2, so both are expected to be 2 after the way
  // back.
  expected.archiveId = camera.localArchiveId;
  EXPECT_EQ(test_support::CameraDifferences(expected, back), "");
}

// A new camera (no motion source, software detector off) comes back from the
// dialog as the configuration reader would read it after a save; a camera
// with a motion source keeps its choice.
TEST(SettingsConversion, ACameraWithoutAMotionSourceUsesTheSoftwareDetector) {
  // Of the four combinations, only the detector switched off together with a motion source comes
  // back switched off. With an empty source, false turns into true.
  for (const bool software : {false, true}) {
    for (const std::string mdType : {"", "http://cam/events"}) {
      trovix::ApplicationSettings::IpCamera camera;
      camera.useSoftwareMotionDetector = software;
      camera.mdType = mdType;
      trovix::ApplicationSettings::IpCamera back;
      trovix::Settings::ToIpCamera(trovix::Settings::FromIpCamera(camera), back);
      EXPECT_EQ(back.useSoftwareMotionDetector, software || mdType.empty()) << software << " " << mdType;
      // The empty source itself is not replaced; only the detector choice is adjusted.
      EXPECT_EQ(back.mdType, mdType);
    }
  }
}

TEST(SettingsConversion, WebcamIsEditedAsItsCameraRecord) {
  trovix::ApplicationSettings::WebCamera webcam;
  webcam.name = QStringLiteral("Desk");
  webcam.id = utils::EntityId::FromInt(5);
  webcam.deviceLink = QStringLiteral("usb-desk");
  webcam.archiveId = utils::EntityId::FromInt(0);
  webcam.audioInputDeviceIndex = 0;
  const trovix::Settings s = trovix::Settings::FromWebCamera(webcam, 1);
  EXPECT_EQ(s.common.deviceType, trovix::Settings::kDeviceWebcam);
  // The stream address is built from the device link, since the webcam record is shown through the
  // same fields as a network camera.
  EXPECT_EQ(s.streamUrls.urlHigh, QStringLiteral("webcam://?id=usb-desk&width=640&height=480"));
  EXPECT_EQ(s.common.recordQuality, QStringLiteral("high"));
  EXPECT_TRUE(s.audio.useAudioInput);
  EXPECT_FALSE(s.audio.useSound);  // index 0 and no name
  EXPECT_TRUE(s.detector.useSoftwareDetector);
  EXPECT_FALSE(s.detector.useCameraDetector);
  EXPECT_TRUE(s.connection.showSubstreamsSettings);
  EXPECT_FALSE(s.connection.showBackendSettings);

  trovix::Settings edited = s;
  edited.common.name = QStringLiteral("Desk 2");
  edited.common.localArchiveId = utils::EntityId::FromInt(4);
  // The index and name are set while useSound is still false, which is the state the first
  // conversion below has to clear.
  edited.audio.audioIndex = 101;
  edited.audio.audioDeviceName = QStringLiteral("USB: Mic");
  // Starts from the stored record. The link and the id have no edited value, so they must come
  // through as they were.
  trovix::ApplicationSettings::WebCamera back = webcam;
  trovix::Settings::ToWebCamera(edited, back);
  EXPECT_EQ(back.name, QStringLiteral("Desk 2"));
  // The chosen archive is read from localArchiveId, and the webcam record takes it as its
  // archiveId.
  EXPECT_EQ(back.archiveId.AsInt(), 4);
  EXPECT_EQ(back.deviceLink, QStringLiteral("usb-desk"));
  EXPECT_EQ(back.id.AsInt(), 5);
  // Without sound the audio input is cleared.
  EXPECT_EQ(back.audioInputDeviceIndex, -1);
  EXPECT_TRUE(back.audioInputDeviceName.isEmpty());
  // Ticking the sound is enough to bring the device back: the index and name were still in edited,
  // as only the record was cleared.
  edited.audio.useSound = true;
  trovix::Settings::ToWebCamera(edited, back);
  EXPECT_EQ(back.audioInputDeviceIndex, 101);
  EXPECT_EQ(back.audioInputDeviceName, QStringLiteral("USB: Mic"));
}

using Cam = trovix::ApplicationSettings::IpCamera;

// Two channels that differ in one way, the DVR-level values they give, and
// what an unedited save gives back (each channel as it was).
struct DvrCase {
  const char* name;
  // Called on two channels that are alike in everything but id and schedule, before they are put
  // into the device.
  std::function<void(Cam& a, Cam& b)> differ;
  bool disabledOnly;  // both channels are disabled ones
  // The mode both channels share, or 0 when they differ.
  int recordType;
  const char* quality;
  // A partial flag means that the channels disagree; the matching use values are then expected to
  // be false, whatever the single channels hold.
  bool motionPartial, useSoftware, useCamera;
  bool soundPartial, useSound;
  bool ptzPartial, usePtz;
  int archiveId;  // 65535: none
};

TEST(SettingsConversion, DvrLevelValuesOfItsChannels) {
  const DvrCase cases[] = {
      {"alike", [](Cam&, Cam&) {}, false, 3, "high+low", false, false, false, false, false, false, false, 0},
      {"record types 2 and 4",
       [](Cam& a, Cam& b) {
         // The two channels record in different ways, so no common mode is left and the DVR shows
         // 0.
         a.recordMode = trovix::kRecordContinuous;
         b.recordMode = trovix::kRecordBySchedule;
       },
       false, 0, "high+low", false, false, false, false, false, false, false, 0},
      {"qualities high and high+low", [](Cam& a, Cam&) { a.recordQuality = "high"; }, false, 3, "", false, false, false,
       false, false, false, false, 0},
      {"PTZ on and off", [](Cam& a, Cam&) { a.usePtz = true; }, false, 3, "high+low", false, false, false, false, false,
       true, false, 0},
      {"PTZ on in both", [](Cam& a, Cam& b) { a.usePtz = b.usePtz = true; }, false, 3, "high+low", false, false, false,
       false, false, false, true, 0},
      {"sound detector on and off", [](Cam& a, Cam&) { a.useSoundDetector = true; }, false, 3, "high+low", false, false,
       false, true, false, false, false, 0},
      {"software detector on and off",
       [](Cam& a, Cam& b) {
         // Each channel uses one detector, but not the same one. That counts as disagreement for
         // motion as a whole, so both use values are false.
         a.useSoftwareMotionDetector = true;
         b.useCameraMotionDetector = true;
       },
       false, 3, "high+low", true, false, false, false, false, false, false, 0},
      // Channels agreeing on the camera's own detector keep it.
      {"camera detector in both", [](Cam& a, Cam& b) { a.useCameraMotionDetector = b.useCameraMotionDetector = true; },
       false, 3, "high+low", false, false, true, false, false, false, false, 0},
      {"camera detector in one", [](Cam& a, Cam&) { a.useCameraMotionDetector = true; }, false, 3, "high+low", true,
       false, false, false, false, false, false, 0},
      {"archives differ", [](Cam& a, Cam&) { a.localArchiveId = a.archiveId = utils::EntityId::FromInt(3); }, false, 3,
       "high+low", false, false, false, false, false, false, false, 65535},
      {"disabled channels only", [](Cam& a, Cam&) { a.recordMode = trovix::kRecordDisabled; }, true, 0, "high+low",
       false, false, false, false, false, false, false, 0},
  };
  for (const DvrCase& c : cases) {
    // Adds the name of the case to each failure message, as all cases run through the same checks.
    SCOPED_TRACE(c.name);
    trovix::ApplicationSettings::Dvr dvr;
    dvr.id = utils::EntityId::FromInt(50);
    // Neither this 9 nor the default archive 4 passed below turns up among the expected ids: with
    // channels present, the archive is taken from the channels.
    dvr.archiveId = utils::EntityId::FromInt(9);  // the device's own archive
    Cam a = Channel(1, trovix::kRecordOnDetector, "high+low");
    Cam b = Channel(2, trovix::kRecordOnDetector, "high+low");
    a.onvif["events"] = 2;
    b.onvif = a.onvif;  // one list for the whole device
    // The schedules differ in every case, so each round trip also has to bring two different
    // schedules back to their own channels.
    a.schedule = WholeWeek(1);
    b.schedule = {DayInterval(2, 3, 3600, 7200)};
    // Has to run before the channels are put into the map, since the map keeps copies and later
    // changes to a and b would not reach it.
    c.differ(a, b);
    auto& channels = c.disabledOnly ? dvr.disabledChannelCameras : dvr.channelCameras;
    channels.emplace(Q("1"), a);
    channels.emplace(Q("2"), b);

    const trovix::Settings s = trovix::Settings::FromDvr(dvr, utils::EntityId::FromInt(4));
    EXPECT_EQ(s.detector.recordType, c.recordType);
    EXPECT_EQ(s.common.recordQuality, QString::fromLatin1(c.quality));
    EXPECT_EQ(s.detector.motionPartial, c.motionPartial);
    EXPECT_EQ(s.detector.useSoftwareDetector, c.useSoftware);
    EXPECT_EQ(s.detector.useCameraDetector, c.useCamera);
    EXPECT_EQ(s.detector.soundPartial, c.soundPartial);
    EXPECT_EQ(s.detector.useSoundDetector, c.useSound);
    EXPECT_EQ(s.ptz.ptzPartial, c.ptzPartial);
    EXPECT_EQ(s.ptz.usePtz, c.usePtz);
    // Both channels at archive 0 give 0; one at 3 and one at 0 give 65535.
    EXPECT_EQ(s.common.archiveId.AsInt(), c.archiveId);
    EXPECT_FALSE(s.common.localArchiveId.IsValid());
    EXPECT_EQ(s.detector.onvif, a.onvif);

    // Starts as a copy of the loaded device, because ToDvr() writes into the channels that are
    // already there and uncertain values have to leave them alone.
    trovix::ApplicationSettings::Dvr back = dvr;
    trovix::Settings::ToDvr(s, back);
    ExpectChannelsKept(dvr, back);
    // No archive was chosen: the device tree leaves the channels' own.
    EXPECT_FALSE(back.channelArchiveId.IsValid());
  }
}

TEST(SettingsConversion, DvrWithoutChannelsOpensWithDefaults) {
  trovix::ApplicationSettings::Dvr dvr;
  dvr.name = QStringLiteral("Hall");
  dvr.ip = QStringLiteral("10.0.0.9");
  dvr.port = 8554;
  // Characters outside ASCII show that the text survives the change from QString to a byte string
  // and back.
  dvr.mdType = QString::fromUtf8("http://dvr/\xD1\x81\xD0\xBE\xD0\xB1\xD1\x8B\xD1\x82\xD0\xB8\xD1\x8F");
  dvr.dvrFieldLock = 1;
  dvr.externalArchiveType = 3;
  // Must not appear in the settings: without channels the default archive passed to FromDvr() is
  // shown, here 0.
  dvr.archiveId = utils::EntityId::FromInt(9);
  const trovix::Settings s = trovix::Settings::FromDvr(dvr, utils::EntityId::FromInt(0));
  EXPECT_EQ(s.common.deviceType, trovix::Settings::kDeviceDvr);
  EXPECT_EQ(s.common.ip, QStringLiteral("10.0.0.9"));
  EXPECT_EQ(s.connection.port, 8554);
  // The port is loaded, but the choice of a custom port starts switched off. This decides what is
  // written back further down.
  EXPECT_FALSE(s.connection.useCustomPort);
  EXPECT_FALSE(s.connection.showAdvancedSettings);
  EXPECT_EQ(s.detector.mdType, "http://dvr/\xD1\x81\xD0\xBE\xD0\xB1\xD1\x8B\xD1\x82\xD0\xB8\xD1\x8F");
  EXPECT_EQ(s.detector.recordType, trovix::kRecordOnDetector);
  EXPECT_EQ(s.common.recordQuality, QStringLiteral("high"));
  EXPECT_EQ(s.common.archiveId.AsInt(), 0);  // the default archive
  // With no channel to take a schedule from, the week starts out filled with action 1 and not
  // empty.
  EXPECT_EQ(s.detector.schedule, WholeWeek(1));
  EXPECT_FALSE(s.detector.motionPartial || s.detector.soundPartial || s.ptz.ptzPartial);
  EXPECT_FALSE(s.detector.useSoftwareDetector || s.detector.useSoundDetector || s.ptz.usePtz);
  EXPECT_TRUE(s.detector.onvif.isNull());
  EXPECT_EQ(s.dvrFieldLock, 1);
  EXPECT_EQ(s.externalArchiveType, 3);

  // A fresh record, so whatever it holds afterwards was written by ToDvr() or is a default.
  trovix::ApplicationSettings::Dvr back;
  trovix::Settings::ToDvr(s, back);
  // The settings still hold 8554; without the custom port choice it is written as 0.
  EXPECT_EQ(back.port, 0u);  // no custom port chosen
  // The lock was loaded as 1 and is written as 2, so this value does not survive a round trip
  // unchanged.
  EXPECT_EQ(back.dvrFieldLock, 2);
  EXPECT_EQ(back.externalArchiveType, 3);
  EXPECT_EQ(back.mdType, dvr.mdType);
  EXPECT_FALSE(back.archiveId.IsValid());  // never written
  // The same settings with two choices made: the port is now written as 8554, and the chosen
  // archive goes to channelArchiveId, not to the device's own archiveId.
  trovix::Settings custom = s;
  custom.connection.useCustomPort = true;
  custom.common.localArchiveId = utils::EntityId::FromInt(3);
  trovix::Settings::ToDvr(custom, back);
  EXPECT_EQ(back.port, 8554u);
  EXPECT_EQ(back.channelArchiveId.AsInt(), 3);
}

TEST(SettingsConversion, DefiniteDvrValuesArePushedAndDisabledChannelsOnlyGetOnvif) {
  trovix::ApplicationSettings::Dvr dvr;
  // The enabled and the disabled channel differ in mode and quality, so a value pushed to the
  // wrong one would show.
  dvr.channelCameras = {{Q("1"), Channel(1, trovix::kRecordOnDetector, "high")}};
  dvr.disabledChannelCameras = {{Q("2"), Channel(2, trovix::kRecordContinuous, "low")}};
  trovix::Settings s = trovix::Settings::FromDvr(dvr, utils::EntityId());
  s.detector.recordType = trovix::kRecordContinuous;
  s.common.recordQuality = QStringLiteral("high+low");
  // The partial flags are set to false explicitly, because a partial value is left to the channels
  // and would not be pushed.
  s.ptz.ptzPartial = false;
  s.ptz.usePtz = true;
  s.detector.motionPartial = false;
  s.detector.useSoftwareDetector = false;
  s.detector.useCameraDetector = true;
  s.detector.soundPartial = false;
  s.detector.useSoundDetector = true;
  s.detector.onvif["x"] = 1;
  s.detector.schedule = WholeWeek(2);
  trovix::ApplicationSettings::Dvr back = dvr;
  trovix::Settings::ToDvr(s, back);
  // The expected channel is built from the loaded one, so any field that ToDvr() changes beyond
  // the ones listed here fails the comparison.
  Cam enabled = dvr.channelCameras[Q("1")];
  enabled.recordMode = trovix::kRecordContinuous;
  enabled.recordQuality = "high+low";
  enabled.usePtz = true;
  enabled.useSoftwareMotionDetector = false;
  enabled.useCameraMotionDetector = true;
  enabled.useSoundDetector = true;
  enabled.onvif = s.detector.onvif;
  enabled.schedule = WholeWeek(2);  // no mixed stretch: replaced outright
  EXPECT_EQ(test_support::CameraDifferences(enabled, back.channelCameras[Q("1")]), "");
  // Keeps its own mode, quality "low", detectors and schedule. Only the ONVIF list is replaced, as
  // the whole device shares one.
  Cam disabled = dvr.disabledChannelCameras[Q("2")];
  disabled.onvif = s.detector.onvif;
  EXPECT_EQ(test_support::CameraDifferences(disabled, back.disabledChannelCameras[Q("2")]), "");
}

TEST(DvrSchedule, AChannelThatDiffersOnMondayMorningIsMixedThereAndKeepsItOnSaving) {
  trovix::ApplicationSettings::Dvr dvr;
  Cam a = Channel(1, trovix::kRecordBySchedule, "high");
  Cam b = Channel(2, trovix::kRecordBySchedule, "high");
  a.schedule = WholeWeek(1);
  b.schedule = WholeWeek(1);
  // erase() looks for an equal interval, so it has to name Monday's interval exactly as
  // WholeWeek(1) made it.
  b.schedule.erase(DayInterval(1, 1, 0, kDay));
  // B records with action 2 from 28800 to 43200, that is 8:00 to 12:00, and like A with action 1
  // in the rest of the day.
  b.schedule.insert({DayInterval(1, 1, 0, 28800), DayInterval(2, 1, 28800, 43200), DayInterval(1, 1, 43200, kDay)});
  dvr.channelCameras = {{Q("A"), a}, {Q("B"), b}};

  const trovix::Settings s = trovix::Settings::FromDvr(dvr, utils::EntityId());
  Schedule expected = WholeWeek(1);
  expected.erase(DayInterval(1, 1, 0, kDay));
  // Only the stretch where the channels differ becomes mixed. Monday is cut at 28800 and 43200,
  // and the parts on either side keep the common action 1.
  expected.insert({DayInterval(1, 1, 0, 28800), DayInterval(trovix::kScheduleActionMixed, 1, 28800, 43200),
                   DayInterval(1, 1, 43200, kDay)});
  EXPECT_EQ(s.detector.schedule, expected);

  trovix::ApplicationSettings::Dvr back = dvr;
  trovix::Settings::ToDvr(s, back);
  // The mixed stretch is filled from the channel's own schedule on saving: A gets action 1 back
  // there and is joined to one whole day, B gets its action 2.
  EXPECT_EQ(back.channelCameras[Q("A")].schedule, a.schedule);
  EXPECT_EQ(back.channelCameras[Q("B")].schedule, b.schedule);

  // Tuesday made continuous at the DVR level reaches both; Monday morning
  // stays each channel's own.
  trovix::Settings edited = s;
  edited.detector.schedule.erase(DayInterval(1, 2, 0, kDay));
  edited.detector.schedule.insert(DayInterval(2, 2, 0, kDay));
  // Saves into back a second time. That works because the first save returned both schedules
  // unchanged, so each channel still has its own Monday morning to keep.
  trovix::Settings::ToDvr(edited, back);
  for (const auto& [name, own] : dvr.channelCameras) {
    Schedule want = own.schedule;
    want.erase(DayInterval(1, 2, 0, kDay));
    want.insert(DayInterval(2, 2, 0, kDay));
    EXPECT_EQ(back.channelCameras[name].schedule, want) << name.toStdString();
  }
}

TEST(DvrSchedule, CompleteNormalizeAndMixedStretches) {
  // Day 3 is covered from 36000 to 39600 only, so it gets action 0 before and after; each of the
  // other days becomes one interval of action 0.
  EXPECT_EQ(trovix::CompleteSchedule({DayInterval(2, 3, 36000, 39600)}),
            (Schedule{DayInterval(0, 0, 0, kDay), DayInterval(0, 1, 0, kDay), DayInterval(0, 2, 0, kDay),
                      DayInterval(0, 3, 0, 36000), DayInterval(2, 3, 36000, 39600), DayInterval(0, 3, 39600, kDay),
                      DayInterval(0, 4, 0, kDay), DayInterval(0, 5, 0, kDay), DayInterval(0, 6, 0, kDay)}));
  EXPECT_EQ(trovix::CompleteSchedule({}), WholeWeek(0));

  // Stored intervals that overlap are clipped in order: the later keeps only
  // its uncovered rest, one covered whole goes.
  EXPECT_EQ(trovix::CompleteSchedule({DayInterval(1, 0, 0, 7200), DayInterval(2, 0, 3600, 10800),
                                      DayInterval(3, 0, 4000, 5000), DayInterval(1, 1, 0, kDay)}),
            (Schedule{DayInterval(1, 0, 0, 7200), DayInterval(2, 0, 7200, 10800), DayInterval(0, 0, 10800, kDay),
                      DayInterval(1, 1, 0, kDay), DayInterval(0, 2, 0, kDay), DayInterval(0, 3, 0, kDay),
                      DayInterval(0, 4, 0, kDay), DayInterval(0, 5, 0, kDay), DayInterval(0, 6, 0, kDay)}));

  // The two intervals of action 1 are joined although 3600 to 7200 is not covered between them.
  // The touching interval of action 2 stays separate. Callers that need the gap must complete the
  // schedule first.
  Schedule gap{DayInterval(1, 2, 0, 3600), DayInterval(1, 2, 7200, 10800), DayInterval(2, 2, 10800, 12000)};
  trovix::NormalizeSchedule(gap);
  EXPECT_EQ(gap, (Schedule{DayInterval(1, 2, 0, 10800), DayInterval(2, 2, 10800, 12000)}));

  // A mixed stretch that covers parts of two channel intervals keeps the
  // channel's pieces inside the stretch only; action 0 is dropped.
  const Schedule dvrLevel{DayInterval(2, 0, 0, 1000), DayInterval(trovix::kScheduleActionMixed, 0, 1000, 5000),
                          DayInterval(0, 0, 5000, kDay)};
  // Up to 1000 the DVR's action 2 replaces the channel's 1. In the mixed stretch, 1000 to 5000,
  // the channel keeps action 1 until 2000 and action 3 until 4000; it had nothing from 4000 on, so
  // that part stays uncovered.
  const Schedule channel{DayInterval(1, 0, 0, 2000), DayInterval(3, 0, 2000, 4000)};
  EXPECT_EQ(trovix::ApplyDvrSchedule(dvrLevel, channel),
            (Schedule{DayInterval(2, 0, 0, 1000), DayInterval(1, 0, 1000, 2000), DayInterval(3, 0, 2000, 4000)}));
}

// A channel schedule as the reader may give it: valid intervals in any
// number, on any day, overlapping one another.
Schedule RandomSchedule(std::mt19937& random) {
  // Action 0 is left out because it stands for uncovered time. A second may be kDay itself, so an
  // interval can reach the end of the day.
  std::uniform_int_distribution<int> count(0, 12), day(0, 6), action(1, 3), second(0, kDay);
  Schedule schedule;
  // The count may be 0, so an empty schedule is among the inputs.
  for (int n = count(random); n > 0; --n) {
    int begin = second(random);
    int end = second(random);
    // Puts the two ends in order. They may also be equal, and such an empty interval must not
    // survive CompleteSchedule(), as CompleteAndDisjoint() rejects it.
    if (begin > end) std::swap(begin, end);
    schedule.insert(DayInterval(action(random), day(random), begin, end));
  }
  return schedule;
}

TEST(DvrSchedule, RandomChannelSchedulesStayCompleteDisjointAndTheirOwn) {
  // The seeds are fixed, so a failure comes back in every run with the same library, and the trace
  // names the seed to repeat.
  for (unsigned seed = 1; seed <= 200; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    // At least one channel, because the merging below starts from the first one.
    std::vector<Schedule> channels(static_cast<std::size_t>(std::uniform_int_distribution<int>(1, 5)(random)));
    for (Schedule& schedule : channels) {
      schedule = RandomSchedule(random);
      ASSERT_EQ(CompleteAndDisjoint(trovix::CompleteSchedule(schedule)), "");
    }

    Schedule merged = trovix::CompleteSchedule(channels.front());
    for (const Schedule& schedule : channels) {
      // The first channel is merged into its own completed schedule as well, which must not change
      // anything.
      trovix::MergeScheduleInto(merged, schedule);
      ASSERT_EQ(CompleteAndDisjoint(merged), "");
    }
    // At every boundary of any of the schedules, the merged action is the
    // channels' common one, or mixed where they differ.
    std::set<std::pair<int, int>> points;
    // The action of a schedule can change only where one of its intervals begins. Comparing at the
    // begins of all channels and of the merged result therefore covers the whole week without
    // testing each second.
    for (const Schedule& schedule : channels) {
      for (const DayInterval& i : trovix::CompleteSchedule(schedule)) points.insert({i.dayOfWeek, i.begin});
    }
    for (const DayInterval& i : merged) points.insert({i.dayOfWeek, i.begin});
    for (const auto& [day, at] : points) {
      std::set<int> actions;
      // The schedules are completed before the lookup, so uncovered time counts as action 0. A
      // channel that records while another has nothing gives two actions, which means mixed.
      for (const Schedule& schedule : channels) actions.insert(ActionAt(trovix::CompleteSchedule(schedule), day, at));
      const int expected = actions.size() == 1 ? *actions.begin() : trovix::kScheduleActionMixed;
      ASSERT_EQ(ActionAt(merged, day, at), expected) << "day " << day << " at " << at;
    }

    trovix::ApplicationSettings::Dvr dvr;
    for (std::size_t n = 0; n < channels.size(); ++n) {
      Cam camera = Channel(static_cast<int>(n), trovix::kRecordBySchedule, "high");
      camera.schedule = channels[n];
      dvr.channelCameras[QString::number(n)] = camera;
    }
    const trovix::Settings s = trovix::Settings::FromDvr(dvr, utils::EntityId());
    // FromDvr() has to reach the same schedule as the merging done by hand above.
    EXPECT_EQ(s.detector.schedule, merged);
    trovix::ApplicationSettings::Dvr back = dvr;
    trovix::Settings::ToDvr(s, back);
    ExpectChannelsKept(dvr, back);
    for (const auto& entry : back.channelCameras) {
      for (const DayInterval& i : entry.second.schedule) {
        // Neither action 0 nor the mixed action may end up in a channel; both have a meaning only
        // in completed or merged schedules.
        EXPECT_TRUE(i.action >= 1 && i.action <= 3) << "action " << i.action;
      }
    }
  }
}

}  // namespace
