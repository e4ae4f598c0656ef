// The wizard's camera list in a bare wizard, on scripted webcams and audio
// inputs and a search answered by the loopback WS-Discovery responder (never
// a multicast group): its rows, the search with Next waiting for it, adding
// and editing devices in the real settings dialog answered by callbacks, a
// found device identified by the fake ONVIF device, and the commit on Next.
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QListView>
#include <QMovie>
#include <QPushButton>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QThreadPool>
#include <QtTest>

#include <memory>

#include "camerasettings/widgets/DeviceSettingsDialog.h"
#include "fake_onvif_device.h"
#include "modal_answerer.h"
#include "platform/viddb/audio_input.h"
#include "platform/vscore/media/main_app.h"
#include "platform/vscore/media/simulated/webcam_grabber.h"
#include "platform/vscore/utils/file.h"
#include "qtest_main.h"
#include "recording_translator.h"
#include "test_paths.h"
#include "wizard/WizardDeviceList.h"
#include "wizard/widgets/SetupWizardCameraListPage.h"
#include "wizard_test_util.h"

using namespace trovix;

using test_support::FakeOnvifDevice;
using test_support::FakeWsDiscoveryResponder;
using test_support::ModalAnswer;
using trovix::SetupWizardCameraListPage;

namespace {

// Each test scripts the devices that can be found, builds a ListFixture, enters the page and
// usually waits for the search to end before it clicks, checks or double-clicks rows. Answers to
// modal dialogs are queued before the action that opens them, because that action returns only
// after its dialog has closed. Results are read from the list model, from the page's Devices()
// and, after Next, from the settings inside the wizard state. The discovery responder and manager
// live for the whole run, so init() empties the scripted devices before each test.
constexpr int kSearchTimeoutMs = 10000;
// Used for the plugged-in webcam and for the configured one alike, so that both describe the same
// device and the list shows a single row for it.
const char kUsbLink[] = "/dev/v4l/by-id/usb-Acme_USB_2.0_Camera-video-index0";
const char kC270Link[] = "/dev/v4l/by-id/usb-Logi_C270-video-index0";

utils::EntityId Id(int n) { return utils::EntityId::FromInt(n); }

// An empty name leaves the name scope out altogether instead of sending an empty one. The type
// string decides the kind of row the tests expect, while the row text joins the name with the host
// taken from xaddrs, without port or path.
FakeWsDiscoveryResponder::Match MatchOf(const std::string& types, const std::string& name, const std::string& xaddrs) {
  FakeWsDiscoveryResponder::Match match;
  match.types = types;
  match.scopes = "onvif://www.onvif.org/type/video_encoder";
  if (!name.empty()) match.scopes += " onvif://www.onvif.org/name/" + name;
  match.xaddrs = xaddrs;
  return match;
}

// Only text: nothing is sent to these addresses.
FakeWsDiscoveryResponder::Match FoundCamera() {
  return MatchOf("dn:NetworkVideoTransmitter", "Porch", "http://127.0.0.2/onvif/device_service");
}
// The recorder type puts this match among the DVR rows, behind the configured recorders.
FakeWsDiscoveryResponder::Match FoundRecorder() {
  return MatchOf("dn:NetworkVideoRecorder", "Store", "http://127.0.0.3/onvif/device_service");
}
// Its type names neither a camera nor a recorder, so the page keeps it in unknownDevices, with the
// question mark icon, until a dialog has identified it.
FakeWsDiscoveryResponder::Match FoundUnknown() {
  return MatchOf("tds:Device", "Box", "http://127.0.0.4/onvif/device_service");
}

// The row text takes its host from streamHigh.url, so a main stream on port 554 is listed by name
// and host only. useCamera keeps its default, which the tests see as a checked row.
trovix::ApplicationSettings::IpCamera Camera(const char* name, int id, const char* url) {
  trovix::ApplicationSettings::IpCamera camera;
  camera.name = name;
  camera.id = Id(id);
  camera.streamHigh.url = url;
  return camera;
}

// useDvr is left at its default, so a recorder made here is listed as checked.
trovix::ApplicationSettings::Dvr Recorder(const char* name, int id, const char* ip) {
  trovix::ApplicationSettings::Dvr dvr;
  dvr.name = QString::fromUtf8(name);
  dvr.id = Id(id);
  dvr.ip = QString::fromUtf8(ip);
  return dvr;
}

// inUse becomes the row's check mark. Passing false gives a configured webcam that is switched
// off, which a newly found webcam is not.
trovix::ApplicationSettings::WebCamera Webcam(const char* name, const char* link, bool inUse) {
  trovix::ApplicationSettings::WebCamera webcam;
  webcam.name = QString::fromUtf8(name);
  webcam.deviceLink = QString::fromUtf8(link);
  webcam.inUse = inUse;
  return webcam;
}

// A default archive on this machine that is not the one under id 0.
trovix::ApplicationSettings WithArchive() {
  trovix::ApplicationSettings settings;
  trovix::ApplicationSettings::Archive archive;
  // A device that later carries archive id 3 must have taken it from this archive.
  archive.id = Id(3);
  archive.isDefault = true;
  archive.isLocal = true;  // the camera dialog offers only local archives
  archive.path = QStringLiteral("/srv/archive");
  archive.name = QStringLiteral("Store");
  settings.archives[archive.id] = archive;
  // The id is registered with the generator as well as used as the map key, so that the two agree
  // about which ids are taken.
  settings.archiveIdGenerator.AddId(archive.id);
  return settings;
}

// The page at id 5 between plain pages 0 and 6.
struct ListFixture {
  // The tests pass their own settings in as the starting point, but what the page commits is read
  // from the fixture's settings member, not from the object passed in.
  explicit ListFixture(const trovix::ApplicationSettings& start = WithArchive()) : state(start), wizard({6}) {
    page = new SetupWizardCameraListPage(state, &wizard, {QStringLiteral("Cameras"), QPixmap(), 4, 2, false});
    wizard.Add(5, page);
    // The cast gives null if the view has another kind of model, and the row helpers below use the
    // pointer unchecked.
    model = qobject_cast<QStandardItemModel*>(List()->model());
  }

