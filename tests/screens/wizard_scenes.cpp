// The setup wizard as the start-up shows it, and its pages, each in a bare
// wizard as the frame will hold it.
#include <QCheckBox>
#include <QLineEdit>
#include <QPixmap>
#include <QStackedWidget>
#include <QTableView>
#include <QTest>
#include <QVBoxLayout>
#include <QWizard>

#include <filesystem>
#include <functional>
#include <vector>

#include "fake_cloud_server.h"
#include "fake_disk.h"
#include "fake_onvif_device.h"
#include "platform/viddb/audio_input.h"
#include "platform/vscore/media/main_app.h"
#include "platform/vscore/media/simulated/webcam_grabber.h"
#include "refused_port.h"
#include "screens.h"
#include "test_paths.h"
#include "wizard/widgets/SetupWizard.h"
#include "wizard/widgets/SetupWizardArchivePage.h"
#include "wizard/widgets/SetupWizardCameraListPage.h"
#include "wizard/widgets/SetupWizardCheckCamerasPage.h"
#include "wizard/widgets/SetupWizardConfigFinishPage.h"
#include "wizard/widgets/SetupWizardConfigListPage.h"
#include "wizard/widgets/SetupWizardConfigStartPage.h"
#include "wizard/widgets/SetupWizardCopyConfigFinishPage.h"
#include "wizard/widgets/SetupWizardCopyConfigListPage.h"
#include "wizard/widgets/SetupWizardCopyConfigToServerPage.h"
#include "wizard/widgets/SetupWizardCreateNewAccountPage.h"
#include "wizard/widgets/SetupWizardFinishPage.h"
#include "wizard/widgets/SetupWizardHeaderWidget.h"
#include "wizard/widgets/SetupWizardPersonalizeServerPage.h"

