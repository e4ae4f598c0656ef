// The camera preview dialog: the quality choices of a camera, stepping
// through a DVR's cameras, and closing only once the preview has stopped.
#include <QtTest>

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>

#include "platform/vscore/media/main_app.h"
#include "preview/CameraPreviewManager.h"
#include "preview/widgets/CameraPreviewDialog.h"
#include "preview_core_watch.h"
#include "qtest_main.h"

namespace {

// Drives the camera preview dialog through its named child widgets and judges it by the media core
// it sets running. Helpers build cameras and DVRs whose stream URLs differ only by a name, so the
// URL recorded by the core tells which camera and quality is playing. A test constructs a dialog,
// spies on its manager's Started signal, changes a combo box or clicks a button, and waits for the
// next start before it reads the URL. The core belongs to the whole process, so dialogs follow one
// another and never overlap.
utils::EntityId Id(int id) { return utils::EntityId::FromInt(id); }

// The query ends in "&", so the name becomes one more item of it: the stream settings stay equal
// while the URLs stay distinct.
QString Url(const QString& name) { return QStringLiteral("test://?width=64&height=48&fps=5&") + name; }

// A negative id leaves camera.id as constructed, which stands for a camera not yet saved. Only the
// high stream gets a URL; tests add the others they need.
trovix::ApplicationSettings::IpCamera Camera(int id, const QString& name) {
  trovix::ApplicationSettings::IpCamera camera;
  if (id >= 0) camera.id = Id(id);
  camera.name = name.toStdString();
  camera.streamHigh.url = Url(name + QStringLiteral("-high")).toStdString();
  return camera;
}

// Channels are numbered from "1" in the order of the vector, so a test controls the map's order
// through its argument.
trovix::ApplicationSettings::Dvr Dvr(const std::vector<trovix::ApplicationSettings::IpCamera>& cameras) {
  trovix::ApplicationSettings::Dvr dvr;
  dvr.name = QStringLiteral("Yard DVR");
  int channel = 0;
  for (const auto& camera : cameras) dvr.channelCameras[QString::number(++channel)] = camera;
  return dvr;
}

QStringList Items(const QComboBox* combo) {
  QStringList items;
  for (int i = 0; i < combo->count(); ++i) items << combo->itemText(i);
  return items;
}

// Searches all levels below the dialog by type and object name, so renaming a widget in the dialog
// breaks these tests.
template <typename T>
T* Child(const QDialog& dialog, const char* name) {
  T* child = dialog.findChild<T*>(QString::fromLatin1(name));
  Q_ASSERT(child != nullptr);
  return child;
}

// The stream URL of the running preview's core.
QString PreviewedUrl() {
  // The shared pointer keeps the core alive while its records are read, even if the preview lets
  // go of it.
  const std::shared_ptr<CMainApp> core = VideoServer::MainApp();
  if (!core) return QString();
  const auto calls = core->Records<CMainApp::VideoInputDeviceCall>("AddVideoInputDevice");
  return calls.empty() ? QString() : QString::fromStdString(calls.front().source.video.url);
}

// Waits until the dialog's preview answered its start (the n-th start).
bool WaitStarted(trovix::CameraPreviewDialog& dialog, QSignalSpy& started, int n) {
  // n is the running total since the spy was made, not the number of new starts. The spy is made
  // after the dialog's constructor and still has to see start 1, so the signal must come later,
  // from the event loop that qWaitFor runs.
  return QTest::qWaitFor([&] { return started.count() >= n; }, 20000) && dialog.isEnabled();
}

}  // namespace

// Each test declares its PreviewCoreWatch before the dialog, so the watch is destroyed last and
// sees the dialog's core from making to end.
class CameraPreviewDialogTest : public QObject {
  Q_OBJECT