  bool Enter() { return wizard.Enter(5); }
  // The page reports itself complete once no search is running, so completeness doubles as the end
  // signal. qWaitFor keeps the event loop turning, which lets the result reach the page. It
  // returns at once when the page is already complete, and false after ten seconds.
  bool WaitForSearch() {
    return QTest::qWaitFor([this] { return page->isComplete(); }, kSearchTimeoutMs);
  }
  QListView* List() const { return page->findChild<QListView*>(QStringLiteral("camList")); }
  // The object name of the visible info page tells the state: searchingPage, foundPage or
  // notFoundPage.
  QString Info() const {
    return trovix_test::CurrentName(page->findChild<QStackedWidget*>(QStringLiteral("infoStackedWidget")));
  }
  QPushButton* Button(const char* name) const { return page->findChild<QPushButton*>(QString::fromLatin1(name)); }
  // Row texts in list order, so comparing the whole list checks the order, missing rows and
  // duplicates together.
  QStringList Texts() const {
    QStringList texts;
    for (int row = 0; row < model->rowCount(); ++row) texts << model->item(row)->text();
    return texts;
  }
  // "+" checked, "-" not, before each row's text.
  QStringList Checks() const {
    QStringList checks;
    for (int row = 0; row < model->rowCount(); ++row) {
      // A partly checked box would count as "-", since only Qt::Checked gives "+".
      checks << (model->item(row)->checkState() == Qt::Checked ? QStringLiteral("+") : QStringLiteral("-"));
    }
    return checks;
  }
  int RowOf(const QString& text) const { return Texts().indexOf(text); }
  // Emits the view's signal directly, so no mouse position or visible row is needed. The page
  // handles it within the call, and a dialog it opens has closed when this returns.
  void DoubleClick(int row) { emit List()->doubleClicked(model->index(row, 0)); }
  // Goes through the model's check state role, as a click on the box does. Setting the state a row
  // already has changes nothing and gives no notice, so a test must start from the opposite state.
  void SetChecked(int row, bool checked) {
    model->setData(model->index(row, 0), checked ? Qt::Checked : Qt::Unchecked, Qt::CheckStateRole);
  }
  // Gives -1 when no row is current.
  int CurrentRow() const { return List()->selectionModel()->currentIndex().row(); }

  // Declared before the wizard, so it is built first and destroyed last: the page works on this
  // state for as long as the wizard holds it.
  trovix::SetupWizardState state;
  // A reference into state, not a copy, so a commit by the page shows here without fetching the
  // settings again. It must stay below state, from which it is initialised.
  trovix::ApplicationSettings& settings = state.Settings();
  trovix_test::BareWizard wizard;
  SetupWizardCameraListPage* page = nullptr;
  QStandardItemModel* model = nullptr;
};

// Renders both icons at 16 by 16 and compares the pixels, as QIcon has no comparison of its own.
// The null test comes first because a row without an icon must fail even if the expected picture
// came out empty too.
bool SameIcon(const QIcon& icon, const char* path) {
  return !icon.isNull() && icon.pixmap(16, 16).toImage() == QIcon(QString::fromLatin1(path)).pixmap(16, 16).toImage();
}

// Null for a dialog of another class. The callbacks use the result unchecked, so the queued
// answers must stand in the order in which the dialogs open.
DeviceSettingsDialog* SettingsDialog(QDialog* dialog) { return qobject_cast<DeviceSettingsDialog*>(dialog); }

QString Manufacturer(QDialog* dialog) {
  return dialog->findChild<QComboBox*>(QStringLiteral("manufCB"))->currentText();
}

// Edits the IP camera the settings dialog shows and presses OK.
ModalAnswer EditCamera(std::function<void(trovix::ApplicationSettings::IpCamera&)> edit) {
  // The edit function is captured by value because the answer runs long after EditCamera has
  // returned. The camera is read, changed and written back whole, so fields the edit does not
  // touch keep what the dialog held.
  return ModalAnswer::Call([edit](QDialog* dialog) {
    trovix::ApplicationSettings::IpCamera camera;
    SettingsDialog(dialog)->GetIpCamera(camera);
    edit(camera);
    SettingsDialog(dialog)->SetIpCamera(camera);
    dialog->accept();
  });
}

// Notes the camera the dialog shows and cancels.
ModalAnswer CancelCamera(trovix::ApplicationSettings::IpCamera* shown) {
  // The pointer is written when the dialog opens, so the caller's camera must outlive the queued
  // answer.
  return ModalAnswer::Call([shown](QDialog* dialog) {
    SettingsDialog(dialog)->GetIpCamera(*shown);
    dialog->reject();
  });
}

}  // namespace

