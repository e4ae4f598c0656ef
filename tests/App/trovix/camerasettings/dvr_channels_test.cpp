// A DVR/NVR whose channels differ in every value the dialog shows once for
// them all (mode, quality, archive, detectors, PTZ and a Monday morning of
// the schedule): opened, accepted unchanged and written back, every channel
// is as it was, field by field.
#include <QDialogButtonBox>
#include <QPushButton>
#include <QtTest>

#include "camera_record_fields.h"
#include "config_schema/camera_schedules.h"
#include "modal_answerer.h"
#include "pages_test_util.h"
#include "qtest_main.h"

using namespace trovix;

using namespace pages_test;

namespace {

constexpr int kDay = utils::kSecondsPerDay;

// Two local archives, and the recorder's own storage, which is no place to
// record to.
trovix::ApplicationSettings TwoArchives() {
  trovix::ApplicationSettings app = WithArchives();
  AddArchive(app, 2, QStringLiteral("Second"));
  AddArchive(app, 3, QStringLiteral("Hall storage"), true, QStringLiteral("archive://127.0.0.1/records"));
  return app;
}

trovix::ApplicationSettings::Dvr MixedDvr() {
  trovix::ApplicationSettings::Dvr dvr;
  dvr.id = Id(8);
  dvr.name = QStringLiteral("Hall");
  // A recorder of the test catalogue, known without asking it.
  dvr.manufacturer = QStringLiteral("OnlyDvrs");
  dvr.model = QStringLiteral("Box");
  dvr.ip = QStringLiteral("127.0.0.1");
  dvr.archiveId = Id(3);
  dvr.channels = 2;
  dvr.dvrFieldLock = 0;
  for (int channel = 1; channel <= 2; ++channel) {
    const bool first = channel == 1;
    trovix::ApplicationSettings::IpCamera camera;
    camera.id = Id(20 + channel);
    camera.dvrId = dvr.id;
    camera.name = QStringLiteral("Camera %1").arg(channel).toStdString();
    camera.streamHigh.url = QStringLiteral("rtsp://127.0.0.1/box/%1").arg(channel).toStdString();
    camera.recordMode = first ? trovix::kRecordContinuous : trovix::kRecordBySchedule;
    camera.recordQuality = first ? "high" : "high+low";
    camera.archiveId = camera.localArchiveId = Id(first ? 1 : 2);
    camera.useSoftwareMotionDetector = first;
    camera.useCameraMotionDetector = !first;
    camera.useSoundDetector = first;
    camera.usePtz = !first;
    camera.onvif["events"] = 1;
    camera.schedule.clear();
    utils::MakeWeekSchedule(1, camera.schedule);
    if (!first) {
      // Continuous on Monday from 08:00 to 12:00.
      camera.schedule.erase(utils::DayInterval(1, 1, 0, kDay));
      camera.schedule.insert({utils::DayInterval(1, 1, 0, 28800), utils::DayInterval(2, 1, 28800, 43200),
                              utils::DayInterval(1, 1, 43200, kDay)});
    }
    dvr.channelCameras[QString::number(channel)] = camera;
  }
  return dvr;
}

}  // namespace

class DvrChannelsTest : public QObject {
  Q_OBJECT

 private slots:
  void ChannelsThatDifferComeBackUnchanged();
};

void DvrChannelsTest::ChannelsThatDifferComeBackUnchanged() {
  trovix::ApplicationSettings app = TwoArchives();
  const trovix::ApplicationSettings::Dvr dvr = MixedDvr();
  DeviceSettingsDialog dialog(app);
  dialog.SetDvr(dvr);
  dialog.show();
  // Every tab once, as a user looking around would.
  auto* tabs = Child<QTabWidget>(dialog, "tabPages");
  for (int i = 0; i < tabs->count(); ++i) tabs->setCurrentIndex(i);

  test_support::ModalAnswerer answerer;
  Child<QDialogButtonBox>(dialog, "buttonBox")->button(QDialogButtonBox::Ok)->click();
  QCOMPARE(dialog.result(), static_cast<int>(QDialog::Accepted));
  QVERIFY(answerer.Seen().empty());

  trovix::ApplicationSettings::Dvr back = dvr;
  dialog.GetDvr(back);
  QCOMPARE(back.channelCameras.size(), dvr.channelCameras.size());
  for (const auto& [channel, camera] : dvr.channelCameras) {
    QVERIFY2(back.channelCameras.count(channel) == 1, qPrintable(channel));
    const std::string differences = test_support::CameraDifferences(camera, back.channelCameras.at(channel));
    QVERIFY2(differences.empty(), (channel.toStdString() + ":\n" + differences).c_str());
  }
  // No archive was chosen for them all: the device tree leaves each its own.
  QVERIFY(!back.channelArchiveId.IsValid());
}

TROVIX_QTEST_MAIN(DvrChannelsTest)
#include "dvr_channels_test.moc"
