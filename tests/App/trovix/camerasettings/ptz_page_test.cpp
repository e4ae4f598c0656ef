// The PTZ tab, offscreen: when the PTZ control shows over the picture, the
// URL with its password masked in the field and in its editor, a DVR's third
// state, and, end to end, a camera on the core's synthetic picture moved
// through the fake ONVIF device, whose held request does not hold up leaving
// the tab.
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QToolButton>
#include <QtTest>

#include "camerasettings/widgets/GeneralPage.h"
#include "camerasettings/widgets/PtzMovePrivate.h"
#include "camerasettings/widgets/PtzPage.h"
#include "camerasettings/widgets/PtzWidget.h"
#include "fake_onvif_device.h"
#include "modal_answerer.h"
#include "pages_test_util.h"
#include "preview_core_watch.h"
#include "qtest_main.h"

using namespace trovix;

using namespace pages_test;
using test_support::ModalAnswer;
using test_support::OnvifCall;

namespace {

constexpr int kWait = 20000;

// The PTZ group the page gives back.
trovix::Settings::Ptz SavedPtz(const PtzPage& page) {
  trovix::Settings record;
  page.Save(record);
  return record.ptz;
}

struct Page {
  PtzPage page;
  QCheckBox* box = Child<QCheckBox>(page, "usePtzChB");
  QLineEdit* url = Child<QLineEdit>(page, "ptzUrlEdit");

  // Loads a camera (or a DVR) of that id with the PTZ group.
  void Load(utils::EntityId id, const trovix::Settings::Ptz& ptz, bool dvr) {
    trovix::Settings record;
    record.common.id = id;
    record.common.deviceType = dvr ? trovix::Settings::kDeviceDvr : trovix::Settings::kDeviceIpCamera;
    record.ptz = ptz;
    page.Load(record);
  }
  trovix::Settings::Ptz Saved() const { return SavedPtz(page); }
  bool ControlShown() const { return page.GetPtzWidget()->isVisibleTo(&page); }
};

trovix::Settings::Ptz Ptz(bool use, const QString& url = QString(), bool partial = false) {
  trovix::Settings::Ptz ptz;
  ptz.usePtz = use;
  ptz.ptzUrl = url;
  ptz.ptzPartial = partial;
  return ptz;
}

// Answers the URL editor: checks what it starts with, then leaves text in it
// and accepts (or cancels when text is null).
ModalAnswer EditUrl(QString* shown, const QString& text) {
  return ModalAnswer::Call([shown, text](QDialog* dialog) {
    auto* edit = dialog->findChild<QLineEdit*>();
    *shown = edit->text();
    if (text.isNull()) {
      dialog->reject();
      return;
    }
    edit->setText(text);
    dialog->accept();
  });
}

// The PTZ calls the fake received: "ContinuousMove pan,tilt" and "Stop".
QStringList PtzCalls(const test_support::FakeOnvifDevice& device) {
  QStringList calls;
  for (const OnvifCall& call : device.Calls()) {
    if (call.service != "PTZ") continue;
    QString text = QString::fromStdString(call.operation);
    if (call.operation == "ContinuousMove") {
      text += QStringLiteral(" %1,%2").arg(QString::fromStdString(call.Attribute("PanTilt", "x")),
                                           QString::fromStdString(call.Attribute("PanTilt", "y")));
    }
    calls << text;
  }
  return calls;
}

void Send(QWidget* widget, QEvent::Type type, const QPoint& at) {
  QMouseEvent event(type, at, type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(widget, &event);
}

// The last preview state the dialog reported; -1 none yet.
int LastState(const QSignalSpy& states) {
  return states.isEmpty() ? -1 : states.last().at(0).value<trovix::Settings::PreviewState>();
}

}  // namespace

class PtzPageTest : public QObject {
  Q_OBJECT