// QtTest runs initTestCase once, and init and cleanup around each test and each data row. A test
// therefore starts with no webcams, no audio inputs and no network matches, and scripts only what
// it needs.
class CameraListPageTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    responder_ = std::make_unique<FakeWsDiscoveryResponder>();
    // Held for the whole run: the program's one discovery lives while held.
    manager_ = CMainApp::GetDiscoveryManager();
    // Has to come before the first page starts a search. The settings last for the run because
    // manager_ keeps the discovery alive between tests.
    manager_->SetProbeSettings(responder_->LoopbackProbe(150));
  }
  void init() {
    responder_->SetMatches({});
    webcam_grabber::testing::SetWebcams({});
    // This is a function that reports no inputs, unlike the empty function that cleanup() hands
    // over.
    vid_db::audio_input::SetDeviceListForTesting([] { return std::vector<vid_db::audio_input::DeviceInfo>(); });
  }
  void cleanup() {
    // A search or device query left running ends before the fakes go.
    QThreadPool::globalInstance()->waitForDone();
    webcam_grabber::testing::Reset();
    vid_db::audio_input::SetDeviceListForTesting({});
  }

  void ListsEveryKindOnceTheSearchEnds();
  void NothingFoundOffersToSearchAgain();
  void BackDuringASearchMergesItOnReturn();
  void AddedDevicesStartFromTheirMakersAndCancelGivesTheIdBack();
  void AnAddedCameraRecordsIntoTheDefaultArchive();
  void CheckingAFoundCameraOpensItsDialog();
  void AFoundOnvifCameraKeepsItsDevicesPorts();
  void UncheckingAConfiguredCameraOnlySwitchesItOff();
  void AnUnknownDeviceIdentifiedAsADvr_data();
  void AnUnknownDeviceIdentifiedAsADvr();
  void NextAsksWhenNothingIsInUse();
  void AnAudioInputChosenInTheDialogStays();
  void ASearchEndingDuringADialogWaitsForIt();

 private:
  std::unique_ptr<FakeWsDiscoveryResponder> responder_;
  // Declared after the responder, so it is released first and the discovery does not outlive,
  // through this pointer, the responder it probes.
  std::shared_ptr<discovery::DiscoveryManager> manager_;
};

// Puts configured and found devices of the several kinds side by side, to pin down row order,
// check marks, icons and colours before, during and after a search.
void CameraListPageTest::ListsEveryKindOnceTheSearchEnds() {
  // One of these two is also configured below and switched off, the other is new. "Old cam" is the
  // reverse case: configured but not plugged in.
  webcam_grabber::testing::SetWebcams(
      {{"USB 2.0 Camera", kUsbLink, "usb-1", {{640, 480}}}, {"Webcam C270", kC270Link, "usb-2", {{640, 480}}}});
  vid_db::audio_input::SetDeviceListForTesting([] {
    return std::vector<vid_db::audio_input::DeviceInfo>{{"USB 2.0 Camera: USB Audio", 100}, {"HDA Intel: ALC892", 0}};
  });
  responder_->SetMatches({FoundCamera(), FoundRecorder(), FoundUnknown()});
  trovix::ApplicationSettings settings = WithArchive();
  settings.webCameras = {Webcam("USB 2.0 Camera", kUsbLink, false), Webcam("Old cam", "/dev/v4l/old", true)};
  settings.dvrs = {Recorder("Hall", 0, "10.0.0.7")};
  settings.ipCameras = {Camera("Gate", 1, "rtsp://10.0.0.5:554/main")};
  ListFixture f(settings);
  QVERIFY(f.Enter());

  // Searching: the spinner turns, Next and the add buttons wait.
  QVERIFY(!f.page->isComplete());
  QVERIFY(!f.wizard.NextEnabled());
  QCOMPARE(f.Info(), QStringLiteral("searchingPage"));
  QCOMPARE(f.page->findChild<QLabel*>(QStringLiteral("spinnerLabel"))->movie()->state(), QMovie::Running);
  QVERIFY(!f.Button("addIpcamBtn")->isEnabled());
  QVERIFY(!f.Button("addDvrBtn")->isEnabled());
  QVERIFY(!f.Button("updateCamListBtn")->isVisible());
  // Plugged-in webcams and configured devices are listed at once; only the network matches wait
  // for the search. The new webcam follows the two configured ones.
  QCOMPARE(f.Texts(),
           QStringList({QStringLiteral("USB 2.0 Camera"), QStringLiteral("Old cam"), QStringLiteral("Webcam C270"),
                        QStringLiteral("Hall (10.0.0.7)"), QStringLiteral("Gate (10.0.0.5)")}));

  QVERIFY(f.WaitForSearch());
  QVERIFY(f.wizard.NextEnabled());
  QCOMPARE(f.Info(), QStringLiteral("foundPage"));
  QCOMPARE(f.page->findChild<QLabel*>(QStringLiteral("spinnerLabel"))->movie()->state(), QMovie::NotRunning);
  QVERIFY(f.Button("addIpcamBtn")->isEnabled());
  QVERIFY(f.Button("updateCamListBtn")->isVisible());
  // The search adds rows inside the groups rather than at the end: Store goes behind Hall, Porch
  // behind Gate, and the unknown Box comes last. Five rows become eight.
  QCOMPARE(f.Texts(), QStringList({QStringLiteral("USB 2.0 Camera"), QStringLiteral("Old cam"),
                                   QStringLiteral("Webcam C270"), QStringLiteral("Hall (10.0.0.7)"),
                                   QStringLiteral("Store (127.0.0.3)"), QStringLiteral("Gate (10.0.0.5)"),
                                   QStringLiteral("Porch (127.0.0.2)"), QStringLiteral("Box (127.0.0.4)")}));
  // Configured devices keep their own state. The new webcam, row 2, starts checked, whereas the
  // three devices found on the network start unchecked until the user takes them.
  QCOMPARE(f.Checks(),
           QStringList({QStringLiteral("-"), QStringLiteral("+"), QStringLiteral("+"), QStringLiteral("+"),
                        QStringLiteral("-"), QStringLiteral("+"), QStringLiteral("-"), QStringLiteral("-")}));
  // One path per row in the order of the texts above: three webcams, two recorders, two cameras
  // and the unknown device.
  const char* icons[] = {":/trovix/wizard/app_resources/wizard/web_camera_black_14x14px.png",
                         ":/trovix/wizard/app_resources/wizard/web_camera_black_14x14px.png",
                         ":/trovix/wizard/app_resources/wizard/web_camera_black_14x14px.png",
                         ":/trovix/wizard/app_resources/wizard/dvr_black_16x14px.png",
                         ":/trovix/wizard/app_resources/wizard/dvr_black_16x14px.png",
                         ":/trovix/wizard/app_resources/wizard/ip_camera_black_14x14px.png",
                         ":/trovix/wizard/app_resources/wizard/ip_camera_black_14x14px.png",
                         ":/trovix/wizard/app_resources/wizard/question.png"};
  for (int row = 0; row < f.model->rowCount(); ++row) {
    const QStandardItem* item = f.model->item(row);
    QVERIFY2(SameIcon(item->icon(), icons[row]), qPrintable(item->text()));
    QVERIFY(item->isCheckable());
    QVERIFY(!item->isEditable());
    // Only the webcam that is not plugged in is drawn faint.
    QCOMPARE(item->foreground().color(), QColor(0, 0, 0, row == 1 ? 130 : 255));
  }
  // The new webcam records into the default archive and took the audio
  // input of its first word's maker, or the last one.
  const auto& webcams = f.page->Devices().webcams;
  // Webcams head the list, so index 2 here is the same webcam as row 2, the new one.
  QCOMPARE(webcams[2].webcam.archiveId, Id(3));
  // "USB" from the webcam's name also begins the first input, which gives device 100. "Webcam"
  // occurs in neither input, so the other webcam falls back to the last one.
  QCOMPARE(webcams[0].webcam.audioInputDeviceIndex, 100);
  QCOMPARE(webcams[2].webcam.audioInputDeviceName, QStringLiteral("HDA Intel: ALC892"));

  // Plugged in again, the old webcam is drawn in full.
  webcam_grabber::testing::SetWebcams({{"Old cam", "/dev/v4l/old", "usb-3", {{640, 480}}}});
  // The button starts a whole new search, so the page is incomplete again and has to be waited
  // for.
  f.Button("updateCamListBtn")->click();
  QVERIFY(f.WaitForSearch());
  QCOMPARE(f.model->item(1)->foreground().color(), QColor(0, 0, 0, 255));
  QCOMPARE(f.model->item(0)->foreground().color(), QColor(0, 0, 0, 130));
}

