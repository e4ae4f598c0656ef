// The device record of the GUI: its defaults, the recording-quality names and
// copies of DVR records.
#include <gtest/gtest.h>

#include <QVariant>

#include "config/Settings.h"
#include "config_schema/camera_schedules.h"

namespace {

TEST(DeviceSettings, DefaultRecordIsAnIpCameraInUse) {
  const trovix::Settings s;
  EXPECT_EQ(s.common.deviceType, trovix::Settings::kDeviceIpCamera);
  EXPECT_TRUE(s.common.use);
  EXPECT_FALSE(s.common.id.IsValid());
  EXPECT_FALSE(s.common.archiveId.IsValid());
  EXPECT_FALSE(s.common.localArchiveId.IsValid());
  EXPECT_FALSE(s.common.remoteArchiveId.IsValid());
  EXPECT_FALSE(s.common.dvrId.IsValid());
  EXPECT_EQ(s.common.recordQuality, QStringLiteral("high+low"));
  EXPECT_EQ(s.common.specificControlPort, 80);
  EXPECT_FALSE(s.common.specificControlHttps);
  EXPECT_EQ(s.common.channels, 0);

  EXPECT_TRUE(s.audio.useSound);
  EXPECT_FALSE(s.audio.useAudioInput);
  EXPECT_EQ(s.audio.audioIndex, -1);

  EXPECT_FALSE(s.connection.showAdvancedSettings);
  EXPECT_FALSE(s.connection.showSubstreamsSettings);
  EXPECT_TRUE(s.connection.syncSubstreams);
  EXPECT_TRUE(s.connection.showBackendSettings);
  EXPECT_FALSE(s.connection.usePreview);
  EXPECT_FALSE(s.connection.useCustomPort);
  EXPECT_EQ(s.connection.port, 0);

  EXPECT_FALSE(s.ptz.ptzPartial);
  EXPECT_FALSE(s.ptz.usePtz);

  EXPECT_FALSE(s.detector.useSoftwareDetector);
  EXPECT_FALSE(s.detector.useCameraDetector);
  EXPECT_EQ(s.detector.mdSensitivity, 50);
  EXPECT_EQ(s.detector.recordType, trovix::kRecordOnDetector);
  EXPECT_EQ(s.detector.soundDetectorThreshold, 50);
  EXPECT_TRUE(s.detector.mdType.empty());
  EXPECT_TRUE(s.detector.onvif.isNull());
  EXPECT_FALSE(s.detector.allEvents);
  std::set<utils::DayInterval> week;
  utils::MakeWeekSchedule(1, week);
  EXPECT_EQ(s.detector.schedule, week);
  ASSERT_EQ(s.detector.schedule.size(), 7u);
  for (const utils::DayInterval& day : s.detector.schedule) {
    EXPECT_EQ(day.action, 1);
    EXPECT_EQ(day.begin, 0);
    EXPECT_EQ(day.end, 86400);
  }

  EXPECT_TRUE(s.analytics.isNull());
  EXPECT_TRUE(s.channelsSettings.empty());
  EXPECT_TRUE(s.disabledChannels.empty());
  EXPECT_EQ(s.dvrFieldLock, 2);
  EXPECT_EQ(s.firstChannel, 0);
}

TEST(DeviceSettings, TravelsInItemData) {
  trovix::Settings s;
  s.common.name = QStringLiteral("Gate");
  s.detector.mdExcludedZoneList.push_back({1, 2, 3, 4});
  EXPECT_EQ(QMetaType::type("Settings"), qMetaTypeId<trovix::Settings>());
  EXPECT_EQ(QMetaType::type("Settings::PreviewState"), qMetaTypeId<trovix::Settings::PreviewState>());
  const QVariant item = QVariant::fromValue(s);
  ASSERT_TRUE(item.canConvert<trovix::Settings>());
  const trovix::Settings back = item.value<trovix::Settings>();
  EXPECT_EQ(back.common.name, QStringLiteral("Gate"));
  EXPECT_EQ(back.detector.mdExcludedZoneList, s.detector.mdExcludedZoneList);
}

TEST(DeviceSettings, QualityIndexOfAStoredString) {
  const struct {
    const char* quality;
    int index;
  } cases[] = {
      {"", -1},        {"high", 0},     {"medium", 1},   {"High+Medium", 2}, {"low", 3},   {"high+low", 4},
      {"HIGH+LOW", 4}, {"hIgH+lOw", 4}, {"low+high", 0}, {"high+", 0},       {"+high", 0}, {"foo", 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(trovix::RecordQualityIndex(QString::fromUtf8(c.quality)), c.index) << c.quality;
  }
}

TEST(DeviceSettings, QualityNameOfAnIndexIsClamped) {
  EXPECT_EQ(trovix::RecordQualityNames(),
            QStringList({QStringLiteral("High"), QStringLiteral("Medium"), QStringLiteral("High+Medium"),
                         QStringLiteral("Low"), QStringLiteral("High+Low")}));
  const struct {
    int index;
    const char* name;
  } cases[] = {{0, "high"}, {2, "high+medium"}, {4, "high+low"}, {7, "high+low"}, {-3, "high"}};
  for (const auto& c : cases) EXPECT_EQ(trovix::RecordQualityName(c.index), QLatin1String(c.name)) << c.index;
  // A name read back gives its own index.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(trovix::RecordQualityIndex(trovix::RecordQualityName(i)), i);
}

TEST(DeviceSettings, CopiesOfADvrAreDeep) {
  trovix::Settings dvr;
  dvr.common.deviceType = trovix::Settings::kDeviceDvr;
  trovix::ApplicationSettings::IpCamera channel;
  channel.name = "Channel 1";
  channel.mdExcludedZoneList.push_back({0, 0, 5000, 5000});
  dvr.channelsSettings[QStringLiteral("1")] = channel;
  channel.name = "Channel 9";
  dvr.disabledChannels[QStringLiteral("9")] = channel;

  trovix::Settings copy = dvr;
  copy.channelsSettings[QStringLiteral("1")].name = "Renamed";
  copy.channelsSettings[QStringLiteral("1")].mdExcludedZoneList.clear();
  copy.disabledChannels.erase(QStringLiteral("9"));
  EXPECT_EQ(dvr.channelsSettings.at(QStringLiteral("1")).name, "Channel 1");
  EXPECT_EQ(dvr.channelsSettings.at(QStringLiteral("1")).mdExcludedZoneList.size(), 1u);
  EXPECT_EQ(dvr.disabledChannels.size(), 1u);

  trovix::Settings assigned;
  assigned = dvr;
  dvr.channelsSettings.clear();
  EXPECT_EQ(assigned.channelsSettings.at(QStringLiteral("1")).name, "Channel 1");
  EXPECT_EQ(assigned.common.deviceType, trovix::Settings::kDeviceDvr);
}

}  // namespace
