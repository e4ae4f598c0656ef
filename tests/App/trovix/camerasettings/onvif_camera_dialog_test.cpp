// An IP camera added in the camera settings dialog as an ONVIF device: the
// fake device answers on a port of its own and streams from the loopback RTSP
// source on another; what "Update configuration" saves keeps the device's
// ports and carries the login, and the dialog's preview plays it.
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QThreadPool>
#include <QtTest>

#include <string>

#include "camerasettings/widgets/DeviceSettingsDialog.h"
#include "camerasettings/widgets/MotionDetectorPage.h"
#include "fake_audio_output.h"
#include "fake_onvif_device.h"
#include "loopback_rtsp_server.h"
#include "modal_answerer.h"
#include "preview/widgets/VideoOutputWidget.h"
#include "preview_core_watch.h"
#include "qtest_main.h"

using namespace trovix;

using test_support::FakeOnvifDevice;
using test_support::ModalAnswer;

namespace {

constexpr int kWait = 30000;
constexpr const char* kUser = "admin";
constexpr const char* kPassword = "s3cret";

template <class Widget>
Widget* Child(const QObject& parent, const char* name) {
  return parent.findChild<Widget*>(QString::fromLatin1(name));
}

void ShowTab(DeviceSettingsDialog& dialog, const QString& title) {
  auto* tabs = Child<QTabWidget>(dialog, "tabPages");
  for (int i = 0; i < tabs->count(); ++i) {
    if (tabs->tabText(i) == title) {
      tabs->setCurrentIndex(i);
      return;
    }
  }
  QFAIL(qPrintable(QStringLiteral("no tab ") + title));
}

}  // namespace

class OnvifCameraDialogTest : public QObject {
  Q_OBJECT

 private slots:
  // A probe left behind ends before the fakes go.
  void cleanup() { QThreadPool::globalInstance()->waitForDone(); }

  void AnAddedCameraKeepsTheDevicesPortsAndPlays();
};

void OnvifCameraDialogTest::AnAddedCameraKeepsTheDevicesPortsAndPlays() {
  const std::string clip = test_support::TestClipPath();
  QVERIFY2(!clip.empty(), "the test clip is missing");
  test_support::LoopbackRtspServer rtsp(clip, kUser, kPassword);
  FakeOnvifDevice device;
  device.SetLogin(kUser, kPassword);
  std::vector<FakeOnvifDevice::Profile> profiles = FakeOnvifDevice::ProfilesOf({"source1", "source1"});
  profiles[0].uri = rtsp.Url();
  device.SetProfiles(profiles);

  test_support::PreviewCoreWatch cores;
  test_support::FakeAudioOutput sound;
  ApplicationSettings app;
  DeviceSettingsDialog dialog(app);
  ApplicationSettings::IpCamera added;  // as "Add IP camera" starts it
  added.id = utils::EntityId::FromInt(1);
  dialog.SetIpCamera(added);
  dialog.show();

  // The user's steps: the maker, the address, the login and the HTTP port.
  auto* maker = Child<QComboBox>(dialog, "manufCB");
  maker->setCurrentIndex(maker->findText(QStringLiteral("<ONVIF>")));
  Child<QLineEdit>(dialog, "hostEdit")->setText(QStringLiteral("127.0.0.1"));
  Child<QLineEdit>(dialog, "usernameEdit")->setText(QString::fromLatin1(kUser));
  Child<QLineEdit>(dialog, "passwordEdit")->setText(QString::fromLatin1(kPassword));
  Child<QCheckBox>(dialog, "advSettingsChB")->setChecked(true);
  auto* httpPort = Child<QLineEdit>(dialog, "specPortEdit");
  QVERIFY(httpPort->isVisible());
  httpPort->selectAll();
  QTest::keyClicks(httpPort, QString::number(device.Port()));

  test_support::ModalAnswerer answerer;
  answerer.Enqueue(ModalAnswer::LeaveOpen());
  Child<QPushButton>(dialog, "pbUpd")->click();
  QCOMPARE(answerer.Seen().size(), 1u);
  QCOMPARE(answerer.Seen()[0].className, QStringLiteral("trovix::WaitingWidget"));

  ApplicationSettings::IpCamera saved;
  dialog.GetIpCamera(saved);
  QCOMPARE(saved.specificControlPort, std::uint32_t(device.Port()));
  QCOMPARE(saved.streamHigh.url, rtsp.Url(kUser, kPassword));
  QCOMPARE(saved.streamMedium.url, std::string("rtsp://admin:s3cret@127.0.0.1:554/profile2"));
  QCOMPARE(saved.streamPreview.url,
           QStringLiteral("http://admin:s3cret@127.0.0.1:%1/snapshot/profile1.jpg").arg(device.Port()).toStdString());

  // The preview plays what is saved: the clip's pictures and its stream's
  // description.
  ShowTab(dialog, QStringLiteral("Motion detector"));
  VideoOutputWidget* video = dialog.findChild<MotionDetectorPage*>()->GetVideoOutputWidget();
  QVERIFY(QTest::qWaitFor([&] { return video->FramesShown() > 2; }, kWait));
  QVERIFY2(video->Badge()->toolTip().startsWith(QStringLiteral("Video\n    codec: h264\n    resolution: 1280 x 720")),
           qPrintable(video->Badge()->toolTip()));
  QCOMPARE(video->Text(), QString());
}

TROVIX_QTEST_MAIN(OnvifCameraDialogTest)
#include "onvif_camera_dialog_test.moc"