// The label's link is the way to repeat an empty search, and this follows it through to a device
// that appears the second time.
void CameraListPageTest::NothingFoundOffersToSearchAgain() {
  ListFixture f;
  QVERIFY(f.Enter());
  QVERIFY(f.WaitForSearch());
  QCOMPARE(f.model->rowCount(), 0);
  QCOMPARE(f.Info(), QStringLiteral("notFoundPage"));
  auto* notFound = f.page->findChild<QLabel*>(QStringLiteral("notFoundLabel"));
  QVERIFY(notFound->text().contains(QStringLiteral("<a href=\"search\">")));

  // The link target is compared exactly: with a capital letter it starts nothing and the page
  // stays complete.
  emit notFound->linkActivated(QStringLiteral("Search"));
  QVERIFY(f.page->isComplete());
  responder_->SetMatches({FoundUnknown()});
  // The responder's list keeps the probes of the first search, so only a larger count proves that
  // a new probe went out instead of an old result being shown.
  const auto probes = responder_->Probes().size();
  emit notFound->linkActivated(QStringLiteral("search"));
  QVERIFY(!f.page->isComplete());
  QVERIFY(f.WaitForSearch());
  QVERIFY(responder_->Probes().size() > probes);
  QCOMPARE(f.Texts(), QStringList({QStringLiteral("Box (127.0.0.4)")}));
  QCOMPARE(f.Info(), QStringLiteral("foundPage"));

  // Only a device of unknown kind: Next goes on without a question.
  test_support::ModalAnswerer answerer;
  f.wizard.ClickNext();
  QCOMPARE(f.wizard.currentId(), 6);
  QVERIFY(answerer.Seen().empty());
  // An unidentified device stays in the page's own list and is not saved as a camera.
  QVERIFY(f.settings.ipCameras.empty());
}

void CameraListPageTest::BackDuringASearchMergesItOnReturn() {
  responder_->SetMatches({FoundCamera()});
  ListFixture f;
  QVERIFY(f.Enter());
  QVERIFY(!f.page->isComplete());
  // The test does not wait between back and next, so the search is still open on return and Next
  // must be disabled again. The single row afterwards shows that its result was merged once.
  f.wizard.back();
  QCOMPARE(f.wizard.currentId(), 0);
  f.wizard.next();
  QCOMPARE(f.wizard.currentId(), 5);
  QVERIFY(!f.wizard.NextEnabled());
  QVERIFY(f.WaitForSearch());
  QCOMPARE(f.Texts(), QStringList({QStringLiteral("Porch (127.0.0.2)")}));
  QVERIFY(f.wizard.NextEnabled());
}

