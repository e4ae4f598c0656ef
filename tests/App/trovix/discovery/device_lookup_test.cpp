// The device search dialog offscreen: searches on the loopback WS-Discovery
// responder (never a multicast group), lists and filters what it found, and
// adds devices through a recording host; the device information dialog and
// its links.
#include <QAction>
#include <QDesktopServices>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTreeWidget>
#include <QUrl>

#include <memory>

#include "discovery/widgets/DeviceInfoDialog.h"
#include "discovery/widgets/DeviceLookupDialog.h"
#include "fake_lookup_host.h"
#include "fake_onvif_device.h"
#include "modal_answerer.h"
#include "platform/vscore/media/main_app.h"
#include "qtest_main.h"
#include "url_catcher.h"

namespace {

using test_support::FakeLookupHost;
using test_support::FakeWsDiscoveryResponder;

// Exercises the device search dialog against a scripted responder, with a fake host that records
// what the dialog asks it to add. A search starts as soon as a dialog is constructed, so the
// matches must be set before that, and a test then waits for the update button to be enabled
// before it touches the list. The responder, the discovery manager and the catcher of opened links
// are shared by all tests; init restores the device set and forgets the links. Adding a device
// rebuilds the list, so items are looked up by address each time. Waits end as soon as their
// condition holds, and this limit just bounds a failed search.
constexpr int kSearchTimeoutMs = 10000;

// The name goes into the scope unchanged, so a caller has to percent-encode blanks and slashes. An
// empty name leaves the scope out altogether, which is how a device ends up listed as "Unknown
// device".
FakeWsDiscoveryResponder::Match MatchOf(const std::string& types, const std::string& name, const std::string& xaddrs) {
  FakeWsDiscoveryResponder::Match match;
  match.types = types;
  match.scopes = "onvif://www.onvif.org/type/video_encoder";
  if (!name.empty()) match.scopes += " onvif://www.onvif.org/name/" + name;
  match.xaddrs = xaddrs;
  return match;
}

// A camera, a recorder, a device of neither kind without a name, and a camera
// without any XAddr (found at the responder's address, without a web page).
// Only text: nothing is ever sent to these addresses.
std::vector<FakeWsDiscoveryResponder::Match> DevicesOfEachKind() {
  return {
      MatchOf("dn:NetworkVideoTransmitter", "Gate", "http://127.0.0.2:8080/onvif/device_service"),
      MatchOf("dn:NetworkVideoRecorder", "Hall", "http://127.0.0.3/onvif/device_service"),
      MatchOf("tds:Device", "", "https://127.0.0.4/onvif/device_service"),
      MatchOf("dn:NetworkVideoTransmitter", "Bare", ""),
  };
}

// These helpers find widgets and actions by object name. A renamed object yields null, and the
// callers use the result without a check.
QTreeWidget* Tree(QDialog& dialog) { return dialog.findChild<QTreeWidget*>(QStringLiteral("deviceTree")); }
QPushButton* UpdateButton(QDialog& dialog) { return dialog.findChild<QPushButton*>(QStringLiteral("updateButton")); }
QAction* Action(QDialog& dialog, const char* name) { return dialog.findChild<QAction*>(QString::fromLatin1(name)); }

// Returns the addresses from top to bottom, so comparing the list checks the order as well as the
// contents.
QStringList Addresses(QDialog& dialog) {
  QStringList addresses;
  QTreeWidget* tree = Tree(dialog);
  for (int i = 0; i < tree->topLevelItemCount(); ++i) {
    addresses << tree->topLevelItem(i)->data(0, Qt::UserRole).toString();
  }
  return addresses;
}

// Returns null when the address is not listed. Fetch the item again after a search or an add,
// because the list is rebuilt and earlier item pointers no longer hold.
QTreeWidgetItem* ItemOf(QDialog& dialog, const QString& address) {
  QTreeWidget* tree = Tree(dialog);
  for (int i = 0; i < tree->topLevelItemCount(); ++i) {
    if (tree->topLevelItem(i)->data(0, Qt::UserRole).toString() == address) return tree->topLevelItem(i);
  }
  return nullptr;
}

// Column 0 of each row carries three values: the address under Qt::UserRole, the settings record
// one above it, and the discovered device two above it. A role without a matching value would give
// a default-constructed record, not an error.
trovix::Settings RecordOf(QTreeWidgetItem* item) { return item->data(0, Qt::UserRole + 1).value<trovix::Settings>(); }
discovery::BasicDevice DeviceOf(QTreeWidgetItem* item) {
  return item->data(0, Qt::UserRole + 2).value<discovery::BasicDevice>();
}

// QIcon has no comparison of its own, so both icons are rendered at the same size and their pixels
// compared.
bool SameIcon(const QIcon& icon, const QString& path) {
  return icon.pixmap(16, 16).toImage() == QIcon(path).pixmap(16, 16).toImage();
}

// Reduces the recorded calls to their names in order, so one comparison shows both which calls
// were made and that there were no others.
QStringList CallNames(const FakeLookupHost& host) {
  QStringList names;
  for (const auto& call : host.Calls()) names << call.name;
  return names;
}

}  // namespace

