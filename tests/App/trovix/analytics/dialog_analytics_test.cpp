// The Analytics tab inside the real camera settings dialog: the tampering
// page previews its overlay through the dialog's preview manager with the
// record the dialog builds, and the Motion detector tab afterwards shows the
// camera itself.
#include <QListWidget>
#include <QTabWidget>
#include <QtTest>

#include "analytics/widgets/AnalyticsGeneral.h"
#include "analytics_capabilities.h"
#include "camerasettings/widgets/DeviceSettingsDialog.h"
#include "camerasettings/widgets/MotionDetectorPage.h"
#include "fake_audio_output.h"
#include "preview/widgets/VideoOutputWidget.h"
#include "preview_core_watch.h"
#include "qt_json_text.h"
#include "qtest_main.h"

using namespace trovix;

namespace {

constexpr int kWait = 20000;

void ShowTab(DeviceSettingsDialog& dialog, const QString& title) {
  auto* tabs = dialog.findChild<QTabWidget*>(QStringLiteral("tabPages"));
  for (int i = 0; i < tabs->count(); ++i) {
    if (tabs->tabText(i) == title) {
      tabs->setCurrentIndex(i);
      return;
    }
  }
  QFAIL(qPrintable(QStringLiteral("no tab ") + title));
}

QColor Corner(const trovix::VideoOutputWidget& video) {
  const QImage image = video.Image();
  return image.isNull() ? QColor() : image.pixelColor(0, 0);
}

}  // namespace

class DialogAnalyticsTest : public QObject {
  Q_OBJECT

 private slots:
  void TheAnalyticsTabPreviewsTheOverlayThenTheMotionTabTheCamera() {
    test_support::PreviewCoreWatch cores;
    test_support::FakeAudioOutput sound;
    trovix::ApplicationSettings app;
    app.enableTamperingPage = true;
    trovix::Settings camera;
    camera.common.deviceType = trovix::Settings::kDeviceIpCamera;
    camera.common.id = utils::EntityId::FromInt(5);
    camera.common.name = QStringLiteral("Gate");
    camera.streamUrls.urlHigh = QStringLiteral("test://?width=64&height=48&fps=25");
    camera.analytics =
        test_support::ParseQtTestJson(R"({"tampering": {"enabled": true}, "faces": {"enabled": false}})");
    DeviceSettingsDialog dialog(app);
    dialog.SetSettings(camera);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));

    // The installation's modules: faces (not installed), then tampering.
    auto* tab = dialog.findChild<trovix::AnalyticsGeneral*>();
    auto* list = tab->findChild<QListWidget*>(QStringLiteral("lwMenu"));
    QCOMPARE(list->count(), 2);
    list->setCurrentRow(1);
    QCOMPARE(cores.Made(), 0);

    ShowTab(dialog, QStringLiteral("Analytics"));
    auto* overlay = tab->findChild<trovix::VideoOutputWidget*>(QStringLiteral("wVideo"));
    QVERIFY(QTest::qWaitFor([&] { return Corner(*overlay) == QColor(255, 255, 0); }, kWait));
    QVERIFY(!cores.Journal().LinesStartingWith("core AddVideoInputDevice(stream=65536 ").empty());
    QVERIFY2(
        !cores.Journal()
             .LinesStartingWith(
                 R"(core AddAnalyticsProcessor(stream=1 name=`tampering' settings={"core":{"outputs":{"debug_osd":0}},"enabled":true})")
             .empty(),
        cores.Journal().Text().c_str());

    ShowTab(dialog, QStringLiteral("Motion detector"));
    trovix::VideoOutputWidget* motion = dialog.findChild<MotionDetectorPage*>()->GetVideoOutputWidget();
    QVERIFY(QTest::qWaitFor([&] { return motion->FramesShown() > 1 && Corner(*motion) == QColor(64, 64, 64); }, kWait));
    const std::vector<std::string> inputs = cores.Journal().LinesStartingWith("core AddVideoInputDevice(");
    QVERIFY2(inputs.back().find("stream=65541 ") != std::string::npos, inputs.back().c_str());
    dialog.reject();
    QVERIFY(QTest::qWaitFor([&] { return cores.Alive() == 0; }, kWait));
  }

  // The highest module page (faces) scrolls rather than make the dialog
  // higher than a 1024x768 screen less a title bar.
  void TheAnalyticsTabFitsASmallScreen() {
    test_support::PreviewCoreWatch cores;
    cores.RefuseStreams();
    test_support::ScopedAnalyticsCapabilities modules({{2, 0}, {7, 0}});
    trovix::ApplicationSettings app;
    app.enableTamperingPage = true;
    trovix::Settings camera;
    camera.common.deviceType = trovix::Settings::kDeviceIpCamera;
    camera.common.id = utils::EntityId::FromInt(5);
    camera.streamUrls.urlHigh = QStringLiteral("test://?width=64&height=48&fps=25");
    DeviceSettingsDialog dialog(app);
    dialog.SetSettings(camera);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    ShowTab(dialog, QStringLiteral("Analytics"));
    auto* list = dialog.findChild<QListWidget*>(QStringLiteral("lwMenu"));
    for (int row = 0; row < list->count(); ++row) {
      list->setCurrentRow(row);
      QTest::qWait(1);  // the pages' hosts follow their resizes
      const QSize least = dialog.minimumSizeHint().expandedTo(dialog.minimumSize());
      QVERIFY2(least.width() <= 1024 && least.height() <= 768 - 40,
               qPrintable(QStringLiteral("row %1: %2x%3").arg(row).arg(least.width()).arg(least.height())));
    }
    dialog.done(QDialog::Rejected);
    QVERIFY(QTest::qWaitFor([&] { return cores.Alive() == 0; }, kWait));
  }

  // The dialog's preview manager goes before its pages; the page hidden
  // afterwards by the closing dialog must not reach for it.
  void ADialogDestroyedWhileTheOverlayRuns() {
    test_support::PreviewCoreWatch cores;
    test_support::FakeAudioOutput sound;
    trovix::ApplicationSettings app;
    app.enableTamperingPage = true;
    trovix::Settings camera;
    camera.common.deviceType = trovix::Settings::kDeviceWebcam;
    camera.common.id = utils::EntityId::FromInt(6);
    camera.streamUrls.urlHigh = QStringLiteral("test://?width=64&height=48&fps=25");
    camera.analytics = test_support::ParseQtTestJson(R"({"tampering": {"enabled": true}})");
    {
      DeviceSettingsDialog dialog(app);
      dialog.SetSettings(camera);
      dialog.show();
      dialog.findChild<trovix::AnalyticsGeneral*>()
          ->findChild<QListWidget*>(QStringLiteral("lwMenu"))
          ->setCurrentRow(1);
      ShowTab(dialog, QStringLiteral("Analytics"));
      auto* overlay = dialog.findChild<trovix::VideoOutputWidget*>(QStringLiteral("wVideo"));
      QVERIFY(QTest::qWaitFor([&] { return Corner(*overlay) == QColor(255, 255, 0); }, kWait));
    }
    QCOMPARE(cores.Alive(), 0);
  }
};

TROVIX_QTEST_MAIN(DialogAnalyticsTest)
#include "dialog_analytics_test.moc"