// The page reserves an id before it opens the dialog and must release it on cancel, otherwise each
// cancelled dialog would use one up. Cameras are tried with cancel and with OK, recorders with
// cancel.
void CameraListPageTest::AddedDevicesStartFromTheirMakersAndCancelGivesTheIdBack() {
  // The program's camera catalogue, which lists both makers.
  test_support::TempDir program;
  QDir(QString::fromStdString(program.Path())).mkpath(QStringLiteral("Resources"));
  QVERIFY(QFile::copy(QStringLiteral(TROVIX_SHIPPED_CATALOGUE),
                      QString::fromStdString(program.File("Resources/camera_list.json"))));
  // The program directory is shared by the whole process, so it is put back at the end of the test
  // for those that follow.
  const std::string previousProgramDir = utils::GetProgramExeDir();
  utils::SetProgramExeDirForTesting(program.Path());

  trovix::ApplicationSettings settings = WithArchive();
  settings.dvrs = {Recorder("Hall", 0, "10.0.0.7")};
  // Hall already uses id 0. With 0 registered, the next recorder gets id 1, which the checks below
  // rely on.
  settings.dvrIdGenerator.AddId(Id(0));
  ListFixture f(settings);
  QVERIFY(f.Enter());
  QVERIFY(f.WaitForSearch());

  test_support::ModalAnswerer answerer;
  trovix::ApplicationSettings::IpCamera shown;
  QString maker;
  // The maker is read before the dialog is rejected, while its widgets still show what the page
  // filled in.
  answerer.Enqueue(ModalAnswer::Call([&](QDialog* dialog) {
    maker = Manufacturer(dialog);
    SettingsDialog(dialog)->GetIpCamera(shown);
    dialog->reject();
  }));
  f.Button("addIpcamBtn")->click();
  QCOMPARE(answerer.Seen().at(0).title, QStringLiteral("Camera settings"));
  QCOMPARE(maker, QStringLiteral("AXIS"));
  // The camera had a real id while the dialog was open, yet the generator no longer holds it after
  // the cancel.
  QVERIFY(shown.id.IsValid());
  QVERIFY(!f.settings.cameraIdGenerator.HasId(shown.id));
  QCOMPARE(f.Texts(), QStringList({QStringLiteral("Hall (10.0.0.7)")}));

  answerer.Enqueue(EditCamera([](trovix::ApplicationSettings::IpCamera& camera) {
    camera.name = "Porch";
    camera.streamHigh.url = "rtsp://127.0.0.12/live";
  }));
  f.Button("addIpcamBtn")->click();
  QCOMPARE(f.Texts(), QStringList({QStringLiteral("Hall (10.0.0.7)"), QStringLiteral("Porch (127.0.0.12)")}));
  QCOMPARE(f.Checks(), QStringList({QStringLiteral("+"), QStringLiteral("+")}));
  // After OK the id stays reserved, so a later camera cannot be given the same one.
  QVERIFY(f.settings.cameraIdGenerator.HasId(f.page->Devices().ipCameras[0].camera.id));

  trovix::ApplicationSettings::Dvr shownDvr;
  answerer.Enqueue(ModalAnswer::Call([&](QDialog* dialog) {
    maker = Manufacturer(dialog);
    SettingsDialog(dialog)->GetDvr(shownDvr);
    dialog->reject();
  }));
  f.Button("addDvrBtn")->click();
  // Entry 2 because two camera dialogs, one cancelled and one accepted, were recorded before it.
  QCOMPARE(answerer.Seen().at(2).title, QStringLiteral("DVR/NVR settings"));
  QCOMPARE(maker, QStringLiteral("Hikvision"));
  // The dialog showed id 1, the first free one after Hall's 0; the next check finds it released by
  // the cancel.
  QCOMPARE(shownDvr.id, Id(1));
  QVERIFY(!f.settings.dvrIdGenerator.HasId(Id(1)));
  QCOMPARE(f.model->rowCount(), 2);
  utils::SetProgramExeDirForTesting(previousProgramDir);
}

// The Recording tab offers one archive only, so an empty entry chosen there
// could not be changed.
void CameraListPageTest::AnAddedCameraRecordsIntoTheDefaultArchive() {
  // Runs an added camera from the dialog through to the saved settings, to see which archive it
  // ends up with.
  ListFixture f;
  QVERIFY(f.Enter());
  QVERIFY(f.WaitForSearch());
  test_support::ModalAnswerer answerer;
  QStringList offered;
  answerer.Enqueue(ModalAnswer::Call([&](QDialog* dialog) {
    const auto* archives = dialog->findChild<QComboBox*>(QStringLiteral("archiveCB"));
    // Collects the entries as the user would see them. An extra empty entry would show up in the
    // comparison below.
    for (int i = 0; i < archives->count(); ++i) offered << archives->itemText(i);
    trovix::ApplicationSettings::IpCamera camera;
    SettingsDialog(dialog)->GetIpCamera(camera);
    camera.name = "Porch";
    camera.streamHigh.url = "rtsp://127.0.0.12/live";
    SettingsDialog(dialog)->SetIpCamera(camera);
    dialog->accept();
  }));
  f.Button("addIpcamBtn")->click();
  QCOMPARE(offered, QStringList({QStringLiteral("Store")}));
  f.wizard.ClickNext();
  QCOMPARE(f.wizard.currentId(), 6);
  QCOMPARE(f.settings.ipCameras.size(), 1u);
  // The callback changed only the name and the stream address, so both archive ids come from what
  // the page and the dialog filled in: id 3, the default archive.
  QCOMPARE(f.settings.ipCameras[0].archiveId, Id(3));
  QCOMPARE(f.settings.ipCameras[0].localArchiveId, Id(3));
}