namespace {

// The document is static, so it outlives each window returned from here, and every scene that
// builds the real wizard (the start page, the choice of flow, the cancel question) shares that one
// object.
std::unique_ptr<QWidget> Wizard() {
  static Json::Value document;
  return std::make_unique<trovix::SetupWizard>(trovix::ApplicationSettings(), document);
}

// Filled by position, in the order Setup takes the values. `icon` is a file name inside the
// wizard's resource folder, and null stands for a header without a picture.
struct HeaderRow {
  const char* title;
  const char* icon;
  int steps, current;
  bool between;
};

// Step rows the wizard's flows use, one header under the other.
std::unique_ptr<QWidget> HeaderRows(const std::vector<HeaderRow>& rows) {
  auto window = std::make_unique<QWidget>();
  auto* layout = new QVBoxLayout(window.get());
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(2);
  for (const HeaderRow& row : rows) {
    // Made without a parent: addWidget below hands it to `window`, on which the layout is already
    // installed, so the window deletes it.
    auto* header = new trovix::SetupWizardHeaderWidget;
    const QPixmap icon =
        row.icon ? QPixmap(QStringLiteral(":/trovix/wizard/app_resources/wizard/") + QLatin1String(row.icon))
                 : QPixmap();
    header->Setup({QString::fromLatin1(row.title), icon, row.steps, row.current, row.between});
    layout->addWidget(header);
  }
  // Six rows give 625 by 732 pixels. The margins are zero, so only the five gaps of 2 pixels are
  // taken from the rows' share of the height.
  window->resize(625, static_cast<int>(rows.size()) * 122);
  return window;
}

// Each title spells out its own row's step count, current step and `between` flag, so a picture
// can be checked against the values that made it. Steps 1 and 3 come with the flag both off and
// on.
std::unique_ptr<QWidget> FourStepHeaders() {
  return HeaderRows({
      {"4, 1, off", "cloud_28x28px_white.png", 4, 1, false},
      {"4, 1, on", "new_user_28x28px_white.png", 4, 1, true},
      {"4, 2, off", nullptr, 4, 2, false},
      {"4, 3, off", "storage_28x28px_white.png", 4, 3, false},
      {"4, 3, on", "new_user_28x28px_white.png", 4, 3, true},
      {"4, 4, off", "config_28x28px_white.png", 4, 4, false},
  });
}

// Walks through all the steps of a three-step flow, then adds a row with zero steps and no icon,
// the case in which a header has nothing but its title.
std::unique_ptr<QWidget> ThreeStepHeaders() {
  return HeaderRows({
      {"3, 1, off", "config_28x28px_white.png", 3, 1, false},
      {"3, 2, off", "config_28x28px_white.png", 3, 2, false},
      {"3, 3, off", "config_28x28px_white.png", 3, 3, false},
      {"0, 0, off: title only", nullptr, 0, 0, false},
  });
}

// A complete resource path, to be given to QPixmap directly; WizardIcon adds the folder itself and
// wants the bare file name.
const char kConfigIcon[] = ":/trovix/wizard/app_resources/wizard/config_28x28px_white.png";

// A wizard as the setup wizard is framed, holding one page (at its id) after
// a plain start page, already on that page. `scene` goes with the wizard,
// before the page (a page waits for its runs, which a scene's fake cloud may
// hold).
std::unique_ptr<QWidget> PageWizard(int id, const std::function<QWizardPage*(QWizard*)>& make,
                                    QObject* scene = nullptr) {
  // QWizard is used here instead of the setup wizard, so a page can be shown without walking
  // through the pages that come before it in its flow.
  auto wizard = std::make_unique<QWizard>();
  wizard->setWizardStyle(QWizard::ModernStyle);
  wizard->setOption(QWizard::NoBackButtonOnStartPage);
  wizard->setWindowTitle(QStringLiteral("Korvane Server setup wizard"));
  wizard->setFixedSize(625, 480);
  // Callers make the scene with a plain `new`; from here on the wizard owns it. Without a scene,
  // as for the camera check page, there is nothing to hand over.
  if (scene != nullptr) scene->setParent(wizard.get());
  // The blank page takes id 0, so `id` has to be greater than 0.
  wizard->setPage(0, new QWizardPage);
  wizard->setPage(id, make(wizard.get()));
  // restart() lands on the lowest id, the blank page, and next() goes on to the next higher one.
  // With pages 0 and 8 a single next() is enough. Arriving through next() makes QWizard initialize
  // the page just as it does for a user.
  wizard->restart();
  while (wizard->currentId() != id) wizard->next();
  return wizard;
}

// Working settings and a fake cloud for as long as the window lives.
struct CloudScene : QObject {
  // Declared before `state`, which keeps a pointer to it: members are built in this order and
  // destroyed in reverse, so the pointer stays good for the whole life of `state`.
  Json::Value document;
  trovix::SetupWizardState state{{}, &document};
  // Refers into `state` and so must be declared after it. What a scene writes here is part of the
  // state it passes to its page.
  trovix::ApplicationSettings& settings = state.Settings();
  test_support::FakeCloudServer cloud;
  test_support::RefusedPort refused;
  test_support::TempDir folder;
  std::shared_ptr<test_support::HttpTestGate> gate = std::make_shared<test_support::HttpTestGate>();  // never opened
};

// The restore flow's sign-in page: entered, waiting for the service's answer
// to the sign-in ("signing_in") or to the listing ("listing"), or after a run
// that the service ended with "wrong_password", "list_failed" or (the service
// refusing the connection) "network_error".
std::unique_ptr<QWidget> ConfigStartPage(const std::string& state, bool copy = false) {
  using test_support::FakeCloudServer;
  // The account, the service's address and its replies are all set before PageWizard runs, so they
  // are in place when the page is built and entered.
  auto* scene = new CloudScene;
  scene->settings.account.email = QStringLiteral("owner@example.org");
  // Only "network_error" uses the port that refuses connections. The replies registered below then
  // play no part, because the page calls another address.
  scene->settings.korvaneApiUrl =
      QString::fromStdString(state == "network_error" ? scene->refused.Url() : scene->cloud.BaseUrl());
  Json::Value session;
  session["session_id"] = "scene";
  const auto held = [&](test_support::HttpTestReply reply) { return FakeCloudServer::Held(reply, scene->gate); };
  // Success is the usual answer, as the run must get past the sign-in to reach the listing.
  // "signing_in" holds that same success back at the gate, so the run stops at this request.
  scene->cloud.On("POST", "public/sessions",
                  state == "signing_in"       ? held(FakeCloudServer::Success(session))
                  : state == "wrong_password" ? FakeCloudServer::Failure(10001)
                                              : FakeCloudServer::Success(session));
  // The listing is answered with status 500 in every state. For "list_failed" it arrives and ends
  // the run; for "listing" it waits at the gate, so its content does not matter and the page stays
  // busy.
  scene->cloud.On("GET", "users/me/servers/all/configuration",
                  state == "listing" ? held(FakeCloudServer::Status(500)) : FakeCloudServer::Status(500));
  // Set by the lambda, which PageWizard calls before it returns, and needed afterwards because the
  // returned window is known only as a QWidget.
  trovix::SetupWizardConfigStartPage* page = nullptr;
  auto window = PageWizard(
      copy ? 11 : 8,
      [&](QWizard* wizard) {
        // The two flows share this page class and differ in header, text and ids. The last
        // argument, 12 or 9, is the id at which ConfigListPage shows that flow's list; the header
        // counts four steps for the copy and three for the restore.
        if (copy) {
          page = new trovix::SetupWizardConfigStartPage(
              scene->state, wizard,
              {QStringLiteral("<html><head/><body><p>Copy from?</p></body></html>"),
               QPixmap(QString::fromLatin1(kConfigIcon)), 4, 1, false},
              QStringLiteral("Enter the email address and password for the Korvane account the configuration will be "
                             "copied from."),
              12);
        } else {
          page = new trovix::SetupWizardConfigStartPage(
              scene->state, wizard,
              {QStringLiteral("<html><head/><body><p>Your Korvane account</p></body></html>"),
               QPixmap(QString::fromLatin1(kConfigIcon)), 3, 1, false},
              QStringLiteral("<html><head/><body><p>To restore the Korvane Server configuration from the cloud,<br/>"
                             "enter the email address and password for your Korvane account.</p></body></html>"),
              9);
        }
        return page;
      },
      scene);
  // "entered" stops here, with the password still empty and no request started by this function.
  // All other states type a password and press Next.
  if (state != "entered") {
    // The lookup goes by object name, so the names here must stay the same as those in the page's
    // form.
    page->findChild<QLineEdit*>(QStringLiteral("passwordEdit"))->setText(QStringLiteral("secret"));
    qobject_cast<QWizard*>(window.get())->next();
    auto* info = page->findChild<QStackedWidget*>(QStringLiteral("infoStackedWidget"));
    // Used only by the two waiting states; the states that run to an end ignore it.
    const QString shown = state == "signing_in" ? QStringLiteral("authLabel") : QStringLiteral("loadConfigsLabel");
    if (state == "signing_in" || state == "listing") {
      // Both conditions are needed: the gate shows that the request has reached the fake cloud,
      // the label that the page has switched its display. The result is dropped, so after a
      // timeout the window is returned as it stands.
      static_cast<void>(
          QTest::qWaitFor([&] { return scene->gate->IsReached() && info->currentWidget()->objectName() == shown; }));
    } else {
      // These runs end without help, and the page reporting itself complete is taken as the sign
      // of it. qWaitFor keeps the event loop going meanwhile, so that the answer can be handled.
      static_cast<void>(QTest::qWaitFor([&] { return page->isComplete(); }));
    }
  }
  return window;
}

// A name that is not in the resources gives a null pixmap and no error, so a misspelt one shows up
// only as a missing icon.
QPixmap WizardIcon(const char* name) {
  return QPixmap(QStringLiteral(":/trovix/wizard/app_resources/wizard/") + QLatin1String(name));
}

// The new-configuration flow's link page, entered with the stored account.
std::unique_ptr<QWidget> ServerLinkPage() {
  auto* scene = new CloudScene;
  scene->settings.account.email = QStringLiteral("owner@example.org");
  scene->settings.account.serverName = QStringLiteral("Front door");
  return PageWizard(
      2,
      [&](QWizard* wizard) {
        // The closing 4 and 3 are page ids: the camera check page is shown at 4 and the account
        // creation page at 3.
        return new trovix::SetupWizardPersonalizeServerPage(
            scene->state, wizard,
            {QStringLiteral("<html><head/><body><p>Your Korvane account</p></body></html>"),
             WizardIcon("cloud_28x28px_white.png"), 4, 1, false},
            4, 3);
      },
      scene);
}

// The account creation page (at 3 in the new-configuration flow, at 14 in
// the copy flow), filled in, its terms agreed to.
std::unique_ptr<QWidget> NewAccountPage(int id) {
  auto* scene = new CloudScene;
  auto window = PageWizard(
      id,
      [&](QWizard* wizard) {
        // `id` decides everything that differs between the flows. 3 gives the new-configuration
        // flow, step 1 and next page 4, the camera check; 14 gives the copy flow, step 3 and next
        // page 15, the copy's finish page.
        return new trovix::SetupWizardCreateNewAccountPage(
            scene->state, id == 3 ? trovix::WizardFlow_t::kNewConfiguration : trovix::WizardFlow_t::kCopy, wizard,
            {QStringLiteral("<html><head/><body><p>Sign up for Korvane</p></body></html>"),
             WizardIcon("new_user_28x28px_white.png"), 4, id == 3 ? 1 : 3, true},
            id + 1);
      },
      scene);
  // Filled in after PageWizard has entered the page, so nothing the page does on entry can
  // overwrite the text. Both password fields get the same word.
  window->findChild<QLineEdit*>(QStringLiteral("emailEdit"))->setText(QStringLiteral("new@example.org"));
  window->findChild<QLineEdit*>(QStringLiteral("passwordEdit"))->setText(QStringLiteral("secret"));
  window->findChild<QLineEdit*>(QStringLiteral("retypePasswordEdit"))->setText(QStringLiteral("secret"));
  window->findChild<QCheckBox*>(QStringLiteral("agreeCBox"))->setChecked(true);
  return window;
}

// The copy flow's link page, without an account of its own yet: it offers
// the source account's e-mail.
std::unique_ptr<QWidget> CopyTargetPage() {
  auto* scene = new CloudScene;
  return PageWizard(
      13,
      [&](QWizard* wizard) {
        // 15 and 14 are the ids of the copy flow's finish page and of its account creation page.
        auto* page = new trovix::SetupWizardCopyConfigToServerPage(
            scene->state, wizard,
            {QStringLiteral("<html><head/><body><p>Your Korvane account</p></body></html>"),
             WizardIcon("config_28x28px_white.png"), 4, 3, false},
            15, 14);
        // The source account reaches the page only through recvSettings, since the scene's own
        // settings are left without an e-mail. The call is made while the page is being built, so
        // the source is known before the page is entered.
        trovix::ApplicationSettings source;
        source.account.email = QStringLiteral("source@example.org");
        source.account.serverName = QStringLiteral("Warehouse");
        page->recvSettings(source);
        return page;
      },
      scene);
}

// The content is an empty JSON object, because only the name, the connected flag and the
// modification time differ between the rows.
korvane_rest::version3::ConfigurationInfo StoredConfig(const char* name, bool connected, std::int64_t modified) {
  korvane_rest::version3::ConfigurationInfo config;
  config.name = name;
  config.connected = connected;
  config.last_modified = modified;
  config.content = "{}";
  return config;
}

// The restore flow's list page (or the copy flow's) with the account's
// configurations, the second one chosen; or with none.
template <class Page>
std::unique_ptr<QWidget> ConfigListPage(int id, bool empty) {
  // Serves both list pages, as long as `Page` has this constructor along with setConfigs and
  // onSelected.
  auto* scene = new CloudScene;
  Page* page = nullptr;
  auto window = PageWizard(
      id,
      [&](QWizard* wizard) {
        // At 9 the header shows step 2 of 3 and the next page is 10, the restore's finish page. At
        // 12 it shows step 2 of 4 and the next page is 13, the copy's link page.
        page = new Page(scene->state, wizard,
                        {QStringLiteral("<html><head/><body><p>Available configurations</p></body></html>"),
                         QPixmap(QString::fromLatin1(kConfigIcon)), id == 9 ? 3 : 4, 2, false},
                        id + 1);
        return page;
      },
      scene);
  if (empty) {
    page->setConfigs({});
  } else {
    // The entries run from the latest modification time to the earliest, and only the first is
    // connected.
    page->setConfigs({StoredConfig("Front office", true, 1718000000), StoredConfig("Warehouse", false, 1717000000),
                      StoredConfig("Home", false, 1700000000), StoredConfig("Summer house", false, 1690000000)});
    // Model rows count from 0, so row 1 is the second configuration. The slot is called directly
    // in place of a mouse click. `template` is needed because the type of `window` depends on
    // `Page` through the lambda.
    page->onSelected(window->template findChild<QTableView*>(QStringLiteral("configsList"))->model()->index(1, 1));
  }
  return window;
}

// The finish page of the restore flow (10) or of the copy flow (15).
std::unique_ptr<QWidget> ConfigFinishPage(int id) {
  auto* scene = new CloudScene;
  return PageWizard(
      id,
      [&](QWizard* wizard) -> QWizardPage* {
        // The two branches return different page classes, which is why the lambda names
        // QWizardPage* as its return type. The restore's page takes no state and closes a flow of
        // three steps; the copy's takes the scene's state and closes one of four.
        if (id == 10) {
          return new trovix::SetupWizardConfigFinishPage(
              wizard, {QStringLiteral("<html><head/><body><p>Configuration restored</p></body></html>"),
                       QPixmap(QString::fromLatin1(kConfigIcon)), 3, 3, false});
        }
        return new trovix::SetupWizardCopyConfigFinishPage(
            scene->state, wizard,
            {QStringLiteral("<html><head/><body><p>Configuration copied</p></body></html>"),
             QPixmap(QString::fromLatin1(kConfigIcon)), 4, 4, false});
      },
      scene);
}

// The archive page over a default archive in a temporary folder, on a disk
// of 500 GB with 120 free; recording on or off; `more` adds to the settings.
std::unique_ptr<QWidget> ArchivePage(bool recording, const std::function<void(CloudScene&)>& more = {}) {
  auto* scene = new CloudScene;
  // Leaves the default archive as the only one, unless `more` adds others.
  scene->settings.archives.clear();
  // The id is both the key and a field of the record, and the two must agree.
  trovix::ApplicationSettings::Archive& archive = scene->settings.archives[trovix::kDefaultArchiveId];
  archive.id = trovix::kDefaultArchiveId;
  archive.isDefault = true;
  archive.isLocal = true;
  archive.useArchive = recording;
  archive.path = QString::fromStdString(scene->folder.File("archive"));
  archive.sizeLimit = 40;
  // An empty std::function throws when called, hence the test. `more` runs after the last use of
  // the `archive` reference, so it is free to add entries, and before the page is built from these
  // settings.
  if (more) more(*scene);
  return PageWizard(
      6,
      [&](QWizard* wizard) {
        // The disk's figures are fixed, so the picture does not depend on the machine that draws
        // it.
        return new trovix::SetupWizardArchivePage(
            scene->state, wizard,
            {QStringLiteral("<html><head/><body><p>Archive settings</p></body></html>"),
             WizardIcon("storage_28x28px_white.png"), 4, 3, false},
            test_support::FakeDisk::Fixed(500, 120));
      },
      scene);
}

// Next on the archive page with the folder of another archive, "Yard
// cameras", chosen for the default archive: the refusal over the page.
std::unique_ptr<QWidget> ArchiveFolderInUse() {
  // Filled inside the callback, which ArchivePage runs before it returns, so capturing this local
  // by reference is sound.
  QString folder;
  std::unique_ptr<QWidget> window = ArchivePage(true, [&folder](CloudScene& scene) {
    trovix::ApplicationSettings::Archive& yard = scene.settings.archives[utils::EntityId::FromInt(1)];
    yard.id = utils::EntityId::FromInt(1);
    yard.name = QStringLiteral("Yard cameras");
    // The path is kept in `folder` as well, to be typed into the page below.
    yard.path = folder = QString::fromStdString(scene.folder.File("yard"));
    yard.isLocal = true;
    std::filesystem::create_directories(scene.folder.File("yard"));
  });
  auto* wizard = qobject_cast<QWizard*>(window.get());
  // Now the default archive's path field holds exactly the path stored for "Yard cameras", which
  // is the clash that Next has to refuse.
  wizard->findChild<QLineEdit*>(QStringLiteral("pathEdit"))->setText(folder);
  // Moving the unique_ptr does not move the wizard, so the captured pointer still holds. The step
  // that raises the message is passed as a callback, to be run once the helper has the window.
  return screens::WithModalOver(std::move(window), [wizard] { wizard->next(); });
}

// The setup wizard on its choice of flow.
std::unique_ptr<QWidget> ChoicePage() {
  auto window = Wizard();
  auto* wizard = qobject_cast<QWizard*>(window.get());
  wizard->restart();  // on the start page before it is shown
  wizard->next();
  return window;
}

// The real wizard asking "Stop the setup process?", answered as Escape
// answers it (No).
std::unique_ptr<QWidget> CancelQuestion() {
  auto window = Wizard();
  auto* wizard = qobject_cast<QWizard*>(window.get());
  wizard->restart();  // past the start page before it is shown
  wizard->next();
  // reject() is what a dialog runs on Escape, and here it brings up the question. It is passed on
  // as a callback for that reason.
  return screens::WithModalOver(std::move(window), [wizard] { wizard->reject(); });
}

// This page needs no scene, as its constructor takes just the wizard and the header.
std::unique_ptr<QWidget> CheckCamerasPage() {
  return PageWizard(4, [](QWizard* wizard) {
    return new trovix::SetupWizardCheckCamerasPage(
        wizard, {QStringLiteral("<html><head/><body><p>Connect your cameras</p></body></html>"),
                 WizardIcon("usb_28x28px_white.png"), 4, 1, true});
  });
}

// What the camera list page searches: webcams of this machine (one plugged
// in, one configured but unplugged) with their microphones, and the network
// answering on loopback; configured IP cameras and DVR/NVRs when "every".
struct CameraListScene : QObject {
  CameraListScene(bool every, int listenMs) : manager(CMainApp::GetDiscoveryManager()) {
    if (every) {
      // Replaces the machine's own webcams with a single one that has two frame sizes, so the real
      // hardware does not show up in the picture.
      webcam_grabber::testing::SetWebcams({{"USB 2.0 Camera",
                                            "/dev/v4l/by-id/usb-Acme_USB_2.0_Camera-video-index0",
                                            "usb-0000:00:14.0-1",
                                            {{640, 480}, {1280, 720}}}});
      vid_db::audio_input::SetDeviceListForTesting([] {
        return std::vector<vid_db::audio_input::DeviceInfo>{{"USB 2.0 Camera: USB Audio", 100}};
      });
      // Each answer has a different device type and its own loopback host, which keeps the three
      // apart. Scopes are URIs, so a space in a name is written %20.
      responder.SetMatches({Found("dn:NetworkVideoTransmitter", "Parking%20lot", "127.0.0.2"),
                            Found("dn:NetworkVideoRecorder", "Warehouse%20recorder", "127.0.0.3"),
                            Found("tds:Device", "Lobby", "127.0.0.4")});
      // Its device link is not among the webcams set above, and that makes it the unplugged one.
      trovix::ApplicationSettings::WebCamera unplugged;
      unplugged.name = QStringLiteral("Webcam C270");
      unplugged.deviceLink = QStringLiteral("/dev/v4l/by-id/usb-Logi_C270-video-index0");
      unplugged.id = utils::EntityId::FromInt(1);
      settings.webCameras.push_back(unplugged);
      settings.cameraIdGenerator.AddId(unplugged.id);
      trovix::ApplicationSettings::IpCamera gate;
      gate.name = "Front gate";
      gate.id = utils::EntityId::FromInt(2);
      gate.streamHigh.url = "rtsp://192.168.1.20/main";
      settings.ipCameras.push_back(gate);
      settings.cameraIdGenerator.AddId(gate.id);
      trovix::ApplicationSettings::Dvr hall;
      hall.name = QStringLiteral("Hall NVR");
      // Id 1 is also the unplugged webcam's. DVRs have a generator of their own, while webcams and
      // IP cameras share one and therefore use 1 and 2.
      hall.id = utils::EntityId::FromInt(1);
      hall.ip = QStringLiteral("192.168.1.30");
      settings.dvrs.push_back(hall);
      settings.dvrIdGenerator.AddId(hall.id);
    } else {
      // The empty lists are set on purpose: without them the machine's real webcams and
      // microphones could appear in a search meant to find nothing.
      webcam_grabber::testing::SetWebcams({});
      vid_db::audio_input::SetDeviceListForTesting([] { return std::vector<vid_db::audio_input::DeviceInfo>(); });
      responder.SetMatches({});
    }
    // Sends the probes to the responder on loopback instead of the real network, and sets how long
    // a search listens for answers.
    manager->SetProbeSettings(responder.LoopbackProbe(listenMs));
  }
  // The webcam and microphone lists were replaced through free functions, so they would outlast
  // this object if they were not put back here.
  ~CameraListScene() override {
    vid_db::audio_input::SetDeviceListForTesting({});
    webcam_grabber::testing::Reset();
  }

