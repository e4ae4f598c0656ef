// The live preview of the camera settings dialog, offscreen, on the media
// core's synthetic source: which tabs run it, where its pictures and sound
// levels go, the height of the tab shown, and closing only once the preview
// has stopped (a DVR, which has no preview, closes at once).
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QScreen>
#include <QSlider>
#include <QTabWidget>
#include <QtTest>

#include <algorithm>
#include <map>

#include "camerasettings/widgets/DeviceSettingsDialog.h"
#include "camerasettings/widgets/GeneralPage.h"
#include "camerasettings/widgets/MotionDetectorPage.h"
#include "camerasettings/widgets/PtzPage.h"
#include "fake_audio_output.h"
#include "modal_answerer.h"
#include "preview/CameraPreviewManager.h"
#include "preview/widgets/AudioOutputWidget.h"
#include "preview/widgets/CameraPreviewDialog.h"
#include "preview/widgets/VideoOutputWidget.h"
#include "preview_core_watch.h"
#include "qtest_main.h"

using namespace trovix;

namespace {

constexpr int kWait = 20000;

// A camera of no catalogue maker (so every preview tab is there) on the core's
// synthetic picture and tone, with its detectors on.
trovix::Settings TestCamera(int deviceType = trovix::Settings::kDeviceIpCamera) {
  trovix::Settings s;
  s.common.deviceType = deviceType;
  s.common.id = utils::EntityId::FromInt(5);
  s.common.name = QStringLiteral("Gate");
  s.streamUrls.urlHigh = QStringLiteral("test://?width=64&height=48&fps=10&level=0.8");
  s.audio.useSound = true;
  s.detector.useSoundDetector = true;
  s.detector.useSoftwareDetector = true;  // the preview measures levels for the detectors
  return s;
}

QTabWidget* Tabs(DeviceSettingsDialog& dialog) { return dialog.findChild<QTabWidget*>(QStringLiteral("tabPages")); }

void ShowTab(DeviceSettingsDialog& dialog, const QString& title) {
  QTabWidget* tabs = Tabs(dialog);
  for (int i = 0; i < tabs->count(); ++i) {
    if (tabs->tabText(i) == title) {
      tabs->setCurrentIndex(i);
      return;
    }
  }
  QFAIL(qPrintable(QStringLiteral("no tab ") + title));
}

// The last preview state the dialog reported; -1 none yet.
int LastState(const QSignalSpy& states) {
  return states.isEmpty() ? -1 : states.last().at(0).value<trovix::Settings::PreviewState>();
}

}  // namespace

class DialogPreviewTest : public QObject {
  Q_OBJECT

 private slots:
  void PreviewRunsOnTheDetectorAndPtzTabsOnly();
  void TheThresholdReachesThePreviewsSoundDetector();
  void ACameraBeingAddedShowsItsSoundLevels();
  void TheDialogTakesTheHeightOfTheTabShown();
  void ReloadingStartsNoPreviewOnTheWay();
  void CloseWaitsForThePreviewToStop();
  void ADvrHasNoPreviewAndClosesAtOnce_data();
  void ADvrHasNoPreviewAndClosesAtOnce();
  void PreviewButtonOpensTheDeviceInThePreviewDialog_data();
  void PreviewButtonOpensTheDeviceInThePreviewDialog();

 private:
  trovix::ApplicationSettings app_;
};