 private slots:
  void OnlyAHighStreamOffersNoChoice() {
    test_support::PreviewCoreWatch cores;
    trovix::CameraPreviewDialog dialog(Camera(1, QStringLiteral("Gate")), true);
    QSignalSpy started(dialog.Manager(), &trovix::CameraPreviewManager::Started);
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Gate"));
    // isHidden() is asked because this dialog is never shown: isVisible() would be false for its
    // children whatever the dialog had decided.
    QVERIFY(Child<QComboBox>(dialog, "qualityComboBox")->isHidden());
    QVERIFY(Child<QLabel>(dialog, "qualityLabel")->isHidden());
    QVERIFY(Child<QComboBox>(dialog, "channelComboBox")->isHidden());
    QVERIFY(Child<QPushButton>(dialog, "moveLeftButton")->isHidden());
    QVERIFY(WaitStarted(dialog, started, 1));
    QCOMPARE(PreviewedUrl(), Url(QStringLiteral("Gate-high")));
  }

  void QualitiesInTheirOrder() {
    test_support::PreviewCoreWatch cores;
    trovix::ApplicationSettings::IpCamera camera = Camera(1, QStringLiteral("Gate"));
    camera.streamMedium.url = Url(QStringLiteral("medium")).toStdString();
    camera.streamPreview.url = Url(QStringLiteral("preview")).toStdString();
    trovix::CameraPreviewDialog dialog(camera, true);
    QSignalSpy started(dialog.Manager(), &trovix::CameraPreviewManager::Started);
    auto* quality = Child<QComboBox>(dialog, "qualityComboBox");
    QCOMPARE(Items(quality),
             QStringList({QStringLiteral("High"), QStringLiteral("Medium"), QStringLiteral("Preview")}));
    QVERIFY(!quality->isHidden());
    QVERIFY(WaitStarted(dialog, started, 1));

    // A switch stops the preview first and starts the chosen stream after.
    quality->setCurrentIndex(2);
    // Checked before the event loop runs again: the dialog must be disabled within the index
    // change itself, so no second choice can come in during the switch.
    QVERIFY(!dialog.isEnabled());
    QVERIFY(WaitStarted(dialog, started, 2));
    QCOMPARE(PreviewedUrl(), Url(QStringLiteral("preview")));
    // One entry for each core made. The second zero shows that the first core was gone before its
    // successor was made.
    QCOMPARE(cores.AliveAtMaking(), (std::vector<int>{0, 0}));
  }

  // Channel cameras by id, those without id first (one of them: the last
  // met); the arrows go round; a camera without the chosen quality falls
  // back to "High".
  void SteppingThroughADvr() {
    test_support::PreviewCoreWatch cores;
    // Channels "1" to "4" carry the ids 7, none, 3, none, so neither the channel order nor the
    // order of building matches the expected list.
    trovix::ApplicationSettings::IpCamera low = Camera(7, QStringLiteral("Seven"));
    low.streamLow.url = Url(QStringLiteral("seven-low")).toStdString();
    trovix::ApplicationSettings::IpCamera alsoLow = Camera(3, QStringLiteral("Three"));
    alsoLow.streamLow.url = Url(QStringLiteral("three-low")).toStdString();
    trovix::CameraPreviewDialog dialog(
        Dvr({low, Camera(-1, QStringLiteral("Unsaved-A")), alsoLow, Camera(-1, QStringLiteral("Unsaved-B"))}),
        trovix::ApplicationSettings(), true);
    QSignalSpy started(dialog.Manager(), &trovix::CameraPreviewManager::Started);
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Yard DVR"));
    auto* channels = Child<QComboBox>(dialog, "channelComboBox");
    auto* quality = Child<QComboBox>(dialog, "qualityComboBox");
    auto* left = Child<QPushButton>(dialog, "moveLeftButton");
    auto* right = Child<QPushButton>(dialog, "moveRightButton");
    // Channel map order is "1".."4"; the unsaved camera met last stays.
    QCOMPARE(Items(channels),
             QStringList({QStringLiteral("Unsaved-B"), QStringLiteral("Three"), QStringLiteral("Seven")}));
    // isEnabledTo() leaves out the dialog's own state, which may be disabled while the first start
    // is pending; isEnabled() would mix the two.
    QVERIFY(left->isEnabledTo(&dialog) && right->isEnabledTo(&dialog));
    QVERIFY(WaitStarted(dialog, started, 1));
    QCOMPARE(PreviewedUrl(), Url(QStringLiteral("Unsaved-B-high")));

    left->click();  // from the first to the last
    QCOMPARE(channels->currentIndex(), 2);
    QVERIFY(WaitStarted(dialog, started, 2));
    // "Seven" has a low stream too, but stepping keeps the current choice, which is still "High".
    QCOMPARE(PreviewedUrl(), Url(QStringLiteral("Seven-high")));
    quality->setCurrentIndex(quality->findText(QStringLiteral("Low")));
    QVERIFY(WaitStarted(dialog, started, 3));
    QCOMPARE(PreviewedUrl(), Url(QStringLiteral("seven-low")));

    right->click();  // from the last to the first, which has no low stream
    // Index, quality and visibility are compared before waiting, as the click has to update the
    // widgets at once; only the stream follows later.
    QCOMPARE(channels->currentIndex(), 0);
    QCOMPARE(quality->currentText(), QStringLiteral("High"));
    QVERIFY(quality->isHidden());
    // Camera and quality both changed, yet one start is counted. A step that started twice would
    // let the later waits, up to 8, return too early.
    QVERIFY(WaitStarted(dialog, started, 4));

    right->click();
    QVERIFY(WaitStarted(dialog, started, 5));
    channels->setCurrentIndex(2);
    QVERIFY(WaitStarted(dialog, started, 6));
    // Selecting the index that is already current emits nothing, so start 7 comes only if the
    // quality is still "High" here. The fallback is therefore a lasting choice: "Low" does not
    // return by itself on cameras that have it.
    quality->setCurrentIndex(quality->findText(QStringLiteral("Low")));
    QVERIFY(WaitStarted(dialog, started, 7));
    left->click();  // to "Three", which has a low stream: "Low" stays
    QCOMPARE(quality->currentText(), QStringLiteral("Low"));
    QVERIFY(WaitStarted(dialog, started, 8));
    QCOMPARE(PreviewedUrl(), Url(QStringLiteral("three-low")));
  }