 private slots:
  void TheControlShowsOnlyWhileUsedAndPreviewed_data();
  void TheControlShowsOnlyWhileUsedAndPreviewed();
  void TheUseBoxShowsAndHidesTheControlAtOnce();
  void TheFormsTexts();
  void ThePasswordIsMasked_data();
  void ThePasswordIsMasked();
  void TheUrlEditorKeepsAMaskedPassword();
  void ADvrKeepsTheBoxOnlyPartialUntilTheFirstClick();
  void AnEditedUrlGoesThroughTheGeneralPage();
  void TheControlMovesTheCameraEndToEnd();
  void LeavingTheTabDoesNotWaitForTheDevice();
};

void PtzPageTest::TheControlShowsOnlyWhileUsedAndPreviewed_data() {
  QTest::addColumn<bool>("use");
  QTest::addColumn<int>("state");
  QTest::addColumn<bool>("shown");
  for (const bool use : {false, true}) {
    for (const int state : {0, 1, 2}) {
      QTest::addRow("use %d, state %d", use, state) << use << state << (use && state == 1);
    }
  }
}

void PtzPageTest::TheControlShowsOnlyWhileUsedAndPreviewed() {
  QFETCH(bool, use);
  QFETCH(int, state);
  QFETCH(bool, shown);
  Page p;
  p.Load(Id(7), Ptz(use), false);
  QVERIFY(!p.ControlShown());
  p.page.OnPreviewStateChanged(static_cast<trovix::Settings::PreviewState>(state));
  QCOMPARE(p.ControlShown(), shown);
  QCOMPARE(p.page.GetPtzWidget()->StreamId(), utils::StreamId(Id(7)));
}

void PtzPageTest::TheUseBoxShowsAndHidesTheControlAtOnce() {
  Page p;
  p.Load(Id(7), Ptz(true), false);
  p.page.OnPreviewStateChanged(trovix::Settings::kPreviewStarted);
  QSignalSpy restart(&p.page, &PtzPage::NeedRestartPrevew);
  p.box->click();
  QVERIFY(!p.ControlShown());
  QCOMPARE(restart.count(), 1);
  QVERIFY(!p.Saved().usePtz);
  p.box->click();
  QVERIFY(p.ControlShown());
  QCOMPARE(restart.count(), 2);
  QVERIFY(p.Saved().usePtz);
}

void PtzPageTest::TheFormsTexts() {
  Page p;
  QCOMPARE(p.box->text(), QStringLiteral("Enable PTZ"));
  QCOMPARE(Child<QLabel>(p.page, "ptzUrlLabel")->text(), QStringLiteral("URL:"));
  QCOMPARE(Child<QToolButton>(p.page, "ptzEditUrlButton")->text(), QStringLiteral("..."));
}

void PtzPageTest::ThePasswordIsMasked_data() {
  QTest::addColumn<QString>("url");
  QTest::addColumn<QString>("shown");
  QTest::newRow("five bytes") << "onvif-ptz://admin:12345@127.0.0.1:80"
                              << "onvif-ptz://admin:*****@127.0.0.1:80";
  QTest::newRow("escaped") << "onvif-ptz://admin:p%40ss@127.0.0.1"
                           << "onvif-ptz://admin:****@127.0.0.1";
  QTest::newRow("no password") << "onvif-ptz://127.0.0.1:80"
                               << "onvif-ptz://127.0.0.1:80";
  QTest::newRow("not a URL") << "no url"
                             << "no url";
}

void PtzPageTest::ThePasswordIsMasked() {
  QFETCH(QString, url);
  QFETCH(QString, shown);
  Page p;
  p.Load(Id(7), Ptz(true, url), false);
  QCOMPARE(p.url->text(), shown);
  QVERIFY(!p.url->isEnabled());
  QCOMPARE(p.Saved().ptzUrl, url);
}

// The editor shows the URL masked too; left masked, the password stays the
// stored one.
void PtzPageTest::TheUrlEditorKeepsAMaskedPassword() {
  Page p;
  const QString stored = QStringLiteral("onvif-ptz://admin:12345@127.0.0.1:80");
  p.Load(Id(7), Ptz(true, stored), false);
  QSignalSpy edited(&p.page, &PtzPage::PtzUrlChangedByUser);
  auto* button = Child<QToolButton>(p.page, "ptzEditUrlButton");
  QCOMPARE(button->toolTip(), QStringLiteral("Edit URL"));
  test_support::ModalAnswerer answerer;
  QString shown;

  answerer.Enqueue(EditUrl(&shown, QStringLiteral("onvif-ptz://admin:*****@127.0.0.1:80")));
  button->click();
  QCOMPARE(shown, QStringLiteral("onvif-ptz://admin:*****@127.0.0.1:80"));
  QCOMPARE(edited.count(), 0);  // unchanged

  answerer.Enqueue(EditUrl(&shown, QStringLiteral("onvif-ptz://admin:*****@127.0.0.2:80")));
  button->click();
  QCOMPARE(edited.count(), 1);
  QCOMPARE(edited.last().at(0).toString(), QStringLiteral("onvif-ptz://admin:12345@127.0.0.2:80"));

  answerer.Enqueue(EditUrl(&shown, QStringLiteral("onvif-ptz://admin:new@127.0.0.1:80")));
  button->click();
  QCOMPARE(edited.last().at(0).toString(), QStringLiteral("onvif-ptz://admin:new@127.0.0.1:80"));

  answerer.Enqueue(EditUrl(&shown, QString()));
  button->click();
  QCOMPARE(edited.count(), 2);
  // The page waits for the general page to take the URL over.
  QCOMPARE(p.Saved().ptzUrl, stored);
}

void PtzPageTest::ADvrKeepsTheBoxOnlyPartialUntilTheFirstClick() {
  Page p;
  p.Load(Id(8), Ptz(false, QString(), true), true);
  p.Load(Id(8), Ptz(false, QString(), true), true);  // loaded again
  for (const char* hidden : {"ptzUrlLabel", "ptzUrlEdit", "ptzEditUrlButton", "videoOutputWidget"}) {
    QVERIFY2(!Child<QWidget>(p.page, hidden)->isVisibleTo(&p.page), hidden);
  }
  p.page.OnPreviewStateChanged(trovix::Settings::kPreviewStarted);
  QVERIFY(!p.ControlShown());
  QVERIFY(!p.page.GetPtzWidget()->StreamId().IsValid());
  QCOMPARE(p.box->checkState(), Qt::PartiallyChecked);
  QVERIFY(p.Saved().ptzPartial);
  p.box->click();
  QCOMPARE(p.box->checkState(), Qt::Checked);
  const trovix::Settings::Ptz back = p.Saved();
  QVERIFY(!back.ptzPartial);
  QVERIFY(back.usePtz);
  QVERIFY(!p.box->isTristate());
}

// In the dialog the edited URL becomes the general page's, which hands it
// back to the page.
void PtzPageTest::AnEditedUrlGoesThroughTheGeneralPage() {
  trovix::ApplicationSettings app = WithArchives();
  DeviceSettingsDialog dialog(app);
  // The general page builds the PTZ URL from its own connection fields.
  trovix::Settings camera = IpCamera();
  camera.streamUrls.urlHigh = QStringLiteral("rtsp://admin:12345@127.0.0.1:8554/main");
  camera.common.user = QStringLiteral("admin");
  camera.common.password = QStringLiteral("12345");
  camera.ptz = Ptz(true, QStringLiteral("onvif-ptz://admin:12345@127.0.0.1:80"));
  dialog.SetSettings(camera);
  auto* page = dialog.findChild<PtzPage*>();
  QCOMPARE(SavedPtz(*page).ptzUrl, camera.ptz.ptzUrl);
  test_support::ModalAnswerer answerer;
  QString shown;
  answerer.Enqueue(EditUrl(&shown, QStringLiteral("onvif-ptz://admin:*****@127.0.0.5:80")));
  Child<QToolButton>(*page, "ptzEditUrlButton")->click();
  QCOMPARE(SavedPtz(*page).ptzUrl, QStringLiteral("onvif-ptz://admin:12345@127.0.0.5:80"));
  QCOMPARE(Child<QLineEdit>(*page, "ptzUrlEdit")->text(), QStringLiteral("onvif-ptz://admin:*****@127.0.0.5:80"));
  QCOMPARE(dialog.GetSettings().ptz.ptzUrl, QStringLiteral("onvif-ptz://admin:12345@127.0.0.5:80"));
}

// A camera on the core's synthetic picture whose PTZ is the fake device's,
// shown on the PTZ tab once its preview runs.
struct PtzPreview {
  explicit PtzPreview(std::chrono::milliseconds stopDelay = std::chrono::milliseconds(0)) {
    if (stopDelay.count() > 0) cores.SetPtzStopDelay(stopDelay);
    trovix::Settings camera = IpCamera();
    // The synthetic picture takes no host; the PTZ URL takes the fake's.
    camera.streamUrls.urlHigh = QStringLiteral("test://127.0.0.1/?width=64&height=48&fps=10");
    camera.ptz = Ptz(true, QStringLiteral("onvif-ptz://127.0.0.1:%1").arg(device.Port()));
    camera.common.specificControlPort = device.Port();  // the PTZ URL's port follows it
    dialog.SetSettings(camera);
    dialog.show();
  }
  bool Started() {
    return ShowTab(dialog, QStringLiteral("PTZ")) &&
           QTest::qWaitFor([&] { return LastState(states) == trovix::Settings::kPreviewStarted; }, kWait);
  }