// Moving between the three preview tabs keeps the one preview running and
// only moves its picture; any other tab stops it.
void DialogPreviewTest::PreviewRunsOnTheDetectorAndPtzTabsOnly() {
  test_support::PreviewCoreWatch cores;
  test_support::FakeAudioOutput sound;
  DeviceSettingsDialog dialog(app_);
  dialog.SetSettings(TestCamera());
  dialog.show();
  QSignalSpy states(&dialog, &DeviceSettingsDialog::PreviewStateChanged);
  trovix::VideoOutputWidget* motionVideo = dialog.findChild<MotionDetectorPage*>()->GetVideoOutputWidget();
  trovix::VideoOutputWidget* ptzVideo = dialog.findChild<PtzPage*>()->GetVideoOutputWidget();
  auto* meter = dialog.findChild<trovix::AudioOutputWidget*>(QStringLiteral("audioOutputWidget"));
  QVERIFY(meter != nullptr);
  QCOMPARE(cores.Made(), 0);

  ShowTab(dialog, QStringLiteral("Motion detector"));
  QVERIFY(QTest::qWaitFor(
      [&] { return motionVideo->FramesShown() > 1 && LastState(states) == trovix::Settings::kPreviewStarted; }, kWait));
  QCOMPARE(motionVideo->Image().size(), QSize(64, 48));
  QCOMPARE(cores.Made(), 1);

  // The same preview: sound levels on the meter, then the picture on PTZ.
  ShowTab(dialog, QStringLiteral("Sound detector"));
  meter->Reset();
  QVERIFY(QTest::qWaitFor([&] { return meter->Levels().back() > 0; }, kWait));
  ShowTab(dialog, QStringLiteral("PTZ"));
  QVERIFY(QTest::qWaitFor([&] { return ptzVideo->FramesShown() > 1; }, kWait));
  QCOMPARE(cores.Made(), 1);

  for (const QString& other : {QStringLiteral("General"), QStringLiteral("Recording"), QStringLiteral("Schedule")}) {
    ShowTab(dialog, other);
    QVERIFY2(QTest::qWaitFor(
                 [&] { return LastState(states) == trovix::Settings::kPreviewStopped && cores.Alive() == 0; }, kWait),
             qPrintable(other));
    ShowTab(dialog, QStringLiteral("Sound detector"));
    QVERIFY2(QTest::qWaitFor(
                 [&] { return LastState(states) == trovix::Settings::kPreviewStarted && cores.Alive() == 1; }, kWait),
             qPrintable(other));
  }
  // The sound detector tab shows no picture: the motion page's stays as it was.
  const unsigned motionFrames = motionVideo->FramesShown();
  QVERIFY(QTest::qWaitFor([&] { return meter->Levels().back() > 0; }, kWait));
  QCOMPARE(motionVideo->FramesShown(), motionFrames);
  QCOMPARE(cores.Made(), 4);
  QCOMPARE(cores.AliveAtMaking(), (std::vector<int>{0, 0, 0, 0}));
}

// The slider goes to the running preview, and the meter draws the live
// threshold the detector reports with its levels.
void DialogPreviewTest::TheThresholdReachesThePreviewsSoundDetector() {
  test_support::PreviewCoreWatch cores;
  test_support::FakeAudioOutput sound;
  DeviceSettingsDialog dialog(app_);
  dialog.SetSettings(TestCamera());
  dialog.show();
  auto* meter = dialog.findChild<trovix::AudioOutputWidget*>(QStringLiteral("audioOutputWidget"));
  auto* slider = dialog.findChild<QSlider*>(QStringLiteral("adThresholdSlider"));
  QSignalSpy states(&dialog, &DeviceSettingsDialog::PreviewStateChanged);
  ShowTab(dialog, QStringLiteral("Sound detector"));
  QVERIFY(QTest::qWaitFor([&] { return LastState(states) == trovix::Settings::kPreviewStarted; }, kWait));
  QCOMPARE(states.first().at(0).value<trovix::Settings::PreviewState>(), trovix::Settings::kPreviewStarting);

  // The stream's information re-applies the detector's threshold as it
  // stands in the core; a value moved before that could be overtaken.
  QVERIFY(QTest::qWaitFor(
      [&] { return !cores.Journal().LinesStartingWith("core UpdateSoundDetector(stream=5 threshold=-1 ").empty(); },
      kWait));
  slider->setValue(23);
  QVERIFY(QTest::qWaitFor(
      [&] { return !cores.Journal().LinesStartingWith("core UpdateSoundDetector(stream=5 threshold=23 ").empty(); },
      kWait));
  meter->Reset();
  QVERIFY(QTest::qWaitFor([&] { return meter->Levels().back() > 0 && meter->Threshold() == 23; }, kWait));

  // A new start clears the meter.
  ShowTab(dialog, QStringLiteral("General"));
  QVERIFY(QTest::qWaitFor([&] { return LastState(states) == trovix::Settings::kPreviewStopped; }, kWait));
  ShowTab(dialog, QStringLiteral("Sound detector"));
  QCOMPARE(LastState(states), int(trovix::Settings::kPreviewStarting));
  QCOMPARE(meter->Levels().back(), 0u);
}