// A found camera has to pass through its dialog before it counts as configured, so checking its
// box opens the dialog, and the outcome decides both the box and the discovered flag.
void CameraListPageTest::CheckingAFoundCameraOpensItsDialog() {
  responder_->SetMatches({FoundCamera()});
  ListFixture f;
  QVERIFY(f.Enter());
  QVERIFY(f.WaitForSearch());
  test_support::ModalAnswerer answerer;

  // Cancel: the box goes back, the camera stays found.
  trovix::ApplicationSettings::IpCamera shown;
  answerer.Enqueue(CancelCamera(&shown));
  f.SetChecked(0, true);
  QCOMPARE(answerer.Seen().size(), 1u);
  // The dialog is already given the camera as one in use, with the default archive. After a cancel
  // none of this may stick to the row.
  QVERIFY(shown.useCamera);
  QCOMPARE(shown.archiveId, Id(3));
  QCOMPARE(f.Checks(), QStringList({QStringLiteral("-")}));
  QVERIFY(f.page->Devices().ipCameras[0].discovered);
  QCOMPARE(f.CurrentRow(), 0);

  // OK: checked, and no longer a found camera.
  answerer.Enqueue(EditCamera([](trovix::ApplicationSettings::IpCamera& camera) { camera.name = "Porch 1"; }));
  // Works a second time only because the cancel had unchecked the box; on a box still checked this
  // call would change nothing and open no dialog.
  f.SetChecked(0, true);
  // The dialog's own address fields decide the host; only the name is checked.
  QVERIFY(f.Texts().at(0).startsWith(QStringLiteral("Porch 1 (")));
  QCOMPARE(f.Checks(), QStringList({QStringLiteral("+")}));
  QVERIFY(!f.page->Devices().ipCameras[0].discovered);
  f.wizard.ClickNext();
  QCOMPARE(f.wizard.currentId(), 6);
  // With discovered cleared, the camera is part of the commit. One that is still only found would
  // be left out.
  QCOMPARE(f.settings.ipCameras.size(), 1u);
  QCOMPARE(f.settings.ipCameras[0].name, std::string("Porch 1"));
  QVERIFY(f.settings.ipCameras[0].useCamera);
}

// The fake device found by the search answers on a port of its own, and its
// stream on another RTSP port than 554: the camera's dialog, updated from the
// device and accepted, commits the addresses the device gave.
void CameraListPageTest::AFoundOnvifCameraKeepsItsDevicesPorts() {
  FakeOnvifDevice device;
  // Both profiles share one video source, so the device counts as a single camera. Two different
  // sources would make it a recorder, as in the test of the unknown device.
  std::vector<FakeOnvifDevice::Profile> profiles = FakeOnvifDevice::ProfilesOf({"source1", "source1"});
  // Only the first profile gets an unusual port. The second keeps 554, so the two addresses
  // checked at the end show that each stream retains its own port.
  profiles[0].uri = "rtsp://127.0.0.1:8554/cam?stream=1";
  device.SetProfiles(profiles);
  responder_->SetMatches({FakeWsDiscoveryResponder::MatchOf(device, "Porch")});
  ListFixture f;
  QVERIFY(f.Enter());
  QVERIFY(f.WaitForSearch());
  QCOMPARE(f.Texts(), QStringList({QStringLiteral("Porch (127.0.0.1)")}));

  test_support::ModalAnswerer answerer;
  // The settings dialog opens first and takes this answer; the two queued after it go to the
  // dialogs that open while this callback is still running. OnAccepted is called instead of
  // accept() because the device is asked again on that path.
  answerer.Enqueue(ModalAnswer::Call([](QDialog* dialog) {
    dialog->findChild<QPushButton*>(QStringLiteral("pbUpd"))->click();
    SettingsDialog(dialog)->OnAccepted();
  }));
  answerer.Enqueue(ModalAnswer::LeaveOpen());  // "Update configuration"
  answerer.Enqueue(ModalAnswer::LeaveOpen());  // asked again on OK
  f.SetChecked(0, true);
  // Three dialogs: the settings dialog and one update for each of the two queries. No pending
  // answers means that each queued one was used.
  QCOMPARE(answerer.Seen().size(), 3u);
  QCOMPARE(answerer.PendingAnswers(), 0);
  QCOMPARE(f.Checks(), QStringList({QStringLiteral("+")}));

  f.wizard.ClickNext();
  QCOMPARE(f.wizard.currentId(), 6);
  QCOMPARE(f.settings.ipCameras.size(), 1u);
  const trovix::ApplicationSettings::IpCamera& camera = f.settings.ipCameras[0];
  // The control port is the one the fake device listens on, taken from its discovery answer, so it
  // differs from run to run and is compared with the device itself.
  QCOMPARE(camera.specificControlPort, std::uint32_t(device.Port()));
  QCOMPARE(camera.streamHigh.url, std::string("rtsp://127.0.0.1:8554/cam?stream=1"));
  QCOMPARE(camera.streamMedium.url, std::string("rtsp://127.0.0.1:554/profile2"));
  // The preview is the device's snapshot picture, served over HTTP on the device's own port and
  // not as an RTSP stream.
  QCOMPARE(camera.streamPreview.url, device.Server().Url("/snapshot/profile1.jpg"));
}

// Unlike a found camera, a configured one needs no dialog to change its box, and switching it off
// must not delete it.
void CameraListPageTest::UncheckingAConfiguredCameraOnlySwitchesItOff() {
  trovix::ApplicationSettings settings = WithArchive();
  settings.ipCameras = {Camera("Gate", 1, "rtsp://10.0.0.5/main"), Camera("Yard", 2, "rtsp://10.0.0.6/main")};
  settings.dvrs = {Recorder("Hall", 0, "10.0.0.7")};
  ListFixture f(settings);
  QVERIFY(f.Enter());
  QVERIFY(f.WaitForSearch());
  test_support::ModalAnswerer answerer;
  // Recorders are listed before cameras, so row 1 is Gate and row 0 is Hall; Yard in row 2 is left
  // alone as the control.
  f.SetChecked(1, false);
  f.SetChecked(0, false);
  QVERIFY(answerer.Seen().empty());
  QCOMPARE(f.Checks(), QStringList({QStringLiteral("-"), QStringLiteral("-"), QStringLiteral("+")}));
  // The selection follows the box changed last, row 0 and not row 1.
  QCOMPARE(f.CurrentRow(), 0);
  f.wizard.ClickNext();
  QCOMPARE(f.wizard.currentId(), 6);
  // Both cameras are still saved. Gate only has useCamera cleared, and Hall is likewise kept with
  // useDvr off.
  QCOMPARE(f.settings.ipCameras.size(), 2u);
  QVERIFY(!f.settings.ipCameras[0].useCamera);
  QVERIFY(f.settings.ipCameras[1].useCamera);
  QVERIFY(!f.settings.dvrs[0].useDvr);
}