  static test_support::FakeWsDiscoveryResponder::Match Found(const std::string& types, const std::string& name,
                                                             const std::string& host) {
    test_support::FakeWsDiscoveryResponder::Match match;
    match.types = types;
    match.scopes = "onvif://www.onvif.org/type/video_encoder";
    // For "Lobby" the scopes become two entries parted by a space, the second ending in
    // /name/Lobby. An empty name leaves the first entry alone.
    if (!name.empty()) match.scopes += " onvif://www.onvif.org/name/" + name;
    match.xaddrs = "http://" + host + "/onvif/device_service";  // only text: nothing is sent there
    return match;
  }

  trovix::SetupWizardState state;
  trovix::ApplicationSettings& settings = state.Settings();
  test_support::FakeWsDiscoveryResponder responder;
  // Declared last and so released first, while the responder still exists.
  std::shared_ptr<discovery::DiscoveryManager> manager;
};

// The camera list page while it searches ("searching"), after a search that
// found a device of every kind ("found") or nothing ("not_found").
std::unique_ptr<QWidget> CameraListPage(const std::string& state) {
  // "searching" listens for 10000 ms so that the search is still running when the window is
  // returned; the others listen for 300 ms to finish quickly. Only "found" sets up devices.
  auto* scene = new CameraListScene(state == "found", state == "searching" ? 10000 : 300);
  trovix::SetupWizardCameraListPage* page = nullptr;
  auto window = PageWizard(
      5,
      [&](QWizard* wizard) {
        page = new trovix::SetupWizardCameraListPage(scene->state, wizard,
                                                     {QStringLiteral("<html><head/><body><p>Cameras</p></body></html>"),
                                                      WizardIcon("cameras_28x28px_white.png"), 4, 2, false});
        return page;
      },
      scene);
  // "searching" returns at once. The other two wait until the page is complete, for at most 10
  // seconds, and return the window even if that time runs out.
  if (state != "searching") static_cast<void>(QTest::qWaitFor([page] { return page->isComplete(); }, 10000));
  return window;
}

// The new configuration's finish page for an account's e-mail.
std::unique_ptr<QWidget> FinishPage() {
  // Page 7 ends the new-configuration flow, whose other pages are shown above at ids 2 to 6.
  auto* scene = new CloudScene;
  scene->settings.account.email = QStringLiteral("owner@example.org");
  scene->settings.startWithWindows = true;
  scene->settings.openKorvanePage = true;
  return PageWizard(
      7,
      [&](QWizard* wizard) {
        return new trovix::SetupWizardFinishPage(
            scene->state, wizard,
            {QStringLiteral("<html><head/><body><p>Installation completed</p></body></html>"),
             WizardIcon("done_28x28px_white.png"), 4, 4, false});
      },
      scene);
}

// Pairs each scene's name with its builder, which takes no arguments. Functions with parameters
// are wrapped in lambdas that fix the values; ConfigStartPage and ArchivePage need this despite
// their defaults, since default arguments are not part of a function's type.
const screens::Scene kScenes[] = {
    {"setup_wizard", Wizard},
    {"wizard_choice", ChoicePage},
    {"wizard_cancel", CancelQuestion},
    {"wizard_check_cameras", CheckCamerasPage},
    {"wizard_camera_list_searching", [] { return CameraListPage("searching"); }},
    {"wizard_camera_list_found", [] { return CameraListPage("found"); }},
    {"wizard_camera_list_not_found", [] { return CameraListPage("not_found"); }},
    {"wizard_finish", FinishPage},
    {"wizard_header_four_steps", FourStepHeaders},
    {"wizard_header_three_steps", ThreeStepHeaders},
    {"wizard_server_link", ServerLinkPage},
    {"wizard_new_account", [] { return NewAccountPage(3); }},
    {"wizard_copy_new_account", [] { return NewAccountPage(14); }},
    {"wizard_copy_target", CopyTargetPage},
    {"wizard_archive", [] { return ArchivePage(true); }},
    {"wizard_archive_off", [] { return ArchivePage(false); }},
    {"wizard_archive_folder_in_use", ArchiveFolderInUse},
    {"wizard_config_list", [] { return ConfigListPage<trovix::SetupWizardConfigListPage>(9, false); }},
    {"wizard_config_list_empty", [] { return ConfigListPage<trovix::SetupWizardConfigListPage>(9, true); }},
    {"wizard_copy_config_list", [] { return ConfigListPage<trovix::SetupWizardCopyConfigListPage>(12, false); }},
    {"wizard_copy_config_list_empty", [] { return ConfigListPage<trovix::SetupWizardCopyConfigListPage>(12, true); }},
    {"wizard_config_finish", [] { return ConfigFinishPage(10); }},
    {"wizard_copy_finish", [] { return ConfigFinishPage(15); }},
    {"wizard_config_start_entered", [] { return ConfigStartPage("entered"); }},
    {"wizard_copy_config_start", [] { return ConfigStartPage("entered", true); }},
    {"wizard_config_start_signing_in", [] { return ConfigStartPage("signing_in"); }},
    {"wizard_config_start_listing", [] { return ConfigStartPage("listing"); }},
    {"wizard_config_start_network_error", [] { return ConfigStartPage("network_error"); }},
    {"wizard_config_start_wrong_password", [] { return ConfigStartPage("wrong_password"); }},
    {"wizard_config_start_list_failed", [] { return ConfigStartPage("list_failed"); }},
};

}  // namespace