// A camera as the Add command makes it, not yet saved: its levels reach the
// meter as a saved camera's do.
void DialogPreviewTest::ACameraBeingAddedShowsItsSoundLevels() {
  test_support::PreviewCoreWatch cores;
  test_support::FakeAudioOutput sound;
  trovix::ApplicationSettings::IpCamera camera;
  camera.id = utils::EntityId::FromInt(7);
  camera.streamHigh.url = "test://?width=64&height=48&fps=10&level=0.8";
  DeviceSettingsDialog dialog(app_);
  dialog.SetIpCamera(camera);
  dialog.show();
  auto* meter = dialog.findChild<trovix::AudioOutputWidget*>(QStringLiteral("audioOutputWidget"));
  QSignalSpy states(&dialog, &DeviceSettingsDialog::PreviewStateChanged);
  ShowTab(dialog, QStringLiteral("Sound detector"));
  QVERIFY(QTest::qWaitFor([&] { return LastState(states) == trovix::Settings::kPreviewStarted; }, kWait));
  QVERIFY(QTest::qWaitFor([&] { return meter->Levels().back() > 0; }, kWait));
}

// Tab after tab and back: the dialog takes the height the tab shown asks for
// (the Motion detector tab at least 650 pixels, for its picture), within the
// screen unless the tab cannot be made that low; it grows and shrinks.
void DialogPreviewTest::TheDialogTakesTheHeightOfTheTabShown() {
  test_support::PreviewCoreWatch cores;
  cores.RefuseStreams();
  DeviceSettingsDialog dialog(app_);
  dialog.SetSettings(TestCamera());
  dialog.show();
  QVERIFY(QTest::qWaitForWindowExposed(&dialog));
  QTabWidget* tabs = Tabs(dialog);
  QCOMPARE(tabs->currentIndex(), 0);
  const int width = dialog.width();
  // The screen's room for the dialog inside its window frame.
  const int screen =
      dialog.screen()->availableGeometry().height() - (dialog.frameGeometry().height() - dialog.height());
  std::vector<int> visits;
  for (int i = 0; i < tabs->count(); ++i) visits.push_back(i);
  for (int i = tabs->count() - 2; i >= 0; --i) visits.push_back(i);
  std::map<int, std::pair<int, int>> visited;  // by tab: the page's wanted height and the dialog's
  for (const int index : visits) {
    tabs->setCurrentIndex(index);
    QWidget* page = tabs->currentWidget();
    const QByteArray tab = tabs->tabText(index).toUtf8();
    const int wanted = page->sizeHint().height();
    QVERIFY2(dialog.height() <= std::max(screen, dialog.minimumHeight()), tab.constData());
    if (page == dialog.findChild<MotionDetectorPage*>()) {
      QVERIFY2(dialog.height() >= std::min(650, screen), tab.constData());
    } else if (dialog.height() == dialog.minimumHeight()) {  // the tab cannot be lower
      QTRY_VERIFY2(page->height() >= wanted, tab.constData());
    } else if (dialog.height() == screen) {
      QTRY_VERIFY2(page->height() < wanted, tab.constData());
    } else {
      QTRY_VERIFY2(page->height() == wanted, tab.constData());
    }
    // Back on a tab that wants what it did, the dialog is as high as then,
    // whatever the tabs between.
    const auto before = visited.find(index);
    if (before != visited.end() && before->second.first == wanted) {
      QVERIFY2(dialog.height() == before->second.second, tab.constData());
    }
    visited[index] = {wanted, dialog.height()};
    QCOMPARE(dialog.width(), width);
  }
  const auto [lowest, highest] = std::minmax_element(
      visited.begin(), visited.end(), [](const auto& a, const auto& b) { return a.second.second < b.second.second; });
  QVERIFY(lowest->second.second < highest->second.second);
}

// Loading a record again rebuilds the tabs; the tabs passed on the way start
// nothing and do not resize the dialog, and the tab shown stays.
void DialogPreviewTest::ReloadingStartsNoPreviewOnTheWay() {
  test_support::PreviewCoreWatch cores;
  cores.RefuseStreams();
  DeviceSettingsDialog dialog(app_);
  dialog.SetSettings(TestCamera());
  dialog.show();
  ShowTab(dialog, QStringLiteral("Recording"));
  dialog.resize(dialog.width(), 600);
  QSignalSpy states(&dialog, &DeviceSettingsDialog::PreviewStateChanged);
  dialog.SetSettings(TestCamera());
  QCOMPARE(dialog.height(), 600);
  QVERIFY(!states.contains(QVariantList{QVariant::fromValue(trovix::Settings::kPreviewStarting)}));
  QCOMPARE(Tabs(dialog)->tabText(Tabs(dialog)->currentIndex()), QStringLiteral("Recording"));
}

