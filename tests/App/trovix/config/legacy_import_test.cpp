// The legacy INI import over INI fixtures written by QSettings: every group,
// the computed defaults, the caps and fallbacks, the audio device lookup,
// the schedules beside the store and the identifiers of the cameras.
#include <gtest/gtest.h>

#include <QDir>
#include <QLocale>
#include <QSettings>

#include <fstream>
#include <set>

#include "common/AppPaths.h"
#include "config/LegacyImport.h"
#include "config_schema/camera_schedules.h"
#include "env_guard.h"
#include "platform/viddb/audio_input.h"
#include "test_paths.h"

namespace {

using utils::DayInterval;
using utils::EntityId;

std::set<DayInterval> WholeWeek() {
  std::set<DayInterval> week;
  utils::MakeWeekSchedule(1, week);
  return week;
}

class LegacyImportTest : public ::testing::Test {
 protected:
  LegacyImportTest() : home_("HOME", homeDir_.Path()) {
    vid_db::audio_input::SetDeviceListForTesting([] {
      return std::vector<vid_db::audio_input::DeviceInfo>{{"Card: Line in", 100}, {"Card: Mic", 101}};
    });
  }
  ~LegacyImportTest() override { vid_db::audio_input::SetDeviceListForTesting(nullptr); }

  static trovix::ApplicationSettings Import(const QString& path) {
    QSettings store(path, QSettings::IniFormat);
    trovix::ApplicationSettings settings;
    EXPECT_TRUE(trovix::ImportLegacySettings(store, settings));
    return settings;
  }
  static trovix::ApplicationSettings ImportFixture(const std::string& name) {
    return Import(QString::fromStdString(test_support::DataPath("legacy_ini/" + name)));
  }

  static void WriteSchedule(const std::string& text) {
    ASSERT_TRUE(QDir().mkpath(trovix::GetDataDir()));
    std::ofstream(trovix::GetDataFilePath(QStringLiteral("schedule.json")).toStdString()) << text;
  }