  void OneChannelCameraDisablesTheArrows() {
    test_support::PreviewCoreWatch cores;
    trovix::CameraPreviewDialog dialog(Dvr({Camera(2, QStringLiteral("Only"))}), trovix::ApplicationSettings(), false);
    QSignalSpy started(dialog.Manager(), &trovix::CameraPreviewManager::Started);
    QCOMPARE(Items(Child<QComboBox>(dialog, "channelComboBox")), QStringList({QStringLiteral("Only")}));
    // The arrow must be disabled by itself, not merely through a dialog that is waiting for its
    // start.
    QVERIFY(!Child<QPushButton>(dialog, "moveLeftButton")->isEnabledTo(&dialog));
    QVERIFY(!Child<QPushButton>(dialog, "moveRightButton")->isEnabledTo(&dialog));
    QVERIFY(WaitStarted(dialog, started, 1));
  }

  // A DVR read from the configuration carries no channel records: its
  // cameras are the settings' cameras it streams.
  void DvrCamerasFromTheSettings() {
    test_support::PreviewCoreWatch cores;
    trovix::ApplicationSettings settings;
    // Camera 6 is in the settings but not among the DVR's streams, so it must not be listed. The
    // streams name 8 before 5, while the expected list has "Five" first: the order of the stream
    // list does not decide.
    settings.ipCameras = {Camera(5, QStringLiteral("Five")), Camera(6, QStringLiteral("Six")),
                          Camera(8, QStringLiteral("Eight"))};
    trovix::ApplicationSettings::Dvr dvr;
    dvr.name = QStringLiteral("Yard DVR");
    dvr.streams = {{Id(8), QStringLiteral("2")}, {Id(5), QStringLiteral("1")}};
    trovix::CameraPreviewDialog dialog(dvr, settings, true);
    QSignalSpy started(dialog.Manager(), &trovix::CameraPreviewManager::Started);
    QCOMPARE(Items(Child<QComboBox>(dialog, "channelComboBox")),
             QStringList({QStringLiteral("Five"), QStringLiteral("Eight")}));
    QVERIFY(WaitStarted(dialog, started, 1));
  }