// Cancel (and OK) wait, disabled, for the preview to report its stop; a
// second close meanwhile does not change the result.
void DialogPreviewTest::CloseWaitsForThePreviewToStop() {
  test_support::PreviewCoreWatch cores;
  test_support::FakeAudioOutput sound;
  for (const int result : {int(QDialog::Rejected), int(QDialog::Accepted)}) {
    DeviceSettingsDialog dialog(app_);
    dialog.SetSettings(TestCamera());
    dialog.show();
    QSignalSpy states(&dialog, &DeviceSettingsDialog::PreviewStateChanged);
    QSignalSpy finished(&dialog, &QDialog::finished);
    ShowTab(dialog, QStringLiteral("Motion detector"));
    QVERIFY(QTest::qWaitFor([&] { return LastState(states) == trovix::Settings::kPreviewStarted; }, kWait));

    dialog.done(result);
    QVERIFY(dialog.isVisible());
    QVERIFY(!dialog.isEnabled());
    QCOMPARE(finished.count(), 0);
    dialog.done(result == QDialog::Rejected ? QDialog::Accepted : QDialog::Rejected);
    QVERIFY(QTest::qWaitFor([&] { return finished.count() == 1; }, kWait));
    QCOMPARE(finished.first().at(0).toInt(), result);
    QCOMPARE(LastState(states), int(trovix::Settings::kPreviewStopped));
    QCOMPARE(cores.Alive(), 0);
    QVERIFY(!dialog.isVisible());
  }
}

void DialogPreviewTest::ADvrHasNoPreviewAndClosesAtOnce_data() {
  QTest::addColumn<int>("result");
  QTest::newRow("cancel") << int(QDialog::Rejected);
  QTest::newRow("ok") << int(QDialog::Accepted);
}

void DialogPreviewTest::ADvrHasNoPreviewAndClosesAtOnce() {
  QFETCH(int, result);
  test_support::PreviewCoreWatch cores;
  cores.RefuseStreams();
  DeviceSettingsDialog dialog(app_);
  dialog.SetSettings(TestCamera(trovix::Settings::kDeviceDvr));
  dialog.show();
  QSignalSpy states(&dialog, &DeviceSettingsDialog::PreviewStateChanged);
  QSignalSpy finished(&dialog, &QDialog::finished);
  for (const QString& tab :
       {QStringLiteral("Motion detector"), QStringLiteral("Sound detector"), QStringLiteral("General")}) {
    ShowTab(dialog, tab);
  }
  QVERIFY(dialog.findChild<trovix::CameraPreviewManager*>() == nullptr);
  dialog.done(result);
  QCOMPARE(finished.count(), 1);
  QCOMPARE(finished.first().at(0).toInt(), result);
  QVERIFY(!dialog.isVisible());
  QCOMPARE(states.count(), 0);
  QCOMPARE(cores.Made(), 0);
}

void DialogPreviewTest::PreviewButtonOpensTheDeviceInThePreviewDialog_data() {
  QTest::addColumn<int>("deviceType");
  QTest::newRow("camera") << int(trovix::Settings::kDeviceIpCamera);
  QTest::newRow("DVR") << int(trovix::Settings::kDeviceDvr);
}

// The general page's preview button shows the device as edited, without the
// preview dialog's "Settings..." button.
void DialogPreviewTest::PreviewButtonOpensTheDeviceInThePreviewDialog() {
  QFETCH(int, deviceType);
  test_support::PreviewCoreWatch cores;
  cores.RefuseStreams();
  DeviceSettingsDialog dialog(app_);
  dialog.SetSettings(TestCamera(deviceType));
  dialog.show();
  auto* nameEdit = dialog.findChild<QLineEdit*>(QStringLiteral("nameEdit"));
  nameEdit->setText(QStringLiteral("Porch"));
  dialog.EditingCameraNameFinished();
  test_support::ModalAnswerer answerer;
  bool settingsButtonShown = true;
  answerer.Enqueue(test_support::ModalAnswer::Call([&](QDialog* preview) {
    settingsButtonShown = !preview->findChild<QWidget*>(QStringLiteral("settingsButton"))->isHidden();
    preview->reject();
  }));
  emit dialog.findChild<GeneralPage*>()->OnPreview();
  QCOMPARE(answerer.Seen().size(), 1u);
  QCOMPARE(answerer.Seen()[0].className, QStringLiteral("trovix::CameraPreviewDialog"));
  QCOMPARE(answerer.Seen()[0].title, QStringLiteral("Porch"));
  QVERIFY(!settingsButtonShown);
}

TROVIX_QTEST_MAIN(DialogPreviewTest)
#include "dialog_preview_test.moc"
