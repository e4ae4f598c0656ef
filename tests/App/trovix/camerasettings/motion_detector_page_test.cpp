// The Motion detector tab, offscreen: the detector choice by what the device
// offers, the sensitivity bands, the "all_events" item of the motion source
// read and written back, a DVR's third state until the first click, the
// custom events dialog and the preview it restarts (not for a locked camera
// or a page gone), and zones drawn on the live picture reaching the preview.
#include <QCheckBox>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QThreadPool>
#include <QtTest>

#include "camerasettings/widgets/MotionDetectorPage.h"
#include "events/OnvifEventsMessageSender.h"
#include "fake_onvif_device.h"
#include "fake_onvif_events.h"
#include "modal_answerer.h"
#include "pages_test_util.h"
#include "platform/vscore/utils/url.h"
#include "preview/widgets/VideoOutputWidget.h"
#include "preview_core_watch.h"
#include "qtest_main.h"

using namespace trovix;

using namespace pages_test;
using test_support::ModalAnswer;

namespace {

// Upper limit in milliseconds for one wait. The waits end as soon as their condition holds, so a
// passing test does not spend this time.
constexpr int kWait = 20000;

// The tab on its own, without the settings dialog around it. The page must stay the first member,
// because the pointers below are initialised by looking up its children. They belong to the page
// and need no deletion.
struct Page {
  MotionDetectorPage page;
  QCheckBox* box = Child<QCheckBox>(page, "useSwMdChB");
  QPushButton* events = Child<QPushButton>(page, "pbCustomEvents");
  QSlider* slider = Child<QSlider>(page, "mdSensSlider");

  // Loads a camera, a DVR or one of a DVR's channel cameras with the block.
  void Load(const trovix::Settings::Detector& block, bool dvr, bool dvrChannel) {
    // Everything else stays at its default. A DVR's channel is still of the camera kind and
    // differs from a single camera only by having a dvrId. With both flags false the record is a
    // plain camera.
    trovix::Settings record;
    record.common.deviceType = dvr ? trovix::Settings::kDeviceDvr : trovix::Settings::kDeviceIpCamera;
    if (dvrChannel) record.common.dvrId = Id(1);
    record.detector = block;
    page.Load(record);
  }
  // Reads the page through Saved(), so the tests compare what would be stored and not just what
  // the controls show.
  trovix::Settings::Detector Back() const { return Saved(page).detector; }
  // The page is never shown in these tests, so the question is whether the control would be
  // visible once the page is.
  bool Shown(const char* name) const { return Child<QWidget>(page, name)->isVisibleTo(&page); }
  // The order low, medium, high matches the band numbers 0, 1 and 2 of the sensitivity test, which
  // uses them as an index into the list.
  QStringList Bands() const {
    return {Child<QLabel>(page, "mdSensLowLabel")->text(), Child<QLabel>(page, "mdSensMediumLabel")->text(),
            Child<QLabel>(page, "mdSensHighLabel")->text()};
  }
};

// The two flags are set independently, so a test can also load a block in which neither detector
// is chosen and see what the page makes of it.
trovix::Settings::Detector Block(bool software, bool camera, const std::string& mdType = std::string()) {
  trovix::Settings::Detector block;
  block.useSoftwareDetector = software;
  block.useCameraDetector = camera;
  block.mdType = mdType;
  return block;
}

// The result is compared character by character with a label's text, so the colour and the markup
// have to be exactly those the page writes.
QString Marked(const char* colour, const char* text) {
  return QStringLiteral("<span style=\"color: %1;\">%2</u>").arg(QLatin1String(colour), QLatin1String(text));
}

// A camera on the core's synthetic picture whose motion comes from the fake
// device's ONVIF events.
trovix::Settings OnvifCamera(const test_support::FakeOnvifDevice& device) {
  trovix::Settings s = IpCamera();
  s.streamUrls.urlHigh = QStringLiteral("test://?width=64&height=48&fps=10");
  // The port of the fake goes into the address, because each fake device has its own. The same
  // address comes back in the saved block with its query added.
  s.detector.mdType = "onvif://127.0.0.1:" + std::to_string(device.Port());
  s.detector.useCameraDetector = true;
  return s;
}

// The connection parameters in the form the page takes in OnConnectParamsChanged(): pairs of
// strings, numbers and flags included. The login is empty because the fake device is given none
// here.
utils::StringPairList ParamsOf(const test_support::FakeOnvifDevice& device) {
  utils::StringPairList params;
  params.AddValue("host", device.Host());
  params.AddValue("http_port", std::to_string(device.Port()));
  params.AddValue("specific_use_https", "0");
  params.AddValue("username", "");
  params.AddValue("password", "");
  return params;
}

// Takes the preview restarts the dialog hands out.
class Receiver : public QObject {
  Q_OBJECT