  test_support::TempDir homeDir_;
  test_support::EnvGuard home_;
};

TEST_F(LegacyImportTest, WindowAccountLocalViewAndProxyGroups) {
  const trovix::ApplicationSettings settings = ImportFixture("full.ini");
  EXPECT_EQ(settings.geometry, QRect(10, 20, 800, 600));
  EXPECT_TRUE(settings.isHidden);
  EXPECT_TRUE(settings.isMaximized);
  EXPECT_FALSE(settings.startWithWindows);
  EXPECT_FALSE(settings.openKorvanePage);
  EXPECT_EQ(settings.language, QStringLiteral("de"));
  EXPECT_FALSE(settings.notifyUpdates);
  EXPECT_TRUE(settings.hideMainWindow);
  EXPECT_FALSE(settings.useSecureConnection);
  EXPECT_EQ(settings.korvaneApiUrl, QStringLiteral("https://cloud.example.org/api/"));

  EXPECT_EQ(settings.account.uin, 1234567890123);
  EXPECT_EQ(settings.account.password, QStringLiteral("se,cret"));
  EXPECT_EQ(settings.account.email, QStringLiteral("user@example.org"));
  EXPECT_EQ(settings.account.serverName, QStringLiteral("Office"));

  EXPECT_TRUE(settings.localView.useLocalView);
  EXPECT_TRUE(settings.localView.isNetworkEnabled);
  EXPECT_EQ(settings.localView.streamerPort, 8090u);
  EXPECT_EQ(settings.localView.passwordHash, "0123456789abcdef0123456789abcdef");

  EXPECT_TRUE(settings.httpProxy.useHttpProxy);
  EXPECT_EQ(settings.httpProxy.host, QStringLiteral("proxy.example.org"));
  EXPECT_EQ(settings.httpProxy.port, 3129u);
  EXPECT_EQ(settings.httpProxy.login, QStringLiteral("bob"));
  EXPECT_EQ(settings.httpProxy.password, QStringLiteral("pw"));
}

TEST_F(LegacyImportTest, ArchiveGroupWithTheCleanUpRule) {
  const trovix::ApplicationSettings settings = ImportFixture("full.ini");
  ASSERT_EQ(settings.archives.size(), 1u);
  const auto& [id, archive] = *settings.archives.begin();
  EXPECT_FALSE(id.IsValid());
  EXPECT_FALSE(archive.id.IsValid());
  EXPECT_FALSE(archive.useArchive);
  EXPECT_EQ(archive.path, QStringLiteral("/srv/archive"));
  EXPECT_EQ(archive.sizeLimit, 500u);
  EXPECT_EQ(archive.sizeToCleanup, 10u);  // 2 % of a limit above 100, whatever was stored
  EXPECT_TRUE(archive.useEventLog);
  EXPECT_EQ(archive.maxEventLogSize, 64u);
  EXPECT_EQ(archive.webcamVideoFormat, 2);
  EXPECT_EQ(archive.webcamBitRate, 1024u);
  EXPECT_EQ(archive.webcamFrameRate, 15u);
  EXPECT_EQ(archive.webcamResolution, 1);
  EXPECT_FALSE(archive.isDefault);
  EXPECT_FALSE(archive.isLocal);
  EXPECT_FALSE(archive.uuid.isEmpty());  // imported is added: the server forgets what it knew of the folder
}

TEST_F(LegacyImportTest, ComputedDefaultsOfASparseStore) {
  const trovix::ApplicationSettings secure = ImportFixture("no_api_url_secure.ini");
  EXPECT_EQ(secure.korvaneApiUrl, QStringLiteral("https://api.korvane.invalid/"));
  EXPECT_EQ(secure.cameraIdGenerator.Size(), 0u);  // "lastId" is not a number
  const auto& archive = secure.archives.begin()->second;
  EXPECT_EQ(archive.sizeToCleanup, 3u);  // a limit of 100 keeps it
  EXPECT_EQ(archive.path, trovix::GetDataDir() + QStringLiteral("/archive"));

  // An empty store: defaults, the insecure API URL, the default locale.
  const QLocale previous;
  QLocale::setDefault(QLocale(QLocale::French, QLocale::France));
  test_support::TempDir dir;
  std::ofstream(dir.File("empty.ini")).flush();
  QSettings store(QString::fromStdString(dir.File("empty.ini")), QSettings::IniFormat);
  trovix::ApplicationSettings empty;
  empty.useSecureConnection = false;
  trovix::ImportLegacySettings(store, empty);
  QLocale::setDefault(previous);
  EXPECT_EQ(empty.language, QStringLiteral("fr"));
  EXPECT_EQ(empty.korvaneApiUrl, QStringLiteral("http://api.korvane.invalid/"));
  EXPECT_TRUE(empty.ipCameras.empty());
  EXPECT_TRUE(empty.webCameras.empty());
  EXPECT_TRUE(empty.archives.begin()->second.useArchive);
}

TEST_F(LegacyImportTest, WebcamsWithDetectorCapsAndAudioLookup) {
  const trovix::ApplicationSettings settings = ImportFixture("full.ini");
  ASSERT_EQ(settings.webCameras.size(), 3u);
  const auto& front = settings.webCameras[0];
  EXPECT_EQ(front.id, EntityId::FromInt(3));
  EXPECT_FALSE(front.inUse);
  EXPECT_EQ(front.name, QStringLiteral("Front desk"));
  EXPECT_EQ(front.deviceLink, QStringLiteral("/dev/v4l/by-id/usb-cam-video-index0"));
  EXPECT_EQ(front.audioInputDeviceIndex, -1);  // no device with index 2
  EXPECT_TRUE(front.audioInputDeviceName.isEmpty());
  EXPECT_TRUE(front.showAdvancedSettings);
  EXPECT_EQ(front.mdSensitivity, 100);                     // 150 capped
  EXPECT_EQ(front.recordMode, trovix::kRecordOnDetector);  // 5 ignored
  EXPECT_TRUE(front.useSoundDetector);
  EXPECT_EQ(front.soundDetectorThreshold, 100u);  // only the correct spelling, 150 capped

  const auto& back = settings.webCameras[1];
  EXPECT_EQ(back.audioInputDeviceIndex, 101);
  EXPECT_EQ(back.audioInputDeviceName, QStringLiteral("Card: Mic"));
  EXPECT_EQ(back.mdSensitivity, 30);
  EXPECT_EQ(back.recordMode, trovix::kRecordContinuous);
  EXPECT_EQ(back.soundDetectorThreshold, 7u);  // the old spelling wins over 9
  ASSERT_EQ(back.mdExcludedZoneList.size(), 1u);
  EXPECT_EQ(back.mdExcludedZoneList[0].right, 5000u);

  const auto& named = settings.webCameras[2];
  EXPECT_EQ(named.audioInputDeviceIndex, 2);  // a name keeps the index unchecked
  EXPECT_EQ(named.audioInputDeviceName, QStringLiteral("USB mic"));
}

TEST_F(LegacyImportTest, IpCamerasWithDetectorChoice) {
  const trovix::ApplicationSettings settings = ImportFixture("full.ini");
  ASSERT_EQ(settings.ipCameras.size(), 2u);
  const auto& gate = settings.ipCameras[0];
  EXPECT_EQ(gate.id, EntityId::FromInt(7));
  EXPECT_TRUE(gate.useCamera);
  EXPECT_EQ(gate.name, "Gate");
  EXPECT_EQ(gate.channel, 2u);
  EXPECT_EQ(gate.streamHigh.url, "rtsp://10.0.0.7/main");
  EXPECT_EQ(gate.streamMedium.url, "rtsp://10.0.0.7/medium");
  EXPECT_EQ(gate.streamLow.url, "rtsp://10.0.0.7/low");
  EXPECT_EQ(gate.streamPreview.url, "rtsp://10.0.0.7/preview");
  EXPECT_EQ(gate.manufacturer, "Acme");
  EXPECT_EQ(gate.model, "C100");
  EXPECT_EQ(gate.user, "admin");
  EXPECT_EQ(gate.password, "12345");
  EXPECT_FALSE(gate.useSound);
  EXPECT_TRUE(gate.useExternalAudioSource);
  EXPECT_EQ(gate.audioInputDeviceIndex, 100);  // no lookup for IP cameras
  EXPECT_EQ(gate.audioInputDeviceName, "Line in");
  EXPECT_EQ(gate.rtspTransport, "tcp");
  EXPECT_TRUE(gate.showAdvancedSettings);
  EXPECT_EQ(gate.ptzUrl, "http://10.0.0.7/ptz");
  EXPECT_EQ(gate.audioUrl, "rtsp://10.0.0.7/audio");
  EXPECT_TRUE(gate.usePtz);
  EXPECT_EQ(gate.mdType, "onvif");
  EXPECT_TRUE(gate.useSoftwareMotionDetector);
  EXPECT_FALSE(gate.useCameraMotionDetector);
  EXPECT_EQ(gate.mdSensitivity, 80);
  EXPECT_EQ(gate.recordMode, trovix::kRecordBySchedule);

  const auto& other = settings.ipCameras[1];
  EXPECT_FALSE(other.useSoftwareMotionDetector);
  EXPECT_FALSE(other.useCameraMotionDetector);             // no "mdUrl": the default stays
  EXPECT_EQ(other.recordMode, trovix::kRecordOnDetector);  // 0 ignored
}

TEST_F(LegacyImportTest, EveryCameraEndsWithItsOwnIdentifier) {
  const trovix::ApplicationSettings settings = ImportFixture("full.ini");
  std::set<EntityId> ids;
  for (const auto& camera : settings.ipCameras) ids.insert(camera.id);
  for (const auto& webcam : settings.webCameras) ids.insert(webcam.id);
  EXPECT_EQ(ids.size(), 5u);
  EXPECT_EQ(ids.count(EntityId()), 0u);             // "abc" and the webcam without one got free ids
  EXPECT_EQ(ids.count(EntityId::FromInt(12)), 0u);  // "lastId" is taken
  for (const EntityId id : ids) EXPECT_TRUE(settings.cameraIdGenerator.HasId(id)) << id;
  EXPECT_TRUE(settings.cameraIdGenerator.HasId(EntityId::FromInt(12)));
}

TEST_F(LegacyImportTest, SchedulesFromTheFileBesideTheStore) {
  WriteSchedule(R"([{"id": 7, "schedule": [{"dayOfWeek": "mo", "begin": 0, "end": 3600, "action": "rec_c"}]},
                    {"id": 4, "schedule": [{"dayOfWeek": "su", "begin": 60, "end": 120, "action": "cam_off"}]}])");
  const trovix::ApplicationSettings settings = ImportFixture("full.ini");
  EXPECT_EQ(settings.ipCameras[0].schedule, (std::set<DayInterval>{DayInterval(2, 1, 0, 3600)}));
  EXPECT_EQ(settings.ipCameras[1].schedule, WholeWeek());
  EXPECT_EQ(settings.webCameras[1].schedule, (std::set<DayInterval>{DayInterval(3, 0, 60, 120)}));
  EXPECT_EQ(settings.webCameras[0].schedule, WholeWeek());
}

TEST_F(LegacyImportTest, UnreadableSchedulesLeaveTheDefaults) {
  for (const char* text : {"not json", R"([{"id": 7, "schedule": [{"dayOfWeek": "mo", "begin": "x"}]}])"}) {
    WriteSchedule(text);
    const trovix::ApplicationSettings settings = ImportFixture("full.ini");
    EXPECT_EQ(settings.ipCameras[0].schedule, WholeWeek()) << text;
  }
}

}  // namespace
