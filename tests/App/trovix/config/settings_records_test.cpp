// The settings records: defaults, the default archive and the webcam records.
#include <gtest/gtest.h>

#include <QVariant>

#include "common/AppPaths.h"
#include "config/ApplicationSettings.h"
#include "config_schema/camera_schedules.h"
#include "platform/vscore/utils/url.h"

namespace {

// Pins what each record holds before any settings are read into it, so a changed default fails
// here first.
TEST(SettingsRecords, DefaultsOfTheRecords) {
  const trovix::ApplicationSettings settings;
  EXPECT_TRUE(settings.archives.empty());
  EXPECT_TRUE(settings.geometry.isNull());
  EXPECT_TRUE(settings.startWithWindows);
  EXPECT_TRUE(settings.cloudConfig);
  EXPECT_EQ(settings.httpProxy.port, 3128u);
  EXPECT_EQ(settings.localView.streamerPort, 8080u);

  const trovix::ApplicationSettings::IpCamera camera;
  // A fresh camera has no identity: its own id and its archive's id both read as invalid until
  // they are set.
  EXPECT_TRUE(trovix::IsInvalidCameraId(camera));
  EXPECT_FALSE(camera.archiveId.IsValid());
  EXPECT_EQ(camera.recordMode, trovix::kRecordOnDetector);
  EXPECT_EQ(camera.recordQuality, "high+low");
  EXPECT_EQ(camera.specificControlPort, 80u);
  EXPECT_EQ(camera.audioInputDeviceIndex, -1);
  // The expected week comes from the same helper. The size check below keeps two empty sets from
  // passing as equal.
  std::set<utils::DayInterval> week;
  utils::MakeWeekSchedule(1, week);
  EXPECT_EQ(camera.schedule, week);
  EXPECT_EQ(camera.schedule.size(), 7u);
  EXPECT_EQ(trovix::ApplicationSettings::WebCamera().schedule, week);

  const trovix::ApplicationSettings::Dvr dvr;
  EXPECT_TRUE(dvr.useDvr);
  EXPECT_EQ(dvr.dvrFieldLock, 2);
  EXPECT_EQ(dvr.specificControlPort, 80u);
  // The name is looked up without the trovix namespace, so the type must be registered under that
  // short spelling too; an unknown name gives QMetaType::UnknownType.
  EXPECT_EQ(QMetaType::type("ApplicationSettings::IpCamera"), qMetaTypeId<trovix::ApplicationSettings::IpCamera>());
}

TEST(SettingsRecords, DefaultArchive) {
  const trovix::ApplicationSettings::Archive archive = trovix::MakeDefaultArchive();
  EXPECT_EQ(archive.id, trovix::kDefaultArchiveId);
  // Fixes the number itself: if the constant were renumbered, the check above would still pass.
  EXPECT_EQ(archive.id.AsInt(), 0);
  EXPECT_EQ(archive.path, trovix::GetDataDir() + QStringLiteral("/archive"));
  EXPECT_EQ(archive.name, QStringLiteral("Local archive"));
  EXPECT_TRUE(archive.isDefault);
  EXPECT_TRUE(archive.isLocal);
  EXPECT_EQ(archive.sizeLimit, 5u);
  EXPECT_EQ(archive.sizeToCleanup, 1u);
  EXPECT_EQ(archive.maxEventLogSize, 10u);
  EXPECT_EQ(archive.webcamBitRate, 2048u);
  EXPECT_EQ(archive.recordEventDuration, -1);
}

// With 5 and 7 flagged and 3 not, the answer is 5. With no flag left, the lookup falls back to
// archive zero and adds that record if it is absent, so the call can change the settings it is
// given.
TEST(SettingsRecords, TheDefaultArchiveIdIsTheFirstFlaggedElseArchiveZero) {
  trovix::ApplicationSettings settings;
  const auto id = [](int n) { return utils::EntityId::FromInt(n); };
  // Indexing creates the record under its key, but the record's own id is a separate field and has
  // to be set to match.
  for (int n : {3, 5, 7}) settings.archives[id(n)].id = id(n);
  settings.archives[id(5)].isDefault = true;
  settings.archives[id(7)].isDefault = true;
  EXPECT_EQ(trovix::DefaultArchiveId(settings), id(5));
  // A lookup that finds a flagged archive adds no record.
  EXPECT_EQ(settings.archives.size(), 3u);

  settings.archives[id(5)].isDefault = settings.archives[id(7)].isDefault = false;
  EXPECT_EQ(trovix::DefaultArchiveId(settings), trovix::kDefaultArchiveId);
  ASSERT_EQ(settings.archives.count(trovix::kDefaultArchiveId), 1u);  // made from a plain record
  // The added record gets its id but, unlike the one from MakeDefaultArchive, neither a path nor
  // the default flag.
  EXPECT_EQ(settings.archives.at(trovix::kDefaultArchiveId).id, trovix::kDefaultArchiveId);
  EXPECT_TRUE(settings.archives.at(trovix::kDefaultArchiveId).path.isEmpty());
  EXPECT_FALSE(settings.archives.at(trovix::kDefaultArchiveId).isDefault);
}

TEST(SettingsRecords, ANewArchiveIdIsNeverTheDefaultArchivesId) {
  trovix::ApplicationSettings settings;
  // The settings hold no archives yet, so the default id is avoided even when no record occupies
  // it.
  const utils::EntityId first = trovix::NewArchiveId(settings);
  EXPECT_TRUE(first.IsValid());
  EXPECT_NE(first, trovix::kDefaultArchiveId);
  EXPECT_TRUE(settings.archiveIdGenerator.HasId(first));
  // No archive was added between the two calls; what keeps the ids apart is the generator, which
  // holds each id it has handed out.
  EXPECT_NE(trovix::NewArchiveId(settings), first);
}

TEST(SettingsRecords, ArchiveIdsTravelAsQVariants) {
  EXPECT_STREQ(QMetaType::typeName(qMetaTypeId<utils::EntityId>()), "utils::EntityId");
  const QVariant value = QVariant::fromValue(utils::EntityId::FromInt(12));
  EXPECT_EQ(value.value<utils::EntityId>(), utils::EntityId::FromInt(12));
  // Data that holds no id reads as none.
  EXPECT_FALSE(QVariant(QStringLiteral("12")).value<utils::EntityId>().IsValid());
  // When nothing can be converted, value() returns a default-constructed EntityId, and that is
  // invalid.
  EXPECT_FALSE(QVariant().value<utils::EntityId>().IsValid());
}

TEST(SettingsRecords, WebcamResolutionSizes) {
  // Codes 1 and 2 have sizes of their own; the neighbours tried on both sides, -1, 0 and 3, give
  // 1280x720.
  const struct {
    int code;
    QSize size;
  } cases[] = {{1, {640, 480}}, {2, {320, 240}}, {0, {1280, 720}}, {-1, {1280, 720}}, {3, {1280, 720}}};
  for (const auto& c : cases) EXPECT_EQ(trovix::WebcamResolutionSize(c.code), c.size) << c.code;
}

TEST(SettingsRecords, CameraMadeFromWebcam) {
  trovix::ApplicationSettings::WebCamera webcam;
  webcam.id = utils::EntityId::FromInt(9);
  webcam.archiveId = utils::EntityId::FromInt(3);
  webcam.name = QStringLiteral("Desk");
  webcam.deviceLink = QStringLiteral("usb 1&2");
  webcam.inUse = false;
  webcam.mdSensitivity = 70;
  webcam.recordMode = trovix::kRecordContinuous;
  webcam.showAdvancedSettings = true;
  webcam.analytics["faces"] = true;

  const trovix::ApplicationSettings::IpCamera camera = trovix::MakeIpCameraFromWebcam(webcam, 1, true);
  EXPECT_EQ(camera.id, webcam.id);
  EXPECT_EQ(camera.archiveId, webcam.archiveId);
  // The webcam's one archive id fills both archive fields of the camera.
  EXPECT_EQ(camera.localArchiveId, webcam.archiveId);
  EXPECT_EQ(camera.name, "Desk");
  EXPECT_FALSE(camera.useCamera);
  EXPECT_EQ(camera.mdSensitivity, 70);
  EXPECT_EQ(camera.recordMode, trovix::kRecordContinuous);
  // Not carried over: the webcam has this set to true.
  EXPECT_FALSE(camera.showAdvancedSettings);
  EXPECT_EQ(camera.analytics, webcam.analytics);
  // Replaces the "high+low" that a fresh IpCamera starts with.
  EXPECT_EQ(camera.recordQuality, "high");
  EXPECT_TRUE(camera.useExternalAudioSource);
  EXPECT_TRUE(camera.useSoftwareMotionDetector);
  EXPECT_FALSE(camera.useCameraMotionDetector);

  utils::Url url;
  ASSERT_TRUE(url.Parse(camera.streamHigh.url, true)) << camera.streamHigh.url;
  EXPECT_EQ(url.Scheme(), "webcam");
  utils::StringPairList query;
  ASSERT_TRUE(url.DissectQuery(&query));
  // The device link contains a space and an ampersand, so it must be escaped in the URL; a bare
  // ampersand would split the id into two pairs. Code 1 gives the 640 by 480, and the true
  // argument gives the last pair. The list compares in order.
  EXPECT_EQ(query, (utils::StringPairList{
                       {"id", "usb 1&2"}, {"width", "640"}, {"height", "480"}, {"doCreateDummyIfNotFound", "1"}}));

  // With false the parameter is left out altogether, not written as 0.
  const auto withoutDummy = trovix::MakeIpCameraFromWebcam(webcam, 0, false);
  EXPECT_EQ(withoutDummy.streamHigh.url.find("doCreateDummyIfNotFound"), std::string::npos);
  EXPECT_NE(withoutDummy.streamHigh.url.find("width=1280&height=720"), std::string::npos);
}

TEST(SettingsRecords, WebcamSoundFollowsItsAudioInput) {
  // Index 0 alone does not turn sound on: it needs a device name as well, while index 1 is enough
  // without one.
  const struct {
    int index;
    const char* name;
    bool useSound;
  } cases[] = {{-1, "", false}, {0, "", false}, {0, "Mic", true}, {1, "", true}};
  for (const auto& c : cases) {
    trovix::ApplicationSettings::WebCamera webcam;
    webcam.audioInputDeviceIndex = c.index;
    webcam.audioInputDeviceName = QLatin1String(c.name);
    EXPECT_EQ(trovix::MakeIpCameraFromWebcam(webcam, 0, false).useSound, c.useSound) << c.index << " " << c.name;
  }
}

}  // namespace