// The discovery manager comes from CMainApp, not from the test, so its probe settings apply to
// each dialog the tests open. That is why they are set once, before the first test.
class DeviceLookupTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    // The responder has to exist first, because the probe settings are derived from it.
    responder_ = std::make_unique<FakeWsDiscoveryResponder>();
    manager_ = CMainApp::GetDiscoveryManager();
    manager_->SetProbeSettings(responder_->LoopbackProbe(250));
    // Takes over these schemes so that an opened link lands in urls_ instead of a real browser or
    // file viewer. The schemes that must be refused are included too: an attempt to open one would
    // show up in the list.
    for (const char* scheme : {"http", "https", "ftp", "file", "javascript"}) {
      QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &urls_, "Open");
    }
  }

  void cleanupTestCase() {
    // The handlers point at urls_, a member of this object, so they have to be removed before it
    // is destroyed.
    for (const char* scheme : {"http", "https", "ftp", "file", "javascript"}) {
      QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
    }
  }

  // Runs before each test. Several tests narrow the matches or open links, and neither change may
  // reach the next test.
  void init() {
    responder_->SetMatches(DevicesOfEachKind());
    urls_.opened.clear();
  }

  void ListsTheDevicesOfEveryKindInOrder() {
    FakeLookupHost host;
    trovix::DeviceLookupDialog dialog(&host, trovix::DeviceLookupDialog::kAllDevices);
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Device discovery"));
    // The dialog takes its parent from the host, since the constructor is given no window.
    QCOMPARE(dialog.parentWidget(), &host.Window());
    // The search started at once.
    QVERIFY(!UpdateButton(dialog)->isEnabled());
    QVERIFY(!Tree(dialog)->isEnabled());
    QCOMPARE(UpdateButton(dialog)->text(), QStringLiteral("Device list is updating..."));
    // The button is disabled for the length of a search, so its return to enabled is the sign that
    // the result has arrived.
    QTRY_VERIFY_WITH_TIMEOUT(UpdateButton(dialog)->isEnabled(), kSearchTimeoutMs);
    QVERIFY(Tree(dialog)->isEnabled());
    QCOMPARE(UpdateButton(dialog)->text(), QStringLiteral("Update device list"));

    // DVRs, cameras, devices not identified; each by address.
    QCOMPARE(Addresses(dialog), QStringList({QStringLiteral("127.0.0.3"), QStringLiteral("127.0.0.1"),
                                             QStringLiteral("127.0.0.2"), QStringLiteral("127.0.0.4")}));
    QTreeWidget* tree = Tree(dialog);
    QCOMPARE(tree->headerItem()->text(2), QStringLiteral("Device"));
    QCOMPARE(tree->headerItem()->text(3), QStringLiteral("URL"));
    QCOMPARE(tree->headerItem()->text(4), QStringLiteral("Description"));
    const struct {
      const char* address;
      const char* name;
      const char* url;
      int kind;
      const char* icon;
    } rows[] = {
        {"127.0.0.3", "Hall", "http://127.0.0.3", 2, ":/trovix/wizard/app_resources/wizard/dvr_black_16x14px.png"},
        {"127.0.0.1", "Bare", "", 0, ":/trovix/wizard/app_resources/wizard/ip_camera_black_14x14px.png"},
        {"127.0.0.2", "Gate", "http://127.0.0.2:8080", 0,
         ":/trovix/wizard/app_resources/wizard/ip_camera_black_14x14px.png"},
        {"127.0.0.4", "Unknown device", "https://127.0.0.4", -1, ":/trovix/wizard/app_resources/wizard/question.png"},
    };
    for (const auto& row : rows) {
      QTreeWidgetItem* item = ItemOf(dialog, QLatin1String(row.address));
      // The message names the address, since a failure inside the loop would otherwise not tell
      // which row it was.
      QVERIFY2(item != nullptr, row.address);
      QCOMPARE(item->text(2), QString::fromUtf8(row.name));
      QCOMPARE(item->text(3), QString::fromUtf8(row.url));
      QCOMPARE(item->text(4), QStringLiteral("ONVIF device"));
      QCOMPARE(RecordOf(item).common.deviceType, row.kind);
      QCOMPARE(RecordOf(item).common.manufacturer, QStringLiteral("<ONVIF>"));
      QCOMPARE(DeviceOf(item).address, std::string(row.address));
      QVERIFY2(SameIcon(item->icon(0), QLatin1String(row.icon)), row.address);
      // Column 1 holds the mark for devices already added. The host has nothing configured here,
      // so it must be empty in each row.
      QVERIFY(item->icon(1).isNull());
    }
  }

  void FiltersShowOneKindOrAll() {
    const struct {
      unsigned filter;
      QStringList addresses;
    } cases[] = {
        {trovix::DeviceLookupDialog::kIpCameras, {QStringLiteral("127.0.0.1"), QStringLiteral("127.0.0.2")}},
        {trovix::DeviceLookupDialog::kDvrs, {QStringLiteral("127.0.0.3")}},
        {trovix::DeviceLookupDialog::kAllDevices,
         {QStringLiteral("127.0.0.3"), QStringLiteral("127.0.0.1"), QStringLiteral("127.0.0.2"),
          QStringLiteral("127.0.0.4")}},
        {7,
         {QStringLiteral("127.0.0.3"), QStringLiteral("127.0.0.1"), QStringLiteral("127.0.0.2"),
          QStringLiteral("127.0.0.4")}},
    };
    // The filter is fixed when the dialog is constructed, so each case needs a dialog of its own
    // and with it a new search.
    for (const auto& c : cases) {
      FakeLookupHost host;
      trovix::DeviceLookupDialog dialog(&host, c.filter);
      QTRY_VERIFY_WITH_TIMEOUT(UpdateButton(dialog)->isEnabled(), kSearchTimeoutMs);
      QCOMPARE(Addresses(dialog), c.addresses);
    }
  }

  // A new dialog forgets the earlier result and searches at once; a dialog
  // still open hears that search finish too.
  void EveryDialogStartsAFreshSearchThatAllDialogsHear() {
    FakeLookupHost host;
    trovix::DeviceLookupDialog first(&host, trovix::DeviceLookupDialog::kAllDevices);
    QTRY_VERIFY_WITH_TIMEOUT(UpdateButton(first)->isEnabled(), kSearchTimeoutMs);
    QCOMPARE(Tree(first)->topLevelItemCount(), 4);

    // Changed before the second dialog is constructed, because its search begins in the
    // constructor. One device instead of four makes the new result easy to tell from the old.
    responder_->SetMatches({DevicesOfEachKind()[1]});
    trovix::DeviceLookupDialog second(&host, trovix::DeviceLookupDialog::kAllDevices);
    // The list is empty right after construction, so the four devices of the earlier search are
    // not shown while the new one runs.
    QCOMPARE(Tree(second)->topLevelItemCount(), 0);
    QTRY_VERIFY_WITH_TIMEOUT(UpdateButton(second)->isEnabled(), kSearchTimeoutMs);
    QCOMPARE(Addresses(second), QStringList({QStringLiteral("127.0.0.3")}));
    // The first dialog did not ask for this search, yet its four rows have been replaced by the
    // single new one.
    QCOMPARE(Addresses(first), QStringList({QStringLiteral("127.0.0.3")}));

    // The button searches again.
    responder_->SetMatches({DevicesOfEachKind()[0]});
    // The button is disabled within the click itself, so the next check needs no wait. Waiting for
    // it to be enabled again then means that this search is over.
    UpdateButton(second)->click();
    QVERIFY(!UpdateButton(second)->isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(UpdateButton(second)->isEnabled(), kSearchTimeoutMs);
    QCOMPARE(Addresses(second), QStringList({QStringLiteral("127.0.0.2")}));
  }

  void ContextMenuFollowsTheCurrentDevice() {
    // One device for each state of the menu: Gate will be configured already, Bare has no web
    // page, and Odd has an address that is not a web address.
    responder_->SetMatches({DevicesOfEachKind()[0], DevicesOfEachKind()[3],
                            MatchOf("dn:NetworkVideoTransmitter", "Odd", "ftp://127.0.0.5/onvif/device_service")});
    FakeLookupHost host;
    trovix::ApplicationSettings::IpCamera configured;
    configured.name = "Configured gate";
    configured.streamHigh.url = "rtsp://127.0.0.2:554/live";
    host.GetSettings().ipCameras.push_back(configured);
    trovix::DeviceLookupDialog dialog(&host, trovix::DeviceLookupDialog::kAllDevices);
    QTRY_VERIFY_WITH_TIMEOUT(UpdateButton(dialog)->isEnabled(), kSearchTimeoutMs);
    test_support::ModalAnswerer answerer;

    // Without a current item there is no menu.
    emit Tree(dialog)->customContextMenuRequested(QPoint(5, 5));
    QVERIFY(answerer.SeenMenus().empty());

    const struct {
      const char* address;
      const char* addText;
      bool addEnabled;
      bool pageEnabled;
    } cases[] = {
        // Configured already: its settings are offered.
        {"127.0.0.2", "Settings...", true, true},
        // No web page: it cannot be added nor opened.
        {"127.0.0.1", "Add...", false, false},
        // Not a web page: it can be added, the page is not offered.
        {"127.0.0.5", "Add...", true, false},
    };
    for (const auto& c : cases) {
      Tree(dialog)->setCurrentItem(ItemOf(dialog, QLatin1String(c.address)));
      // An empty answer closes the menu without a choice. It has to be queued before the signal,
      // because the menu runs inside the emit.
      answerer.EnqueueMenu({});
      emit Tree(dialog)->customContextMenuRequested(QPoint(5, 5));
      QCOMPARE(answerer.SeenMenus().size(), 1u);
      const test_support::ObservedMenu& menu = answerer.SeenMenus()[0];
      // The separator counts as an entry, so the configuration page is entry 2 and the information
      // entry is 3. The separator is not checked for being enabled.
      QCOMPARE(menu.Texts(), QStringList({QLatin1String(c.addText), QStringLiteral("-"),
                                          QStringLiteral("Go to configuration page"), QStringLiteral("Information")}));
      QCOMPARE(menu.entries[0].enabled, c.addEnabled);
      QCOMPARE(menu.entries[2].enabled, c.pageEnabled);
      QVERIFY(menu.entries[3].enabled);
      // Forgets the recorded menu so that the next round finds its own at index 0 and the count of
      // one holds again.
      answerer.Clear();
    }
    QVERIFY(SameIcon(ItemOf(dialog, QStringLiteral("127.0.0.2"))->icon(1),
                     QStringLiteral(":/trovix/app_resources/added-device.png")));
    // The configured name replaces "Gate", the name the device announced.
    QCOMPARE(ItemOf(dialog, QStringLiteral("127.0.0.2"))->text(2), QStringLiteral("Configured gate"));
  }

  void ConfigurationPageOpensOnlyWebPages() {
    // Two devices are enough: one with an http page and one whose address uses ftp.
    responder_->SetMatches(
        {DevicesOfEachKind()[0], MatchOf("dn:NetworkVideoTransmitter", "Odd", "ftp://127.0.0.5/onvif/device_service")});
    FakeLookupHost host;
    trovix::DeviceLookupDialog dialog(&host, trovix::DeviceLookupDialog::kAllDevices);
    QTRY_VERIFY_WITH_TIMEOUT(UpdateButton(dialog)->isEnabled(), kSearchTimeoutMs);
    Tree(dialog)->setCurrentItem(ItemOf(dialog, QStringLiteral("127.0.0.5")));
    // Triggering the action directly goes past the disabled menu entry, so the action itself has
    // to refuse the ftp address. The ftp handler is registered, so an attempt would be recorded.
    Action(dialog, "gotoConfigPageAction")->trigger();
    QVERIFY(urls_.opened.isEmpty());
    Tree(dialog)->setCurrentItem(ItemOf(dialog, QStringLiteral("127.0.0.2")));
    Action(dialog, "gotoConfigPageAction")->trigger();
    // Comparing the whole list shows that exactly one link was opened, and that it is the device's
    // URL without the service path.
    QCOMPARE(urls_.opened, QList<QUrl>({QUrl(QStringLiteral("http://127.0.0.2:8080"))}));
  }

  void InformationShowsTheCurrentDevice() {
    FakeLookupHost host;
    trovix::DeviceLookupDialog dialog(&host, trovix::DeviceLookupDialog::kAllDevices);
    QTRY_VERIFY_WITH_TIMEOUT(UpdateButton(dialog)->isEnabled(), kSearchTimeoutMs);
    test_support::ModalAnswerer answerer;
    QString name;
    QString url;
    // The labels are read while the dialog is open. The answer is queued first because triggering
    // the action blocks until the dialog closes.
    answerer.Enqueue(test_support::ModalAnswer::Call([&](QDialog* info) {
      name = info->findChild<QLabel*>(QStringLiteral("nameLabel"))->text();
      url = info->findChild<QLabel*>(QStringLiteral("presentationUrlLabel"))->text();
      info->accept();
    }));
    Tree(dialog)->setCurrentItem(ItemOf(dialog, QStringLiteral("127.0.0.3")));
    Action(dialog, "deviceInfoAction")->trigger();
    QCOMPARE(answerer.Seen().size(), 1u);
    QCOMPARE(answerer.Seen()[0].title, QStringLiteral("Device information"));
    QCOMPARE(name, QStringLiteral("Hall"));
    // The link text and its target are the same URL, shown for a device whose address is a web
    // page.
    QCOMPARE(url, QStringLiteral("<a href='http://127.0.0.3'>http://127.0.0.3</a>"));
  }

  // What a camera says of itself in its scopes: its owner's name for it in
  // "name", what it is in "hardware", both percent-encoded.
  void InformationShowsTheMakerAndModelOfTheScopes() {
    FakeWsDiscoveryResponder::Match match =
        MatchOf("dn:NetworkVideoTransmitter", "Front%20Door", "http://127.0.0.2/onvif/device_service");
    // "NW%2FIPC-4%20Pro" must come out as "NW/IPC-4 Pro". The encoded slash belongs to the value
    // and must not cut it short, and the location scope behind it must not end up in either label.
    match.scopes += " onvif://www.onvif.org/hardware/NW%2FIPC-4%20Pro onvif://www.onvif.org/location/hall";
    responder_->SetMatches({match});
    FakeLookupHost host;
    trovix::DeviceLookupDialog dialog(&host, trovix::DeviceLookupDialog::kAllDevices);
    QTRY_VERIFY_WITH_TIMEOUT(UpdateButton(dialog)->isEnabled(), kSearchTimeoutMs);
    test_support::ModalAnswerer answerer;
    QString manufacturer;
    QString model;
    answerer.Enqueue(test_support::ModalAnswer::Call([&](QDialog* info) {
      manufacturer = info->findChild<QLabel*>(QStringLiteral("manufacturerLabel"))->text();
      model = info->findChild<QLabel*>(QStringLiteral("modelNameLabel"))->text();
      info->accept();
    }));
    Tree(dialog)->setCurrentItem(ItemOf(dialog, QStringLiteral("127.0.0.2")));
    Action(dialog, "deviceInfoAction")->trigger();
    QCOMPARE(answerer.Seen().size(), 1u);
    // Both labels show the whole hardware text, as it is not split into maker and model. The
    // owner's name for the camera, "Front Door", appears in neither.
    QCOMPARE(manufacturer, QStringLiteral("NW/IPC-4 Pro"));
    QCOMPARE(model, QStringLiteral("NW/IPC-4 Pro"));
  }

  void AddsIdentifiedCamerasAndDvrs() {
    FakeLookupHost host;
    trovix::DeviceLookupDialog dialog(&host, trovix::DeviceLookupDialog::kAllDevices);
    QTRY_VERIFY_WITH_TIMEOUT(UpdateButton(dialog)->isEnabled(), kSearchTimeoutMs);

    // Activating a row adds it.
    Tree(dialog)->setCurrentItem(ItemOf(dialog, QStringLiteral("127.0.0.2")));
    // The signal carries the current index, so the row has to be made current first.
    emit Tree(dialog)->activated(Tree(dialog)->currentIndex());
    QCOMPARE(CallNames(host), QStringList({QStringLiteral("AddIpCamera")}));
    // A copy, because the host goes on recording calls later in this test.
    const FakeLookupHost::Call camera = host.Calls()[0];
    QVERIFY(camera.selectExisting);
    QVERIFY(camera.camera.useCamera);
    QCOMPARE(camera.camera.name, std::string("Gate"));
    // The stream URL is built from the address alone. The port 8080 of the XAddr is not put into
    // it but goes to specificControlPort, checked below.
    QCOMPARE(camera.camera.streamHigh.url, std::string("rtsp://127.0.0.2"));
    QCOMPARE(camera.camera.manufacturer, std::string("<ONVIF>"));
    QCOMPARE(camera.camera.specificControlPort, 8080u);
    // The list is rebuilt from the last result: the camera shows as added.
    QVERIFY(SameIcon(ItemOf(dialog, QStringLiteral("127.0.0.2"))->icon(1),
                     QStringLiteral(":/trovix/app_resources/added-device.png")));
    // The item is looked up again here, since adding the camera has rebuilt the rows.
    QVERIFY(DeviceOf(ItemOf(dialog, QStringLiteral("127.0.0.2"))).alreadyAdded);

    Tree(dialog)->setCurrentItem(ItemOf(dialog, QStringLiteral("127.0.0.3")));
    // The menu action takes the same route as activating a row, and the kind in the record decides
    // between AddIpCamera and AddDvr.
    Action(dialog, "addCameraAction")->trigger();
    QCOMPARE(CallNames(host), QStringList({QStringLiteral("AddIpCamera"), QStringLiteral("AddDvr")}));
    const FakeLookupHost::Call dvr = host.Calls()[1];
    QVERIFY(dvr.selectExisting);
    QVERIFY(dvr.dvr.useDvr);
    QCOMPARE(dvr.dvr.dvrFieldLock, 1);
    QCOMPARE(dvr.dvr.ip, QStringLiteral("127.0.0.3"));
    QCOMPARE(dvr.dvr.name, QStringLiteral("Hall"));
    // The recorder is marked as added too, so this works for both kinds of device.
    QVERIFY(DeviceOf(ItemOf(dialog, QStringLiteral("127.0.0.3"))).alreadyAdded);

    // The menu offers no adding of a device without web page; activating
    // its row adds it all the same.
    Tree(dialog)->setCurrentItem(ItemOf(dialog, QStringLiteral("127.0.0.1")));
    emit Tree(dialog)->activated(Tree(dialog)->currentIndex());
    QCOMPARE(CallNames(host),
             QStringList({QStringLiteral("AddIpCamera"), QStringLiteral("AddDvr"), QStringLiteral("AddIpCamera")}));
    // Bare has no URL at all, and its announced name is still carried over into the new camera.
    QCOMPARE(host.Calls()[2].camera.name, std::string("Bare"));
  }

  void AnUnknownDeviceIsIdentifiedInTheSettingsDialog() {
    FakeLookupHost host;
    // Two archives, 5 flagged as default and 0 not flagged. The expected archive below is 5, so
    // the flag takes precedence over archive 0.
    trovix::ApplicationSettings::Archive archive;
    archive.id = utils::EntityId::FromInt(5);
    archive.isDefault = true;
    host.GetSettings().archives[archive.id] = archive;
    host.GetSettings().archives[utils::EntityId::FromInt(0)] = trovix::ApplicationSettings::Archive();
    trovix::DeviceLookupDialog dialog(&host, trovix::DeviceLookupDialog::kAllDevices);
    QTRY_VERIFY_WITH_TIMEOUT(UpdateButton(dialog)->isEnabled(), kSearchTimeoutMs);
    const QString address = QStringLiteral("127.0.0.4");

    // Cancelled after the user chose "camera": the choice stays in the list.
    host.EnqueueSettingsAnswer(FakeLookupHost::CancelAs(trovix::Settings::kDeviceIpCamera, QStringLiteral("Porch")));
    Tree(dialog)->setCurrentItem(ItemOf(dialog, address));
    Action(dialog, "addCameraAction")->trigger();
    QCOMPARE(CallNames(host), QStringList({QStringLiteral("RunDeviceSettings")}));
    // Copied because its id is compared again at the end, after a further call has been recorded.
    const FakeLookupHost::Call run = host.Calls()[0];
    QCOMPARE(run.title, QStringLiteral("Settings"));
    // The settings dialog opens with the kind still undecided but the address filled in, and with
    // an id and an archive already assigned.
    QCOMPARE(run.record.common.deviceType, int(trovix::Settings::kDeviceUnidentified));
    QCOMPARE(run.record.common.ip, address);
    QVERIFY(run.record.common.id.IsValid());
    QCOMPARE(run.record.common.archiveId, utils::EntityId::FromInt(5));
    // The id stays taken.
    QVERIFY(host.GetSettings().cameraIdGenerator.GenerateId() != run.record.common.id);
    // Fetched after the dialog has closed, because the row now has to reflect the choice made in
    // it.
    QTreeWidgetItem* item = ItemOf(dialog, address);
    QCOMPARE(RecordOf(item).common.deviceType, int(trovix::Settings::kDeviceIpCamera));
    QCOMPARE(item->text(2), QStringLiteral("Porch"));
    QVERIFY(
        SameIcon(item->icon(0), QStringLiteral(":/trovix/wizard/app_resources/wizard/ip_camera_black_14x14px.png")));
    QCOMPARE(Addresses(dialog), QStringList({QStringLiteral("127.0.0.3"), QStringLiteral("127.0.0.1"),
                                             QStringLiteral("127.0.0.2"), QStringLiteral("127.0.0.4")}));

    // The identified device is now added as a camera, under its new name.
    Tree(dialog)->setCurrentItem(item);
    Action(dialog, "addCameraAction")->trigger();
    // The second attempt goes straight to AddIpCamera. The kind kept from the cancelled dialog
    // means the user is not asked again.
    QCOMPARE(CallNames(host), QStringList({QStringLiteral("RunDeviceSettings"), QStringLiteral("AddIpCamera")}));
    QCOMPARE(host.Calls()[1].camera.name, std::string("Porch"));
    // The id given for the first dialog is used again, so one device does not use up a second id.
    QCOMPARE(host.Calls()[1].camera.id, run.record.common.id);
  }

  void AcceptedIdentificationsAreInserted() {
    // A device identified in the settings dialog is passed on with an Insert call, whereas one of
    // known kind uses an Add call. If it is accepted while still unidentified, there is nothing to
    // insert and the run of the dialog is the only call.
    const struct {
      int kind;
      QStringList calls;
    } cases[] = {
        {trovix::Settings::kDeviceIpCamera, {QStringLiteral("RunDeviceSettings"), QStringLiteral("InsertIpCamera")}},
        {trovix::Settings::kDeviceDvr, {QStringLiteral("RunDeviceSettings"), QStringLiteral("InsertDvr")}},
        {trovix::Settings::kDeviceUnidentified, {QStringLiteral("RunDeviceSettings")}},
    };
    for (const auto& c : cases) {
      // A fresh host for each case, so that a device inserted in one case is not already
      // configured in the next.
      FakeLookupHost host;
      trovix::DeviceLookupDialog dialog(&host, trovix::DeviceLookupDialog::kAllDevices);
      QTRY_VERIFY_WITH_TIMEOUT(UpdateButton(dialog)->isEnabled(), kSearchTimeoutMs);
      host.EnqueueSettingsAnswer(FakeLookupHost::AcceptAs(c.kind));
      Tree(dialog)->setCurrentItem(ItemOf(dialog, QStringLiteral("127.0.0.4")));
      Action(dialog, "addCameraAction")->trigger();
      QCOMPARE(CallNames(host), c.calls);
      if (c.kind == trovix::Settings::kDeviceIpCamera) {
        QVERIFY(host.Calls()[1].camera.useCamera);
        // The inserted camera keeps the id its record had when the settings dialog was opened.
        QCOMPARE(host.Calls()[1].camera.id, host.Calls()[0].record.common.id);
      } else if (c.kind == trovix::Settings::kDeviceDvr) {
        QVERIFY(host.Calls()[1].dvr.useDvr);
        QCOMPARE(host.Calls()[1].dvr.dvrFieldLock, 1);
        QCOMPARE(host.Calls()[1].dvr.ip, QStringLiteral("127.0.0.4"));
      }
      // Added devices show as added; nothing is kept of an accepted dialog.
      QCOMPARE(DeviceOf(ItemOf(dialog, QStringLiteral("127.0.0.4"))).alreadyAdded,
               c.kind != trovix::Settings::kDeviceUnidentified);
      QCOMPARE(ItemOf(dialog, QStringLiteral("127.0.0.4"))->text(2), QStringLiteral("Unknown device"));
    }
  }

  // The record's default archive: the first flagged one, else archive 0 when
  // there is one, else none; the lookup adds no archive.
  void TheUnknownDeviceGetsTheDefaultArchive() {
    // In the last case 3 and 4 are both flagged and 3 is taken, ahead of archive 0. In the third,
    // archive 3 is neither flagged nor number 0, so the id stays invalid instead of falling back
    // to whatever archive exists.
    const struct {
      std::vector<std::pair<int, bool>> archives;  // id, default flag
      utils::EntityId expected;
    } cases[] = {
        {{}, utils::EntityId()},
        {{{0, false}, {3, false}}, utils::EntityId::FromInt(0)},
        {{{3, false}}, utils::EntityId()},
        {{{0, false}, {3, true}, {4, true}}, utils::EntityId::FromInt(3)},
    };
    for (const auto& c : cases) {
      FakeLookupHost host;
      for (const auto& archive : c.archives) {
        trovix::ApplicationSettings::Archive record;
        record.id = utils::EntityId::FromInt(archive.first);
        record.isDefault = archive.second;
        host.GetSettings().archives[record.id] = record;
      }
      trovix::DeviceLookupDialog dialog(&host, trovix::DeviceLookupDialog::kAllDevices);
      QTRY_VERIFY_WITH_TIMEOUT(UpdateButton(dialog)->isEnabled(), kSearchTimeoutMs);
      Tree(dialog)->setCurrentItem(ItemOf(dialog, QStringLiteral("127.0.0.4")));
      // No answer is queued, as only the record handed to the settings dialog matters here.
      Action(dialog, "addCameraAction")->trigger();
      QCOMPARE(host.Calls().size(), 1u);
      QCOMPARE(host.Calls()[0].record.common.archiveId, c.expected);
      // The search for archive 0 must not create it. A lookup with operator[] would do that and
      // change the number of archives.
      QCOMPARE(host.GetSettings().archives.size(), c.archives.size());
    }
  }

  void WithoutItsCategoryNothingIsAdded() {
    FakeLookupHost host;
    // Turns off both categories, so the host has no place for a camera or a recorder.
    host.SetCategories(false, false);
    trovix::DeviceLookupDialog dialog(&host, trovix::DeviceLookupDialog::kAllDevices);
    QTRY_VERIFY_WITH_TIMEOUT(UpdateButton(dialog)->isEnabled(), kSearchTimeoutMs);
    // For devices of known kind the host must not be called at all.
    for (const char* address : {"127.0.0.2", "127.0.0.3"}) {
      Tree(dialog)->setCurrentItem(ItemOf(dialog, QLatin1String(address)));
      Action(dialog, "addCameraAction")->trigger();
    }
    QVERIFY(host.Calls().empty());
    // For an unidentified device the settings dialog still runs, since the kind is not known
    // before. Two answers are queued for two runs, one accepted as a camera and one as a recorder,
    // and both results are dropped.
    host.EnqueueSettingsAnswer(FakeLookupHost::AcceptAs(trovix::Settings::kDeviceIpCamera));
    host.EnqueueSettingsAnswer(FakeLookupHost::AcceptAs(trovix::Settings::kDeviceDvr));
    for (int i = 0; i < 2; ++i) {
      Tree(dialog)->setCurrentItem(ItemOf(dialog, QStringLiteral("127.0.0.4")));
      Action(dialog, "addCameraAction")->trigger();
    }
    // Two runs also show that an accepted choice is not kept: the second attempt asks again
    // instead of treating the device as a camera.
    QCOMPARE(CallNames(host), QStringList({QStringLiteral("RunDeviceSettings"), QStringLiteral("RunDeviceSettings")}));
    QVERIFY(host.GetSettings().ipCameras.empty());
    QVERIFY(host.GetSettings().dvrs.empty());
  }

  void NoCurrentItemDoesNothing() {
    FakeLookupHost host;
    trovix::DeviceLookupDialog dialog(&host, trovix::DeviceLookupDialog::kAllDevices);
    QTRY_VERIFY_WITH_TIMEOUT(UpdateButton(dialog)->isEnabled(), kSearchTimeoutMs);
    test_support::ModalAnswerer answerer;
    // A finished search does not make any row current, so this state occurs each time before the
    // user selects something.
    QVERIFY(Tree(dialog)->currentItem() == nullptr);
    // The actions are triggered directly, so each one has to check for a current row by itself.
    for (const char* action : {"addCameraAction", "gotoConfigPageAction", "deviceInfoAction"}) {
      Action(dialog, action)->trigger();
    }
    QVERIFY(host.Calls().empty());
    QVERIFY(urls_.opened.isEmpty());
    QVERIFY(answerer.Seen().empty());
  }

  void InformationDialogShowsDeviceTextsAsText() {
    // The texts contain markup, quotes and ampersands, as a device on the network can send
    // anything in these fields.
    discovery::BasicDevice device;
    device.deviceName = "<b>Gate</b> & co";
    device.manufacturer = "Acme <i>";
    device.manufacturerUrl = "javascript:alert(1)";
    device.modelDescription = "<img src=x>";
    device.modelName = "M'1";
    device.serialNumber = "SN&1";
    device.presentationUrl = "http://127.0.0.2/?a='b'&c=<d>";
    trovix::DeviceInfoDialog dialog(nullptr, device);
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Device information"));
    const auto label = [&dialog](const char* name) { return dialog.findChild<QLabel*>(QString::fromLatin1(name)); };
    // Plain-text labels must show the text exactly as received, and escaping it there would put
    // "&lt;" on the screen. Rich-text labels need it escaped. The quotes in the URL become "&#39;"
    // because the href is enclosed in single quotes and would otherwise end early. The
    // manufacturer's URL is a script, so its name appears without a link.
    const struct {
      const char* label;
      Qt::TextFormat format;
      const char* text;
    } cases[] = {
        {"nameLabel", Qt::PlainText, "<b>Gate</b> & co"},
        {"manufacturerLabel", Qt::RichText, "Acme &lt;i&gt;"},
        {"modelDescriptionLabel", Qt::PlainText, "<img src=x>"},
        {"modelNameLabel", Qt::PlainText, "M'1"},
        {"serialNumberLabel", Qt::PlainText, "SN&1"},
        {"presentationUrlLabel", Qt::RichText,
         "<a href='http://127.0.0.2/?a=&#39;b&#39;&amp;c=&lt;d&gt;'>"
         "http://127.0.0.2/?a=&#39;b&#39;&amp;c=&lt;d&gt;</a>"},
    };
    for (const auto& c : cases) {
      QCOMPARE(label(c.label)->textFormat(), c.format);
      QCOMPARE(label(c.label)->text(), QString::fromUtf8(c.text));
      // With this on, QLabel would open links by itself and not emit linkActivated, and the check
      // of the scheme would be passed by.
      QVERIFY(!label(c.label)->openExternalLinks());
    }
    // A link opens only a web page.
    emit label("presentationUrlLabel")->linkActivated(QStringLiteral("file:///etc/passwd"));
    emit label("manufacturerLabel")->linkActivated(QStringLiteral("javascript:alert(1)"));
    QVERIFY(urls_.opened.isEmpty());
    // After the two refused links, an https link is opened, so the empty list before it was not
    // due to a handler that does nothing.
    emit label("presentationUrlLabel")->linkActivated(QStringLiteral("https://127.0.0.2/setup"));
    QCOMPARE(urls_.opened, QList<QUrl>({QUrl(QStringLiteral("https://127.0.0.2/setup"))}));
  }

  void MakeLinkTextLinksOnlyWebPages() {
    // The scheme is compared without regard to case but written out as it was given, as the
    // "HTTPS" row shows. Text is escaped with or without a link, and any other scheme leaves the
    // bare text.
    const struct {
      const char* text;
      const char* url;
      const char* expected;
    } cases[] = {
        {"Acme", "", "Acme"},
        {"", "", ""},
        {"Acme", "http://acme.example/", "<a href='http://acme.example/'>Acme</a>"},
        {"Acme", "HTTPS://acme.example/", "<a href='HTTPS://acme.example/'>Acme</a>"},
        {"a&b", "", "a&amp;b"},
        {"<b>", "http://x/?q='1'", "<a href='http://x/?q=&#39;1&#39;'>&lt;b&gt;</a>"},
        {"Acme", "javascript:alert(1)", "Acme"},
        {"Acme", "file:///etc/passwd", "Acme"},
    };
    for (const auto& c : cases) {
      QCOMPARE(trovix::MakeLinkText(c.text, c.url), QString::fromUtf8(c.expected));
    }
  }

 private:
  // Created in initTestCase and kept for the whole run, because the probe settings given to the
  // manager refer to this responder.
  std::unique_ptr<FakeWsDiscoveryResponder> responder_;
  std::shared_ptr<discovery::DiscoveryManager> manager_;
  // The target of the URL handlers. init clears its list, so a test sees just the links it opened
  // itself.
  test_support::UrlCatcher urls_;
};

// Provides main for this test program. The .moc include that follows is required for a Q_OBJECT
// class defined in a source file.
TROVIX_QTEST_MAIN(DeviceLookupTest)
#include "device_lookup_test.moc"