// Runs the test below twice, once per button, since the device must turn into a recorder either
// way and only its state differs.
void CameraListPageTest::AnUnknownDeviceIdentifiedAsADvr_data() {
  QTest::addColumn<bool>("accept");
  QTest::newRow("OK") << true;
  QTest::newRow("Cancel") << false;
}

// The fake device answers as a recorder with two video sources; a double
// click opens the dialog, whose update asks the device.
void CameraListPageTest::AnUnknownDeviceIdentifiedAsADvr() {
  QFETCH(bool, accept);
  FakeOnvifDevice device;
  device.SetProfiles(FakeOnvifDevice::ProfilesOf({"source1", "source2"}));
  // With this call failing the device hands out no stream addresses, yet it must still be
  // recognised as a recorder with two channels.
  device.SetOperation("Media", "GetStreamUri", FakeOnvifDevice::Fails());
  // The match has the unknown type but the address of a live fake device, so the dialog's query
  // gets real answers.
  responder_->SetMatches({MatchOf("tds:Device", "Box", device.DeviceServiceUrl())});
  trovix::ApplicationSettings settings = WithArchive();
  settings.dvrs = {Recorder("Hall", 0, "10.0.0.7")};
  settings.webCameras = {Webcam("Desk", "/dev/v4l/desk", true)};
  ListFixture f(settings);
  QVERIFY(f.Enter());
  QVERIFY(f.WaitForSearch());
  QCOMPARE(f.Texts(),
           QStringList({QStringLiteral("Desk"), QStringLiteral("Hall (10.0.0.7)"), QStringLiteral("Box (127.0.0.1)")}));

  test_support::ModalAnswerer answerer;
  answerer.Enqueue(ModalAnswer::Call([accept](QDialog* dialog) {
    // The click returns after both queries, first as a camera and then as a DVR. The type has
    // therefore changed before OK or Cancel is pressed.
    dialog->findChild<QPushButton*>(QStringLiteral("pbUpd"))->click();
    QCOMPARE(SettingsDialog(dialog)->DeviceType(), int(trovix::Settings::kDeviceDvr));
    if (accept) {
      dialog->accept();
    } else {
      dialog->reject();
    }
  }));
  answerer.Enqueue(ModalAnswer::LeaveOpen());  // asked as a camera
  answerer.Enqueue(ModalAnswer::LeaveOpen());  // asked as a DVR
  f.DoubleClick(2);
  QCOMPARE(answerer.Seen().size(), 3u);
  // The settings dialog opened first but stands last in Seen(), after the two dialogs that ran
  // inside it. Its title names neither a camera nor a recorder, as the kind was still open.
  QCOMPARE(answerer.Seen().back().className, QStringLiteral("trovix::DeviceSettingsDialog"));
  QCOMPARE(answerer.Seen().back().title, QStringLiteral("Settings"));
  QCOMPARE(answerer.PendingAnswers(), 0);

  // Listed as a DVR/NVR after the configured one, and selected.
  QCOMPARE(f.model->rowCount(), 3);
  QCOMPARE(f.model->item(2)->text(), QStringLiteral("Box (127.0.0.1)"));
  QVERIFY(SameIcon(f.model->item(2)->icon(), ":/trovix/wizard/app_resources/wizard/dvr_black_16x14px.png"));
  QCOMPARE(f.Checks(),
           QStringList({QStringLiteral("+"), QStringLiteral("+"), accept ? QStringLiteral("+") : QStringLiteral("-")}));
  QCOMPARE(f.CurrentRow(), 2);
  const auto& dvrs = f.page->Devices().dvrs;
  QCOMPARE(dvrs.size(), 2u);
  // Cancel leaves the device merely found and unchecked, but what was learned about it stays: it
  // remains a recorder, and its two sources give two channels.
  QCOMPARE(dvrs[1].discovered, !accept);
  QCOMPARE(dvrs[1].dvr.channels, 2);
  QVERIFY(f.page->Devices().unknownDevices.empty());
}