  void CloseWaitsForTheStop_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("result");
    QTest::addColumn<bool>("settingsRequested");
    // The casts are needed because QTest matches the type of each value against its column, and an
    // enumerator is not an int.
    QTest::newRow("close") << "closeButton" << int(QDialog::Rejected) << false;
    QTest::newRow("settings") << "settingsButton" << int(QDialog::Accepted) << true;
  }
  void CloseWaitsForTheStop() {
    QFETCH(QString, button);
    QFETCH(int, result);
    QFETCH(bool, settingsRequested);
    test_support::PreviewCoreWatch cores;
    trovix::CameraPreviewDialog dialog(Camera(1, QStringLiteral("Gate")), true);
    QSignalSpy started(dialog.Manager(), &trovix::CameraPreviewManager::Started);
    QSignalSpy finished(&dialog, &QDialog::finished);
    dialog.show();
    QVERIFY(WaitStarted(dialog, started, 1));
    // Shows that a core was running, without which the zero at the end would prove nothing.
    QCOMPARE(cores.Alive(), 1);

    Child<QPushButton>(dialog, button.toLatin1().constData())->click();
    QVERIFY(!dialog.isEnabled());
    // The click only begins the closing: the dialog is disabled, but finished must wait until the
    // event loop has delivered the stop.
    QCOMPARE(finished.count(), 0);
    QTRY_COMPARE(finished.count(), 1);
    QCOMPARE(finished.at(0).at(0).toInt(), result);
    QCOMPARE(dialog.IsSettingsRequested(), settingsRequested);
    QVERIFY(dialog.isHidden());
    // Compared without waiting: once finished has been seen, the core must already be gone.
    QCOMPARE(cores.Alive(), 0);
  }

  // A preview that cannot start leaves the dialog usable.
  void FailedStartKeepsTheDialogUsable() {
    test_support::PreviewCoreWatch cores;
    cores.ScriptResults("StartOnlyStreams", {false});
    trovix::CameraPreviewDialog dialog(Camera(1, QStringLiteral("Gate")), true);
    QSignalSpy started(dialog.Manager(), &trovix::CameraPreviewManager::Started);
    // A failed start is answered by Started as well, with -1, so the same wait serves and also
    // checks that the dialog is enabled again.
    QVERIFY(WaitStarted(dialog, started, 1));
    QCOMPARE(started.at(0).at(0).toInt(), -1);
    QVERIFY(dialog.isEnabled());
  }

  // One dialog at a time: the core is the process's.
  void WithoutSettingsButtonTheQualityKeepsItsPlace() {
    test_support::PreviewCoreWatch cores;
    trovix::ApplicationSettings::IpCamera camera = Camera(1, QStringLiteral("Gate"));
    // A second stream is needed for the quality box to be shown; with the high one alone it is
    // hidden and its place would mean little.
    camera.streamLow.url = Url(QStringLiteral("low")).toStdString();
    // Each call owns its dialog and sees it finished before returning, so the second call begins
    // without a running core. A null rectangle reports a failure, since QTest's checks return from
    // the enclosing function without a value.
    auto qualityPlace = [&](bool showSettingsButton) {
      trovix::CameraPreviewDialog dialog(camera, showSettingsButton);
      QSignalSpy started(dialog.Manager(), &trovix::CameraPreviewManager::Started);
      QSignalSpy finished(&dialog, &QDialog::finished);
      dialog.resize(593, 508);
      dialog.show();
      // Applies the layout now rather than at a later event, so the geometry read next belongs to
      // the fixed size set above.
      dialog.layout()->activate();
      const QRect place = Child<QComboBox>(dialog, "qualityComboBox")->geometry();
      const bool buttonShown = !Child<QPushButton>(dialog, "settingsButton")->isHidden();
      if (!WaitStarted(dialog, started, 1) || buttonShown != showSettingsButton) return QRect();
      // Closing is asynchronous, so the wait below keeps the dialog alive until its preview has
      // stopped.
      dialog.reject();
      return QTest::qWaitFor([&] { return finished.count() == 1; }, 20000) ? place : QRect();
    };
    const QRect with = qualityPlace(true);
    // Without this check two failed calls would both give a null rectangle and compare as equal.
    QVERIFY(!with.isNull());
    QCOMPARE(qualityPlace(false), with);
  }
};

TROVIX_QTEST_MAIN(CameraPreviewDialogTest)
#include "camera_preview_dialog_test.moc"