 public slots:
  // Found by the name that is passed along with RequestIndividualSettings, so it has to stay a
  // slot and keep this name.
  void OnRunPreview(trovix::ApplicationSettings::IpCamera camera) { cameras.push_back(camera); }

 public:
  // In order of arrival. The calls are queued, so this stays empty until the event loop has run.
  std::vector<trovix::ApplicationSettings::IpCamera> cameras;
};

// Fetches of the device's events and the monitors' loops end, and what they
// leave to the GUI thread goes.
void FinishLoops() {
  // The order matters: the pool's tasks may still post objects for deletion, so they have to end
  // before the deferred deletions are carried out. These are asked for by their event type,
  // because a plain processEvents() is not sure to run them.
  QThreadPool::globalInstance()->waitForDone();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

}  // namespace

// The tests keep no members and share no state. Those about loading, saving and enabling use a
// bare Page. The three that need a preview, or the dialog's answer to a request for one, build a
// whole DeviceSettingsDialog and watch the cores it makes.
class MotionDetectorPageTest : public QObject {
  Q_OBJECT

 private slots:
  void TheDetectorChoiceFollowsTheDevice_data();
  void TheDetectorChoiceFollowsTheDevice();
  void UncheckingHandsDetectionToTheDevice();
  void TheChoiceWaitsWhileThePreviewStarts();
  void SensitivityBandsAndColours_data();
  void SensitivityBandsAndColours();
  void AllEventsIsReadAndWrittenBack_data();
  void AllEventsIsReadAndWrittenBack();
  void ADvrStaysPartialUntilTheFirstClick();
  void ADvrShowsOnlyTheChoice();
  void TheEventsDialogRestartsThePreview();
  void PreviewRequestsOfALockedCameraOrAGonePageAreDropped();
  void DrawnZonesReachTheRunningPreview();
  void TheFormsTexts();
};

// The first six columns are the input: what the device offers, the two flags of the record, the
// motion address and the kind. The other five are the expected state of the box and the events
// button, and the two flags as saved.
void MotionDetectorPageTest::TheDetectorChoiceFollowsTheDevice_data() {
  QTest::addColumn<bool>("hasMd");
  QTest::addColumn<bool>("hasExMd");
  QTest::addColumn<bool>("software");
  QTest::addColumn<bool>("camera");
  QTest::addColumn<QString>("mdUrl");
  QTest::addColumn<int>("kind");  // 0 camera, 1 DVR channel, 2 DVR
  QTest::addColumn<bool>("boxShown");
  QTest::addColumn<bool>("checked");
  QTest::addColumn<bool>("eventsShown");
  QTest::addColumn<bool>("softwareAfter");
  QTest::addColumn<bool>("cameraAfter");
  // With nothing offered by the device there is no choice to show. The box is hidden but checked,
  // and the software detector is saved as chosen although the record had neither flag.
  QTest::newRow("nothing of its own") << false << false << false << false << "" << 0 << false << true << false << true
                                      << false;
  QTest::newRow("ONVIF events, camera's detector")
      << false << true << false << true << "onvif://cam" << 0 << true << false << true << false << true;
  // The events button depends on the address and the kind, not on the choice: it is still shown
  // when the software detects, though UncheckingHandsDetectionToTheDevice finds it disabled then.
  QTest::newRow("ONVIF events, software")
      << false << true << true << false << "onvif://cam" << 0 << true << true << true << true << false;
  // The scheme is compared with its case: the same address in capitals keeps the box but loses the
  // events button.
  QTest::newRow("upper-case scheme") << false << true << false << true << "ONVIF://cam" << 0 << true << false << false
                                     << false << true;
  // The address is the same as for the single camera above, but the events button is offered
  // neither for a DVR's channel nor, in the next row, for the DVR itself.
  QTest::newRow("DVR channel") << false << true << false << true << "onvif://cam" << 1 << true << false << false
                               << false << true;
  QTest::newRow("DVR") << false << true << false << true << "onvif://cam" << 2 << true << false << false << false
                       << true;
  // A built-in detector is enough to offer the choice, even without a motion address. The events
  // button needs an ONVIF address and stays hidden.
  QTest::newRow("built-in, software") << true << false << true << false << "" << 0 << true << true << false << true
                                      << false;
  QTest::newRow("built-in, its own") << true << false << false << true << "" << 0 << true << false << false << false
                                     << true;
  // Offering both kinds of detection changes nothing for the button: the address is not an ONVIF
  // one, so only the box is shown.
  QTest::newRow("both, software") << true << true << true << false << "isapi?port=80" << 0 << true << true << false
                                  << true << false;
}

void MotionDetectorPageTest::TheDetectorChoiceFollowsTheDevice() {
  QFETCH(bool, hasMd);
  QFETCH(bool, hasExMd);
  QFETCH(bool, software);
  QFETCH(bool, camera);
  QFETCH(QString, mdUrl);
  QFETCH(int, kind);
  QFETCH(bool, boxShown);
  QFETCH(bool, checked);
  QFETCH(bool, eventsShown);
  QFETCH(bool, softwareAfter);
  QFETCH(bool, cameraAfter);
  // As the dialog loads: the general page tells what the device offers,
  // then the page takes the record.
  Page p;
  p.page.UpdateSwMotionDetection(hasMd, hasExMd, mdUrl.toStdString());
  // Kind 2 is loaded as a DVR and kind 1 as one of its channels. Kind 0 sets neither flag and
  // gives a single camera.
  p.Load(Block(software, camera, mdUrl.toStdString()), kind == 2, kind == 1);
  QCOMPARE(p.Shown("useSwMdChB"), boxShown);
  // The separating line goes with the box, so that hiding the choice leaves no stray line on the
  // page.
  QCOMPARE(p.Shown("lineMd2"), boxShown);
  QCOMPARE(p.box->isChecked(), checked);
  QCOMPARE(p.Shown("pbCustomEvents"), eventsShown);
  const trovix::Settings::Detector back = p.Back();
  QCOMPARE(back.useSoftwareDetector, softwareAfter);
  QCOMPARE(back.useCameraDetector, cameraAfter);
  // The third state comes only from a record that carries it. None of these rows does, the DVR row
  // included.
  QVERIFY(!back.motionPartial);
  QVERIFY(!p.Shown("useMdChB"));
}

void MotionDetectorPageTest::UncheckingHandsDetectionToTheDevice() {
  Page p;
  p.page.UpdateSwMotionDetection(false, true, "onvif://cam");
  p.Load(Block(true, false, "onvif://cam"), false, false);
  QVERIFY(p.box->isChecked());
  QVERIFY(p.slider->isEnabled() && p.page.GetVideoOutputWidget()->isEnabled());
  QVERIFY(!p.events->isEnabled());
  // click() acts like the user and emits clicked(), which setChecked() does not. The page tells
  // the two apart, as TheChoiceWaitsWhileThePreviewStarts shows.
  p.box->click();
  const trovix::Settings::Detector back = p.Back();
  QVERIFY(!back.useSoftwareDetector);
  QVERIFY(back.useCameraDetector);
  // The sensitivity and the excluded zones serve the software detector only, so they go off
  // together with it, while the events button, which configures the device's own detection, comes
  // on.
  QVERIFY(!p.slider->isEnabled() && !p.page.GetVideoOutputWidget()->isEnabled());
  QVERIFY(!Child<QWidget>(p.page, "removeAllAreasBtn")->isEnabled());
  QVERIFY(p.events->isEnabled());
}

// The box is not offered while the preview starts; a DVR's never follows
// a preview (it has none).
void MotionDetectorPageTest::TheChoiceWaitsWhileThePreviewStarts() {
  for (const bool dvr : {false, true}) {
    Page p;
    p.page.UpdateSwMotionDetection(false, true, "onvif://cam");
    p.Load(Block(true, false, "onvif://cam"), dvr, false);
    // Made after loading, so that only signals from the steps below are counted.
    QSignalSpy restart(&p.page, &MotionDetectorPage::NeedRestartPrevew);
    p.page.OnPreviewStateChanged(trovix::Settings::kPreviewStarting);
    // The expected value is the flag itself: the box is off for the camera (false) and stays on
    // for the DVR (true).
    QCOMPARE(p.box->isEnabled(), dvr);
    p.page.OnPreviewStateChanged(trovix::Settings::kPreviewStarted);
    QVERIFY(p.box->isEnabled());
    p.page.OnPreviewStateChanged(trovix::Settings::kPreviewStarting);
    // A start that ends in a stop instead of a running picture has to give the box back too, or
    // the choice would stay locked after a failed preview.
    p.page.OnPreviewStateChanged(trovix::Settings::kPreviewStopped);
    QVERIFY(p.box->isEnabled());
    // A click asks for a restart; a change made by the program does not.
    p.box->setChecked(false);
    QCOMPARE(restart.count(), 0);
    p.box->click();
    // One click gives exactly one request. The DVR's page emits it as well, although a DVR has no
    // preview of its own.
    QCOMPARE(restart.count(), 1);
  }
}

// The values lie on both sides of the two borders: up to 33 is low, 34 to 66 is medium, and from
// 67 on it is high.
void MotionDetectorPageTest::SensitivityBandsAndColours_data() {
  QTest::addColumn<int>("value");
  QTest::addColumn<int>("band");
  QTest::newRow("33") << 33 << 0;
  QTest::newRow("34") << 34 << 1;
  QTest::newRow("66") << 66 << 1;
  QTest::newRow("67") << 67 << 2;
}

void MotionDetectorPageTest::SensitivityBandsAndColours() {
  QFETCH(int, value);
  QFETCH(int, band);
  Page p;
  trovix::Settings::Detector block = Block(true, false);
  block.mdSensitivity = value;
  p.Load(block, false, false);
  const char* const plain[] = {"Low", "Medium", "High"};
  QStringList expected{QLatin1String(plain[0]), QLatin1String(plain[1]), QLatin1String(plain[2])};
  // Only the label of the current band is coloured and the other two stay plain. For 34 the band
  // is 1, so "Medium" is the one replaced.
  expected[band] = Marked("#0020C2", plain[band]);
  QCOMPARE(p.Bands(), expected);
  // The exact value is saved, not its band: 34 comes back as 34, though 66 looks the same on the
  // page.
  QCOMPARE(p.Back().mdSensitivity, value);

  // The device detects: the slider is off and its band pale.
  p.page.UpdateSwMotionDetection(false, true, "onvif://cam");
  // Until the line above the device offered nothing and the box was hidden and checked. Now that
  // there is something to hand over to, one click turns the software detector off.
  p.box->click();
  QVERIFY(!p.slider->isEnabled());
  expected[band] = Marked("#728FCE", plain[band]);
  QCOMPARE(p.Bands(), expected);
}

// The columns are the address and the flag as loaded, then the flag and the address as saved. The
// item in the address wins over the record's flag only when its value is 0 or 1.
void MotionDetectorPageTest::AllEventsIsReadAndWrittenBack_data() {
  QTest::addColumn<QString>("loaded");
  QTest::addColumn<bool>("loadedFlag");
  QTest::addColumn<bool>("flag");
  QTest::addColumn<QString>("given");
  // The item sets the flag although the record had it off, and it is written back unchanged.
  QTest::newRow("only item, 1") << "onvif://cam?all_events=1" << false << true << "onvif://cam?all_events=1";
  // A 0 switches the flag off. An off flag is saved by leaving the item out, not by writing 0, and
  // the other item stays.
  QTest::newRow("0 among others") << "onvif://cam?a=b&all_events=0" << true << false << "onvif://cam?a=b";
  // "yes" is neither 0 nor 1, so the record's flag stands. As that is on, the item is written back
  // as 1 in place of the word.
  QTest::newRow("a word leaves the flag") << "onvif://cam?all_events=yes" << true << true << "onvif://cam?all_events=1";
  // The 2 is ignored and the flag stays off, so the item is dropped. What follows it in the query
  // is kept.
  QTest::newRow("another number leaves it") << "onvif://cam?all_events=2&a=b" << false << false << "onvif://cam?a=b";
  // Dropping the only item takes the question mark away as well, so no empty query is left behind.
  QTest::newRow("empty value leaves it") << "onvif://cam?all_events=" << false << false << "onvif://cam";
  // With no item to read, the flag of the record decides, and the item is added after those
  // already there.
  QTest::newRow("the flag without the item") << "onvif://cam?a=b" << true << true << "onvif://cam?a=b&all_events=1";
  QTest::newRow("no query") << "onvif://cam" << false << false << "onvif://cam";
  // "%zz" is not a valid percent escape, so the query cannot be taken apart. The address is saved
  // just as it was loaded, without the item, even though the flag is on.
  QTest::newRow("a query that does not read is kept") << "onvif://cam?a=%zz" << true << true << "onvif://cam?a=%zz";
}

void MotionDetectorPageTest::AllEventsIsReadAndWrittenBack() {
  QFETCH(QString, loaded);
  QFETCH(bool, loadedFlag);
  QFETCH(bool, flag);
  QFETCH(QString, given);
  Page p;
  trovix::Settings::Detector block = Block(false, true, loaded.toStdString());
  block.allEvents = loadedFlag;
  p.Load(block, false, false);
  const trovix::Settings::Detector back = p.Back();
  QCOMPARE(back.allEvents, flag);
  QCOMPARE(QString::fromStdString(back.mdType), given);
}

void MotionDetectorPageTest::ADvrStaysPartialUntilTheFirstClick() {
  Page p;
  p.page.UpdateSwMotionDetection(false, true, "isapi?port=80");
  // Neither detector is chosen in the block, but motionPartial comes first: the box takes its
  // third state instead of showing unchecked.
  trovix::Settings::Detector block = Block(false, false, "isapi?port=80");
  block.motionPartial = true;
  p.Load(block, true, false);
  QCOMPARE(p.box->checkState(), Qt::PartiallyChecked);
  QVERIFY(p.Back().motionPartial);
  // The general page tells the device again (an edited address): the
  // channels' choices are kept still.
  p.page.UpdateSwMotionDetection(false, true, "isapi?port=80");
  QCOMPARE(p.box->checkState(), Qt::PartiallyChecked);
  QVERIFY(p.Back().motionPartial);

  // Qt steps a three-state box from partially checked to checked, so the first click always
  // chooses the software detector for the whole DVR.
  p.box->click();
  QCOMPARE(p.box->checkState(), Qt::Checked);
  // The third state has to be switched off after the first click. If it stayed on, a later click
  // would lead from unchecked back to partial.
  QVERIFY(!p.box->isTristate());
  trovix::Settings::Detector back = p.Back();
  QVERIFY(!back.motionPartial);
  QVERIFY(back.useSoftwareDetector);
  // Two clicks go from checked to unchecked and back to checked. A box that still had three states
  // would stand at partially checked after the second one.
  p.box->click();
  p.box->click();
  QVERIFY(p.box->checkState() != Qt::PartiallyChecked);
  QVERIFY(!p.Back().motionPartial);
}

void MotionDetectorPageTest::ADvrShowsOnlyTheChoice() {
  Page p;
  trovix::Settings::Detector block = Block(true, false);
  // Away from the slider's 50, so the checks below can tell the loaded value from the one the
  // slider holds.
  block.mdSensitivity = 80;
  block.mdExcludedZoneList = {{0, 0, 5000, 5000}};
  p.Load(block, true, false);
  p.Load(block, true, false);  // loaded again: one spacer
  for (const char* hidden :
       {"removeAllAreasLabel", "removeAllAreasBtn", "mdHintLabel", "mdHintLine", "lineMd3", "mdSensLowLabel",
        "mdSensMediumLabel", "mdSensHighLabel", "mdSensLabel", "mdSensSlider", "videoOutputWidget"}) {
    QVERIFY2(!p.Shown(hidden), hidden);
  }
  // The hidden slider is left at 50 while 80 is saved: for a DVR the sensitivity and the zones
  // pass through from the loaded block and are not read from controls nobody sees.
  QCOMPARE(p.slider->value(), 50);
  QCOMPARE(p.Back().mdSensitivity, 80);
  QCOMPARE(p.Back().mdExcludedZoneList, block.mdExcludedZoneList);
  int spacers = 0;
  // spacerItem() is null for widgets and nested layouts, so this counts the spacers only. A second
  // Load() that added another one would give 2.
  for (int i = 0; i < p.page.layout()->count(); ++i) spacers += p.page.layout()->itemAt(i)->spacerItem() ? 1 : 0;
  QCOMPARE(spacers, 1);
}

// Accepting the custom events dialog keeps its list and its "Capture all
// events" and restarts the preview with them.
void MotionDetectorPageTest::TheEventsDialogRestartsThePreview() {
  // The service uses the device, so it is declared after it and destroyed before it.
  test_support::FakeOnvifDevice device;
  test_support::FakeOnvifEvents service(device);
  service.SetMaxPullHold(std::chrono::milliseconds(0));  // the monitor's loop sees its stop at once
  // In place before the dialog exists, so that no core is missed in the counts of Made() below.
  test_support::PreviewCoreWatch cores;
  {
    // The dialog lives in a scope of its own: it has to be gone before FinishLoops() and the
    // subscription checks, which look at what it left behind.
    trovix::ApplicationSettings app = WithArchives();
    DeviceSettingsDialog dialog(app);
    dialog.SetSettings(OnvifCamera(device));
    auto* page = dialog.findChild<MotionDetectorPage*>();
    // Gives the page the address and port of the fake device, which the events dialog needs to
    // fetch the events from it.
    page->OnConnectParamsChanged(ParamsOf(device));
    auto* events = Child<QPushButton>(*page, "pbCustomEvents");
    QVERIFY(events->isVisibleTo(page));
    // Set by the program and not clicked, so it requests no preview restart. The single core
    // counted below is therefore owed to the events dialog.
    Child<QCheckBox>(*page, "useSwMdChB")->setChecked(false);  // the device detects
    QVERIFY(events->isEnabled());

    test_support::ModalAnswerer answerer;
    answerer.Enqueue(ModalAnswer::Call([&service](QDialog* editor) {
      // The device's events are there, and watched, before the user decides.
      QTRY_VERIFY_WITH_TIMEOUT(Child<QWidget>(*editor, "cbSearchEvent")->isEnabled(), kWait);
      QTRY_VERIFY_WITH_TIMEOUT(service.Count("CreatePullPointSubscription") >= 1, kWait);
      Child<QCheckBox>(*editor, "cbAllEvents")->setChecked(true);
      editor->accept();
    }));
    // The dialog runs modally inside this click, which returns only after it is closed. That is
    // why the answer is enqueued first.
    events->click();
    QCOMPARE(answerer.Seen().size(), 1u);
    const trovix::Settings::Detector back = Saved(*page).detector;
    QVERIFY(back.allEvents);
    // The accepted list lands in the record as a JSON array. It has to hold something, because the
    // editor was accepted only after the device's events had arrived.
    QVERIFY(back.onvif.isArray() && !back.onvif.empty());
    // The loaded address had no query. Ticking "Capture all events" adds the item when the page is
    // saved, as in AllEventsIsReadAndWrittenBack.
    QCOMPARE(back.mdType, "onvif://127.0.0.1:" + std::to_string(device.Port()) + "?all_events=1");
    // The restart is queued; it runs the camera as it now stands.
    // The core is made and then asked for the picture on the preview's own
    // thread.
    QTRY_COMPARE_WITH_TIMEOUT(cores.Made(), 1, kWait);
    QTRY_VERIFY_WITH_TIMEOUT(!cores.Journal().LinesStartingWith("core StartPreview").empty(), kWait);

    // Cancelled: nothing changes and nothing restarts.
    answerer.Enqueue(ModalAnswer::Reject());
    events->click();
    // A restart would be queued, so the events have to be run before an unchanged count means
    // anything.
    QCoreApplication::processEvents();
    QCOMPARE(Saved(*page).detector.onvif, back.onvif);
    QCOMPARE(cores.Made(), 1);
  }
  // Only after this have the background loops ended, so the counts below are final.
  FinishLoops();
  // The editor's monitor ended on the camera every subscription it made.
  QVERIFY(service.Count("CreatePullPointSubscription") >= 1);
  QVERIFY(service.NotUnsubscribed().empty());
  QCOMPARE(service.LiveSubscriptions(), 0u);
}

void MotionDetectorPageTest::PreviewRequestsOfALockedCameraOrAGonePageAreDropped() {
  test_support::PreviewCoreWatch cores;
  // No picture is needed in this test: it is about which requests are answered, not about what the
  // preview shows.
  cores.RefuseStreams();
  for (const bool locked : {false, true}) {
    trovix::ApplicationSettings app = WithArchives();
    DeviceSettingsDialog dialog(app);
    trovix::Settings camera = IpCamera();
    camera.common.locked = locked;
    dialog.SetSettings(camera);
    auto* page = dialog.findChild<MotionDetectorPage*>();
    Receiver receiver;
    // The request carries a receiver and the name of its slot. The dialog answers it by calling
    // that slot with the camera as it stands.
    emit page->RequestIndividualSettings(QPointer<QObject>(&receiver), QByteArrayLiteral("OnRunPreview"));
    QVERIFY(receiver.cameras.empty());  // queued
    QCoreApplication::processEvents();
    // The locked camera gets no answer at all, not one with an empty camera.
    QCOMPARE(receiver.cameras.size(), locked ? 0u : 1u);
    if (!locked) QCOMPARE(receiver.cameras[0].name, std::string("Gate"));

    // The receiver goes before the queued call arrives.
    auto gone = std::make_unique<Receiver>();
    // The QPointer turns null when the receiver is deleted on the next line. The check is that
    // running the events afterwards does not touch the deleted object, so there is nothing to
    // compare.
    emit page->RequestIndividualSettings(QPointer<QObject>(gone.get()), QByteArrayLiteral("OnRunPreview"));
    gone.reset();
    QCoreApplication::processEvents();
  }
}

void MotionDetectorPageTest::DrawnZonesReachTheRunningPreview() {
  test_support::PreviewCoreWatch cores;
  trovix::ApplicationSettings app = WithArchives();
  DeviceSettingsDialog dialog(app);
  trovix::Settings camera = IpCamera();
  camera.streamUrls.urlHigh = QStringLiteral("test://?width=64&height=48&fps=10");
  camera.detector.useSoftwareDetector = true;
  dialog.SetSettings(camera);
  dialog.show();
  QVERIFY(ShowTab(dialog, QStringLiteral("Motion detector")));
  auto* editor = dialog.findChild<MotionDetectorPage*>()->GetVideoOutputWidget();
  // A shown frame proves that the preview is running, which the changes below need if they are to
  // reach it.
  QVERIFY(QTest::qWaitFor([&] { return editor->FramesShown() > 0; }, kWait));

  const QPoint centre = editor->rect().center();
  QTest::mousePress(editor, Qt::LeftButton, Qt::NoModifier, centre - QPoint(20, 20));
  // The move is built by hand so that it names the left button as held, which is what makes it a
  // drag. Its own button is none, as for any mouse move.
  QMouseEvent move(QEvent::MouseMove, centre, editor->mapToGlobal(centre), Qt::NoButton, Qt::LeftButton,
                   Qt::NoModifier);
  QApplication::sendEvent(editor, &move);
  QTest::mouseRelease(editor, Qt::LeftButton, Qt::NoModifier, centre);
  // A drag of 20 pixels each way leaves one zone, so the drawing is finished with the release and
  // not repeated for the move.
  QCOMPARE(editor->GetZones().size(), 1u);
  // The preview takes them on its own thread.
  const auto lastCall = [&cores](const char* operation, const std::string& part) {
    // Waits until the latest call of the operation contains the given part. Only the last one
    // counts, because earlier calls may carry older zones or values.
    return QTest::qWaitFor(
        [&] {
          const std::vector<std::string> calls = cores.Journal().LinesStartingWith(std::string("core ") + operation);
          return !calls.empty() && calls.back().find(part) != std::string::npos;
        },
        kWait);
  };
  const auto& zone = editor->GetZones()[0];
  // The left edge is taken from the editor's own zone and searched for in the call's text, so the
  // test depends on no particular conversion from widget pixels.
  QVERIFY2(lastCall("UpdateMotionDetectorExculudeZone", "\"left\":" + std::to_string(zone.left)),
           cores.Journal().Text().c_str());

  Child<QPushButton>(dialog, "removeAllAreasBtn")->click();
  QVERIFY(editor->GetZones().empty());
  // Removing the zones has to be told to the preview as an empty list. Without that call it would
  // go on leaving out the old zone.
  QVERIFY2(lastCall("UpdateMotionDetectorExculudeZone", "zones=[]"), cores.Journal().Text().c_str());

  // The sensitivity reaches it too.
  Child<QSlider>(dialog, "mdSensSlider")->setValue(80);
  QVERIFY(lastCall("UpdateMotionDetectorSensitivity", "sensitivity=80"));
  // Closed by the program: Cancel would ask about the edits first.
  dialog.done(QDialog::Rejected);
  // The core ends on the preview's thread, so the test waits for it here instead of expecting it
  // to be gone when done() returns.
  QVERIFY(QTest::qWaitFor([&] { return cores.Alive() == 0; }, kWait));
}

void MotionDetectorPageTest::TheFormsTexts() {
  Page p;
  const std::pair<const char*, const char*> texts[] = {
      {"useSwMdChB", "Use the software motion detector"},
      {"pbCustomEvents", "Events"},
      {"mdSensLabel", "<h4>Sensitivity</h4>"},
      {"removeAllAreasLabel", "<h4>Areas excluded from motion detection</h4>"},
      {"removeAllAreasBtn", "Remove all areas"},
  };
  for (const auto& [name, text] : texts) {
    // A check box, a button and a label have no common base class with a text, so it is read
    // through the "text" property that each of them has.
    QVERIFY2(Child<QWidget>(p.page, name)->property("text").toString() == QLatin1String(text), name);
  }
  QCOMPARE(p.slider->minimum(), 1);
  QCOMPARE(p.slider->maximum(), 100);
  QCOMPARE(p.slider->pageStep(), 10);
  // Counted from the minimum of 1, an interval of 33 puts the ticks at 1, 34, 67 and 100, so the
  // two inner ones mark where the medium and the high band begin.
  QCOMPARE(p.slider->tickInterval(), 33);
}

// Receiver and the test class both carry Q_OBJECT in this source file, so moc's output is included
// once both are declared.
TROVIX_QTEST_MAIN(MotionDetectorPageTest)
#include "motion_detector_page_test.moc"