// One device is configured but off and the other only found, so the list has rows and yet nothing
// in use; that is what makes Next ask.
void CameraListPageTest::NextAsksWhenNothingIsInUse() {
  webcam_grabber::testing::SetWebcams({{"USB 2.0 Camera", kUsbLink, "usb-1", {{640, 480}}}});
  responder_->SetMatches({FoundCamera()});
  trovix::ApplicationSettings settings = WithArchive();
  // Configured with inUse false on purpose: a webcam new to the settings would start checked, and
  // the question would not come up.
  settings.webCameras = {Webcam("USB 2.0 Camera", kUsbLink, false)};
  test_support::RecordingTranslator translator;
  // Installed before the fixture builds the page, so that texts translated during construction are
  // recorded too.
  QCoreApplication::installTranslator(&translator);
  ListFixture f(settings);
  QVERIFY(f.Enter());
  QVERIFY(f.WaitForSearch());

  test_support::ModalAnswerer answerer;
  answerer.Enqueue(ModalAnswer::ByStandardButton(QMessageBox::No));
  f.wizard.ClickNext();
  QCOMPARE(f.wizard.currentId(), 5);
  QCOMPARE(answerer.Seen().size(), 1u);
  const test_support::ObservedDialog& question = answerer.Seen()[0];
  QCOMPARE(question.title, QStringLiteral("Warning"));
  QCOMPARE(question.text,
           QStringLiteral("You haven't selected any cameras from the list. Are you sure you want to continue?"));
  QCOMPARE(question.buttonTexts, QStringList({QStringLiteral("Yes"), QStringLiteral("No")}));
  // Neither button is preset as the default, so the user has to choose one.
  QVERIFY(question.defaultButtonText.isEmpty());
  // Committed even though the user stayed: the webcam, switched off; not the
  // found camera.
  QCOMPARE(f.settings.webCameras.size(), 1u);
  QVERIFY(!f.settings.webCameras[0].inUse);
  QVERIFY(f.settings.ipCameras.empty());

  answerer.Enqueue(ModalAnswer::ByStandardButton(QMessageBox::Yes));
  // The same question comes up again, as nothing was put in use in between; Yes lets the wizard
  // move on to page 6.
  f.wizard.ClickNext();
  QCOMPARE(f.wizard.currentId(), 6);
  QCoreApplication::removeTranslator(&translator);
  // Each text must have been looked up under the page's class name, since a translation filed
  // under another context would not be found.
  for (const char* text : {"Searching for devices...", "Search again", "Add IP camera", "Warning",
                           "You haven't selected any cameras from the list. Are you sure you want to continue?"}) {
    QVERIFY2(translator.Asked("SetupWizardCameraListPage", text), text);
  }
}

// The pairing by name leaves alone a webcam whose input the user chose.
void CameraListPageTest::AnAudioInputChosenInTheDialogStays() {
  webcam_grabber::testing::SetWebcams({{"USB 2.0 Camera", kUsbLink, "usb-1", {{640, 480}}}});
  vid_db::audio_input::SetDeviceListForTesting([] {
    return std::vector<vid_db::audio_input::DeviceInfo>{{"USB 2.0 Camera: USB Audio", 100}, {"Line in", 0}};
  });
  ListFixture f;
  QVERIFY(f.Enter());
  QVERIFY(f.WaitForSearch());
  // Starting point: pairing by the word "USB" has chosen input 100, so the user's later choice of
  // 0 is a real change.
  QCOMPARE(f.page->Devices().webcams.at(0).webcam.audioInputDeviceIndex, 100);

  test_support::ModalAnswerer answerer;
  answerer.Enqueue(ModalAnswer::Call([](QDialog* dialog) {
    trovix::ApplicationSettings::WebCamera webcam;
    SettingsDialog(dialog)->GetWebCamera(webcam);
    // Index and name are set together, as the two describe one input. Index 0 is a valid choice
    // here and must not be taken for "none chosen".
    webcam.audioInputDeviceIndex = 0;
    webcam.audioInputDeviceName = QStringLiteral("Line in");
    SettingsDialog(dialog)->SetWebCamera(webcam);
    dialog->accept();
  }));
  f.DoubleClick(0);
  QCOMPARE(answerer.Seen().size(), 1u);
  // A new search runs the pairing again. Had it touched this webcam, the name would have led back
  // to 100.
  f.Button("updateCamListBtn")->click();
  QVERIFY(f.WaitForSearch());
  QCOMPARE(f.page->Devices().webcams.at(0).webcam.audioInputDeviceIndex, 0);
  QCOMPARE(f.page->Devices().webcams.at(0).webcam.audioInputDeviceName, QStringLiteral("Line in"));
}

// The list stays usable during a search; a search that ends while a dialog
// opened from it is open is merged once the dialog closed, and the dialog's
// result goes to the camera it showed.
void CameraListPageTest::ASearchEndingDuringADialogWaitsForIt() {
  // The recorder matters here: it is inserted above the camera whose dialog is open and so shifts
  // that camera's row.
  responder_->SetMatches({FoundCamera(), FoundRecorder()});
  trovix::ApplicationSettings settings = WithArchive();
  settings.ipCameras = {Camera("Gate", 1, "rtsp://10.0.0.5/main")};
  ListFixture f(settings);
  QVERIFY(f.Enter());
  QVERIFY(!f.page->isComplete());
  test_support::ModalAnswerer answerer;
  // Starts as true, so the check further down also fails if the callback never runs.
  bool mergedDuringTheDialog = true;
  answerer.Enqueue(ModalAnswer::Call([&](QDialog* dialog) {
    // The search ends and says so while the dialog is open.
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
    // Either sign would betray an early merge: the page being complete, or more than the single
    // row for Gate.
    mergedDuringTheDialog = f.page->isComplete() || f.model->rowCount() != 1;
    trovix::ApplicationSettings::IpCamera camera;
    SettingsDialog(dialog)->GetIpCamera(camera);
    camera.name = "Front gate";
    SettingsDialog(dialog)->SetIpCamera(camera);
    dialog->accept();
  }));
  f.DoubleClick(0);
  QCOMPARE(answerer.Seen().size(), 1u);
  QVERIFY(!mergedDuringTheDialog);
  // No wait is needed, as the held-back result was merged before the double click returned.
  QVERIFY(f.page->isComplete());
  // The edited camera went from row 0 to row 1 when Store came in above it. A result stored by row
  // number would have hit the recorder; the id check below confirms that it reached camera 1.
  QCOMPARE(f.Texts(), QStringList({QStringLiteral("Store (127.0.0.3)"), QStringLiteral("Front gate (10.0.0.5)"),
                                   QStringLiteral("Porch (127.0.0.2)")}));
  QCOMPARE(f.page->Devices().ipCameras[0].camera.id, Id(1));
}

// The class with Q_OBJECT is defined in a source file, so the generated .moc file has to be
// included after it.
TROVIX_QTEST_MAIN(CameraListPageTest)
#include "camera_list_page_test.moc"