  test_support::FakeOnvifDevice device;
  test_support::PreviewCoreWatch cores;
  trovix::ApplicationSettings app = WithArchives();
  DeviceSettingsDialog dialog{app};
  QSignalSpy states{&dialog, &DeviceSettingsDialog::PreviewStateChanged};
  PtzPage* page = dialog.findChild<PtzPage*>();
};

void PtzPageTest::TheControlMovesTheCameraEndToEnd() {
  PtzPreview preview(std::chrono::milliseconds(50));
  QVERIFY(preview.Started());
  QVERIFY(preview.page->GetPtzWidget()->isVisible());

  // Up-left: tilt, then pan too, then the stop.
  auto* move = Child<trovix::gui::PtzMovePrivate>(*preview.page, "ptzMove");
  QCOMPARE(move->size(), QSize(94, 94));
  Send(move, QEvent::MouseMove, QPoint(46 - 21, 46 - 21));
  Send(move, QEvent::MouseButtonRelease, QPoint(46 - 21, 46 - 21));
  QVERIFY2(QTest::qWaitFor([&] { return PtzCalls(preview.device).size() >= 3; }, kWait),
           qPrintable(PtzCalls(preview.device).join(QLatin1Char(' '))));
  QCOMPARE(PtzCalls(preview.device), QStringList({QStringLiteral("ContinuousMove 0,0.5"),
                                                  QStringLiteral("ContinuousMove -0.5,0.5"), QStringLiteral("Stop")}));
  preview.dialog.reject();
  QVERIFY(QTest::qWaitFor([&] { return preview.cores.Alive() == 0; }, kWait));
}

// The device holds the move it was asked for; leaving the tab stops the
// preview all the same, before the device answers.
void PtzPageTest::LeavingTheTabDoesNotWaitForTheDevice() {
  PtzPreview preview;
  QVERIFY(preview.Started());
  const auto gate = preview.device.Hold("PTZ", "ContinuousMove");
  preview.page->GetPtzWidget()->PtzZoomIn();
  QVERIFY(gate->WaitReached());

  QVERIFY(ShowTab(preview.dialog, QStringLiteral("General")));
  QVERIFY(QTest::qWaitFor(
      [&] { return LastState(preview.states) == trovix::Settings::kPreviewStopped && preview.cores.Alive() == 0; },
      kWait));
  gate->Open();
}

TROVIX_QTEST_MAIN(PtzPageTest)
#include "ptz_page_test.moc"
