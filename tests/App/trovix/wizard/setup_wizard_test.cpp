// The whole setup wizard offscreen: the frame and its sixteen pages, the
// three flows end to end on the fake cloud (the device search on the
// loopback WS-Discovery responder, the service scripts faked), the e-mail
// mirroring between the account pages, the question before cancelling,
// whether the server is to be started, and the result handed out.
#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QStandardItemModel>
#include <QTableView>
#include <QThreadPool>
#include <QtTest>

#include <json/writer.h>

#include <memory>

#include "common/AppPaths.h"
#include "env_guard.h"
#include "fake_cloud_server.h"
#include "fake_onvif_device.h"
#include "fake_service_scripts.h"
#include "modal_answerer.h"
#include "platform/viddb/audio_input.h"
#include "platform/vscore/media/main_app.h"
#include "platform/vscore/media/simulated/webcam_grabber.h"
#include "qtest_main.h"
#include "recording_translator.h"
#include "test_paths.h"
#include "url_catcher.h"
#include "wizard/WizardDeviceList.h"
#include "wizard/widgets/SetupWizard.h"
#include "wizard/widgets/SetupWizardCameraListPage.h"
#include "wizard/widgets/SetupWizardConfigStartPage.h"

using test_support::FakeCloudServer;
using test_support::ModalAnswer;
using trovix::SetupWizard;

namespace {

// Upper bound for the waits on asynchronous steps. QTest::qWaitFor returns as soon as its
// condition holds, so only a failing run takes the full time.
constexpr int kWaitMs = 10000;

utils::EntityId Id(int n) { return utils::EntityId::FromInt(n); }

// The cloud's answer to a successful link. Tests pick the uin themselves and expect the same
// number in the settings handed out. The cast names jsoncpp's own 64-bit type, so the right Value
// constructor is chosen even where std::int64_t is a different type.
Json::Value Linked(std::int64_t uin) {
  Json::Value answer;
  answer["uin"] = Json::Int64(uin);
  answer["password"] = "from-cloud";
  return answer;
}

Json::Value Registered() {
  Json::Value answer;
  answer["id"] = 99;
  return answer;
}

// The session id must agree with the DELETE path "public/sessions/s-1" that WizardWorld scripts.
Json::Value Session() {
  Json::Value answer;
  answer["session_id"] = "s-1";
  return answer;
}

// One stored configuration of a server on the same cloud: a camera "Porch"
// and an archive in `archive` whose limit any disk holds.
Json::Value StoredConfigurations(const std::string& cloudUrl, const std::string& archive) {
  Json::Value content;
  content["gui"]["desktop"]["startWithWindows"] = true;
  content["network"]["korvaneApiUrl"] = cloudUrl;
  // Differs from the target address of the copy flow, so that test can tell that the account was
  // replaced and not copied along.
  content["account"]["email"] = "source@example.org";
  content["cameras"][0]["id"] = 1;
  content["cameras"][0]["name"] = "Porch";
  content["cameras"][0]["url"] = "rtsp://10.0.0.9/main";
  content["archive"]["path"] = archive;
  content["archive"]["sizeLimit"] = 0;
  Json::Value item;
  item["server"]["id"] = "id-home";
  item["server"]["name"] = "Home";
  item["server"]["uin"] = 7;
  item["server"]["connected"] = false;
  item["format"] = "json";
  // The configuration travels as JSON text inside a string field, not as a nested object, so it is
  // serialised on its own before it goes into the item.
  item["content"] = Json::FastWriter().write(content);
  item["last_modified"] = 1700000000;
  Json::Value response;
  response["items"].append(item);
  return response;
}

// Turns each request into "METHOD path" in order of arrival, so that one comparison with a literal
// list checks the calls, their order and that there were no others. Request bodies are left out.
std::vector<std::string> Paths(const std::vector<test_support::CloudRequest>& requests) {
  std::vector<std::string> paths;
  for (const auto& request : requests) paths.push_back(request.method + " " + request.path);
  return paths;
}

// Searches below one page only, because names such as "emailEdit" occur on several pages.
// findChild gives null when the name or the widget type does not match, so both must agree with
// the page.
template <class Widget>
Widget* On(QWizard& wizard, int id, const char* name) {
  return wizard.page(id)->findChild<Widget*>(QString::fromLatin1(name));
}

// The labels of a page's header that show a picture, in order: the icon
// first, then the step row.
QList<QLabel*> HeaderPictures(QWizardPage* page) {
  QList<QLabel*> pictures;
  auto* header = page->findChild<QWidget*>(QStringLiteral("headerWidget"));
  for (QLabel* label : header->findChildren<QLabel*>()) {
    // A label playing a movie has no pixmap of its own, so animated step pictures have to be
    // recognised by their movie.
    if (!label->pixmap(Qt::ReturnByValue).isNull() || label->movie() != nullptr) pictures << label;
  }
  return pictures;
}

// The title label is recognised by its 18px style, not by an object name. If no label has it, the
// empty result makes the caller's comparison fail.
QString HeaderTitle(QWizardPage* page) {
  auto* header = page->findChild<QWidget*>(QStringLiteral("headerWidget"));
  for (QLabel* label : header->findChildren<QLabel*>()) {
    if (label->styleSheet().contains(QStringLiteral("font-size: 18px"))) return label->text();
  }
  return QString();
}

// Brings the picture to a fixed pixel format. QImage equality also compares formats, so the caller
// converts the label's picture in the same way.
QImage IconImage(const QString& name) {
  return QPixmap(QStringLiteral(":/trovix/wizard/app_resources/wizard/") + name)
      .toImage()
      .convertToFormat(QImage::Format_ARGB32);
}

}  // namespace

// What one wizard run stands on: a temporary HOME, the fake cloud, fake
// service scripts and the settings pointing at the cloud.
struct WizardWorld {
  // The members are initialised before this body runs, so HOME already names the temporary
  // directory when the data directory is created. "public/roster" is not scripted here: each test
  // that links an account sets its own answer, because that answer decides whether the sign-up
  // page appears.
  WizardWorld() {
    QDir().mkpath(trovix::GetDataDir());
    archive = QString::fromStdString(home.File("stored-archive"));
    // The archive path named in the stored configuration is a real directory under the temporary
    // home.
    QDir().mkpath(archive);
    settings.korvaneApiUrl = QString::fromStdString(cloud.BaseUrl());
    settings.account.uid = QStringLiteral("{this-server}");
    scripts.Plan("install_services.sh", "check", 0);  // starts with the system already
    cloud.On("GET", "users/me/servers/all/configuration",
             FakeCloudServer::Success(StoredConfigurations(cloud.BaseUrl(), archive.toStdString())));
    cloud.On("POST", "public/sessions", FakeCloudServer::Success(Session()));
    cloud.On("DELETE", "public/sessions/s-1", FakeCloudServer::Success(Json::objectValue));
    cloud.On("POST", "public/registration", FakeCloudServer::Success(Registered()));
  }

  // Tests fill in `settings` before calling this, since the wizard is built from them. It is shown
  // and not executed modally, so control returns at once and the test drives the pages itself.
  SetupWizard& Make() {
    wizard = std::make_unique<SetupWizard>(settings, document);
    wizard->show();
    return *wizard;
  }

  // From page 1, the new configuration's link page, then the search.
  void NewFlowToCameraList(const char* email) {
    SetupWizard& w = *wizard;
    // QCOMPARE leaves by a plain return by default: a failure here marks the test as failed but
    // ends only this helper, and the calling test goes on.
    QCOMPARE(w.currentId(), 1);
    On<QRadioButton>(w, 1, "rb_new")->click();
    w.next();
    QCOMPARE(w.currentId(), 2);
    On<QLineEdit>(w, 2, "emailEdit")->setText(QString::fromLatin1(email));
    On<QComboBox>(w, 2, "serverNameEdit")->setEditText(QStringLiteral("Garage"));
    // Where this leads depends on the scripted roster answer: a failure goes to the sign-up page
    // 3, a success straight to page 4. The helper therefore leaves that check to its caller.
    w.next();
  }
  // From page 4 to the end of the new flow: the search, no archive, Finish.
  void NewFlowFromSearchIntroduction() {
    SetupWizard& w = *wizard;
    QCOMPARE(w.currentId(), 4);
    w.next();
    QCOMPARE(w.currentId(), 5);
    // The device search needs the event loop, which qWaitFor keeps running. The page counts as
    // complete once it lets the user go on.
    QVERIFY(QTest::qWaitFor([&w] { return w.page(5)->isComplete(); }, kWaitMs));
    w.next();
    QCOMPARE(w.currentId(), 6);
    On<QGroupBox>(w, 6, "archiveGB")->setChecked(false);
    w.next();
    QCOMPARE(w.currentId(), 7);
    // Cleared so that finishing opens no web page; the new flow test then checks both the setting
    // and the caught URLs.
    On<QCheckBox>(w, 7, "openKorvaneChB")->setChecked(false);
    QVERIFY(w.button(QWizard::FinishButton)->isVisible());
    w.button(QWizard::FinishButton)->click();
  }
  // Signs in on page 8 or 11 and waits for the list page after it.
  void SignIn(int id) {
    // The wizard must already be on page `id`. The list page is always the next id: 8 leads to 9,
    // 11 leads to 12.
    SetupWizard& w = *wizard;
    On<QLineEdit>(w, id, "emailEdit")->setText(QStringLiteral("source@example.org"));
    On<QLineEdit>(w, id, "passwordEdit")->setText(QStringLiteral("s3cret"));
    w.next();
    // The page changes only after the cloud has been asked, so the id is awaited instead of being
    // compared right after next().
    QVERIFY(QTest::qWaitFor([&w, id] { return w.currentId() == id + 1; }, kWaitMs));
    auto* list = On<QTableView>(w, id + 1, "configsList");
    // The one stored configuration is row 0, and ticking it selects it. Moving on from the list is
    // left to the caller.
    qobject_cast<QStandardItemModel*>(list->model())->item(0, 0)->setCheckState(Qt::Checked);
  }

  // The order of the members matters. `home` comes before the guard that takes its path, and
  // `wizard` comes last so that it is destroyed first, while the cloud, settings and document it
  // was given still exist. The directory itself goes last, after HOME has been put back.
  test_support::TempDir home;
  test_support::EnvGuard homeGuard{"HOME", home.Path()};
  FakeCloudServer cloud;
  test_support::ScopedCloudRequestTimeout limit{5000};
  test_support::FakeServiceScripts scripts;
  test_support::ModalAnswerer answerer;
  QString archive;
  trovix::ApplicationSettings settings;
  Json::Value document;
  std::unique_ptr<SetupWizard> wizard;
};

// The discovery responder, the discovery manager and the URL catcher are shared by all tests,
// while each test builds its own WizardWorld. Qt Test runs the slots in the order of declaration
// and calls a slot named with "_data" to get the rows for the test of that name.
class SetupWizardTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    // Has to exist before the probe settings are taken from it. Pointing the manager at the
    // loopback responder keeps the search off the real network.
    responder_ = std::make_unique<test_support::FakeWsDiscoveryResponder>();
    // Held for the whole run: the program's one discovery lives while held.
    manager_ = CMainApp::GetDiscoveryManager();
    manager_->SetProbeSettings(responder_->LoopbackProbe(100));
    // Catches https addresses only, so that no browser starts during the run. Qt calls the
    // handler's slot by this name, so renaming it in the catcher would go unnoticed by the
    // compiler.
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &urls_, "Open");
  }
  void cleanupTestCase() { QDesktopServices::unsetUrlHandler(QStringLiteral("https")); }
  // Runs before each test and each data row. Empty webcam and audio lists keep the hardware of the
  // test machine out of the camera search, and clearing the URLs keeps one test's pages from
  // counting in the next.
  void init() {
    webcam_grabber::testing::SetWebcams({});
    vid_db::audio_input::SetDeviceListForTesting([] { return std::vector<vid_db::audio_input::DeviceInfo>(); });
    urls_.opened.clear();
  }
  void cleanup() {
    // Pool jobs the test left behind must end before the fakes are taken away, or they could still
    // ask for devices afterwards.
    QThreadPool::globalInstance()->waitForDone();
    webcam_grabber::testing::Reset();
    vid_db::audio_input::SetDeviceListForTesting({});
  }

  void TheFrame();
  void ThePagesAndTheirHeaders_data();
  void ThePagesAndTheirHeaders();
  void TheNewFlowThroughSignUp();
  void TheRestoreFlow();
  void TheCopyFlowThroughSignUp();
  void ANewFlowAfterARestoreLeftWithBackIsMerged();
  void EmailsMirrorWithinEachFlow();
  void CancellingAsks_data();
  void CancellingAsks();
  void TheSnapshotsHoldTheChannelCamerasInTheirDvrs();
  void ACancelledRunHandsBackTheAccountItLinked_data();
  void ACancelledRunHandsBackTheAccountItLinked();
  void TextsAreAskedInTheirContexts();

 private:
  // Declared before the manager, so that the manager reference is released first and the responder
  // outlives it.
  std::unique_ptr<test_support::FakeWsDiscoveryResponder> responder_;
  std::shared_ptr<discovery::DiscoveryManager> manager_;
  test_support::UrlCatcher urls_;
};

void SetupWizardTest::TheFrame() {
  WizardWorld world;
  SetupWizard& w = world.Make();
  QCOMPARE(w.objectName(), QStringLiteral("SetupWizard"));
  QCOMPARE(w.windowTitle(), QStringLiteral("Korvane Server setup wizard"));
  // Equal minimum and maximum sizes make the window fixed.
  QCOMPARE(w.minimumSize(), QSize(625, 480));
  QCOMPARE(w.maximumSize(), QSize(625, 480));
  QCOMPARE(w.wizardStyle(), QWizard::ModernStyle);
  // Compares the whole set of options, so any additional option fails as well.
  QCOMPARE(w.options(), QWizard::WizardOptions(QWizard::NoBackButtonOnStartPage));
  QVERIFY(!(w.windowFlags() & Qt::WindowContextHelpButtonHint));
  QVERIFY(!w.windowIcon().isNull());
  QCOMPARE(w.pageIds(), QList<int>({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}));
  QCOMPARE(w.currentId(), 0);
  QVERIFY(!w.button(QWizard::BackButton)->isVisible());
  // The answer is already true before any choice is made; of the flows tested here, only a
  // finished copy turns it to false.
  QVERIFY(w.NeedStartServer());
  w.next();
  QCOMPARE(w.currentId(), 1);
  QVERIFY(w.button(QWizard::BackButton)->isVisible());
}

void SetupWizardTest::ThePagesAndTheirHeaders_data() {
  QTest::addColumn<int>("id");
  QTest::addColumn<QString>("className");
  QTest::addColumn<QString>("title");  // "" for the welcome page, which has no header
  QTest::addColumn<QString>("icon");
  QTest::addColumn<int>("steps");  // pictures in the step row
  QTest::addColumn<bool>("animated");
  QTest::addColumn<int>("nextId");
  // The rows stand in the order of the page ids, because the loop below counts the id up from 0. A
  // page inserted in the middle has to be inserted here at the same place. `next` is the answer of
  // an untouched wizard: page 2 reports 4, although a run with an unknown e-mail goes to 3 first.
  const struct {
    const char* className;
    const char* title;
    const char* icon;
    int steps;
    bool animated;
    int next;
  } rows[] = {
      {"SetupWizardWelcomePage", "", "", 0, false, 1},
      {"SetupWizardMasterPage", "Choose setup option", "", 0, false, 2},
      {"SetupWizardPersonalizeServerPage", "Your Korvane account", "cloud_28x28px_white.png", 7, false, 4},
      {"SetupWizardCreateNewAccountPage", "Sign up for Korvane", "new_user_28x28px_white.png", 7, true, 4},
      {"SetupWizardCheckCamerasPage", "Connect your cameras", "usb_28x28px_white.png", 7, true, 5},
      {"SetupWizardCameraListPage", "Cameras", "cameras_28x28px_white.png", 7, false, 6},
      {"SetupWizardArchivePage", "Archive settings", "storage_28x28px_white.png", 7, false, 7},
      {"SetupWizardFinishPage", "Installation completed", "done_28x28px_white.png", 7, false, -1},
      {"SetupWizardConfigStartPage", "Your Korvane account", "config_28x28px_white.png", 5, false, 9},
      {"SetupWizardConfigListPage", "Available configurations", "config_28x28px_white.png", 5, false, 10},
      {"SetupWizardConfigFinishPage", "Configuration restored", "config_28x28px_white.png", 5, false, -1},
      {"SetupWizardConfigStartPage", "Copy from?", "config_28x28px_white.png", 7, false, 12},
      {"SetupWizardCopyConfigListPage", "Available configurations", "config_28x28px_white.png", 7, false, 13},
      {"SetupWizardCopyConfigToServerPage", "Your Korvane account", "config_28x28px_white.png", 7, false, 15},
      {"SetupWizardCreateNewAccountPage", "Sign up for Korvane", "new_user_28x28px_white.png", 7, true, 15},
      {"SetupWizardCopyConfigFinishPage", "Configuration copied", "config_28x28px_white.png", 7, false, -1},
  };
  int id = 0;
  for (const auto& row : rows) {
    // The id in the row name keeps rows apart whose class serves two pages, such as
    // SetupWizardConfigStartPage on 8 and 11.
    QTest::addRow("%d %s", id, row.className)
        << id << QString::fromLatin1(row.className) << QString::fromLatin1(row.title) << QString::fromLatin1(row.icon)
        << row.steps << row.animated << row.next;
    ++id;
  }
}

void SetupWizardTest::ThePagesAndTheirHeaders() {
  QFETCH(int, id);
  QFETCH(QString, className);
  QFETCH(QString, title);
  QFETCH(QString, icon);
  QFETCH(int, steps);
  QFETCH(bool, animated);
  QFETCH(int, nextId);
  WizardWorld world;
  SetupWizard& w = world.Make();
  QWizardPage* page = w.page(id);
  // The meta-object reports the class name with its namespace, which the table leaves out.
  QCOMPARE(QString::fromLatin1(page->metaObject()->className()), QStringLiteral("trovix::") + className);
  QCOMPARE(page->parentWidget() != nullptr, true);
  QCOMPARE(page->nextId(), nextId);
  QCOMPARE(page->isFinalPage(), nextId == -1);
  // Must come before the header helpers, which use the header widget without testing for null.
  if (title.isEmpty()) return;
  QCOMPARE(HeaderTitle(page), QStringLiteral("<html><head/><body><p>") + title + QStringLiteral("</p></body></html>"));
  const QList<QLabel*> pictures = HeaderPictures(page);
  const int iconCount = icon.isEmpty() ? 0 : 1;
  // For page 3 this is 1 icon plus 7 steps, so 8 pictures; the setup option page has a title but
  // neither, so 0.
  QCOMPARE(pictures.size(), iconCount + steps);
  if (iconCount != 0) {
    QCOMPARE(pictures[0]->pixmap(Qt::ReturnByValue).toImage().convertToFormat(QImage::Format_ARGB32), IconImage(icon));
  }
  bool hasMovie = false;
  // One moving picture is enough: the table tells whether the step row is animated, not which step
  // is.
  for (QLabel* label : pictures) hasMovie = hasMovie || label->movie() != nullptr;
  QCOMPARE(hasMovie, animated);
}

void SetupWizardTest::TheNewFlowThroughSignUp() {
  // No device answers the probe, so the search ends with nothing found.
  responder_->SetMatches({});
  WizardWorld world;
  // The cloud knows no account for the e-mail until it is created.
  world.cloud.OnSequence("POST", "public/roster",
                         {FakeCloudServer::Failure(10004), FakeCloudServer::Success(Linked(500))});
  // Queued ahead, because the box opens inside next(), which does not return until it has been
  // answered.
  world.answerer.Enqueue(ModalAnswer::ByStandardButton(QMessageBox::Yes));  // "Important:" before signing up
  SetupWizard& w = world.Make();
  w.next();
  world.NewFlowToCameraList("new@example.org");
  QCOMPARE(w.currentId(), 3);
  // The e-mail typed on the link page is there.
  QCOMPARE(On<QLineEdit>(w, 3, "emailEdit")->text(), QStringLiteral("new@example.org"));
  On<QLineEdit>(w, 3, "passwordEdit")->setText(QStringLiteral("pw"));
  On<QLineEdit>(w, 3, "retypePasswordEdit")->setText(QStringLiteral("pw"));
  On<QCheckBox>(w, 3, "agreeCBox")->setChecked(true);
  w.next();
  QCOMPARE(w.currentId(), 4);
  world.NewFlowFromSearchIntroduction();
  QCOMPARE(w.result(), int(QDialog::Accepted));
  // The first roster call fails and leads to the sign-up page; that page registers the account and
  // then links again, which gives the uin 500. A changed order or an additional request fails
  // here.
  QCOMPARE(Paths(world.cloud.Requests()),
           (std::vector<std::string>{"POST public/roster", "POST public/registration", "POST public/roster"}));

  QVERIFY(w.NeedStartServer());
  trovix::ApplicationSettings out;
  w.GetSettings(out);
  QCOMPARE(out.account.uin, std::int64_t{500});
  QCOMPARE(out.account.email, QStringLiteral("new@example.org"));
  QCOMPARE(out.account.serverName, QStringLiteral("Garage"));
  QVERIFY(!out.openKorvanePage);
  // Follows from the faked "check" of the service script, which WizardWorld lets succeed.
  QVERIFY(out.startWithWindows);
  // The link is written into the document the wizard was given, not only into the settings handed
  // out.
  QCOMPARE(world.document["account"]["uin"].asInt64(), Json::Int64(500));
  QVERIFY(urls_.opened.isEmpty());
}

void SetupWizardTest::TheRestoreFlow() {
  WizardWorld world;
  world.settings.account.email = QStringLiteral("source@example.org");
  // The stored configuration names no language, so the value at the end can only come from the
  // settings the wizard started with.
  world.settings.language = QStringLiteral("fr");
  SetupWizard& w = world.Make();
  w.next();
  On<QRadioButton>(w, 1, "rb_restore")->click();
  w.next();
  QCOMPARE(w.currentId(), 8);
  // The e-mail is known: the cursor waits in the password.
  QCOMPARE(w.focusWidget(), On<QLineEdit>(w, 8, "passwordEdit"));
  world.SignIn(8);
  w.next();
  QCOMPARE(w.currentId(), 10);
  QVERIFY(w.button(QWizard::FinishButton)->isVisible());
  w.button(QWizard::FinishButton)->click();
  QCOMPARE(w.result(), int(QDialog::Accepted));

  QVERIFY(w.NeedStartServer());
  trovix::ApplicationSettings out;
  w.GetSettings(out);
  QCOMPARE(out.ipCameras.size(), 1u);
  QCOMPARE(out.ipCameras[0].name, std::string("Porch"));
  QCOMPARE(out.ipCameras[0].id, Id(1));  // taken as it is: no new id
  // The name comes from the server entry of the chosen configuration, since this flow has no field
  // for typing one.
  QCOMPARE(out.account.serverName, QStringLiteral("Home"));
  QCOMPARE(out.language, QStringLiteral("fr"));  // this machine's
}

// Two accounts take part: the source signs in on page 11 through a session, and the target is
// linked through the roster after page 13. The result must hold the source's camera together with
// the target's e-mail and uin.
void SetupWizardTest::TheCopyFlowThroughSignUp() {
  WizardWorld world;
  world.cloud.OnSequence("POST", "public/roster",
                         {FakeCloudServer::Failure(10004), FakeCloudServer::Success(Linked(600))});
  world.answerer.Enqueue(ModalAnswer::ByStandardButton(QMessageBox::Yes));  // "Important:" before signing up
  SetupWizard& w = world.Make();
  w.next();
  On<QRadioButton>(w, 1, "rb_copy")->click();
  w.next();
  QCOMPARE(w.currentId(), 11);
  // No e-mail yet: the cursor waits in the e-mail.
  QCOMPARE(w.focusWidget(), On<QLineEdit>(w, 11, "emailEdit"));
  world.SignIn(11);
  w.next();
  QCOMPARE(w.currentId(), 13);
  On<QLineEdit>(w, 13, "emailEdit")->setText(QStringLiteral("target@example.org"));
  On<QComboBox>(w, 13, "serverNameEdit")->setEditText(QStringLiteral("Shop"));
  w.next();
  QCOMPARE(w.currentId(), 14);
  QCOMPARE(On<QLineEdit>(w, 14, "emailEdit")->text(), QStringLiteral("target@example.org"));
  On<QLineEdit>(w, 14, "passwordEdit")->setText(QStringLiteral("pw"));
  On<QLineEdit>(w, 14, "retypePasswordEdit")->setText(QStringLiteral("pw"));
  On<QCheckBox>(w, 14, "agreeCBox")->setChecked(true);
  w.next();
  QCOMPARE(w.currentId(), 15);
  QVERIFY(w.button(QWizard::FinishButton)->isVisible());
  w.button(QWizard::FinishButton)->click();
  QCOMPARE(w.result(), int(QDialog::Accepted));

  // The copied configuration has its own server running already.
  QVERIFY(!w.NeedStartServer());
  trovix::ApplicationSettings out;
  w.GetSettings(out);
  QCOMPARE(out.ipCameras.size(), 1u);
  QCOMPARE(out.ipCameras[0].name, std::string("Porch"));
  QCOMPARE(out.account.email, QStringLiteral("target@example.org"));
  QCOMPARE(out.account.uin, std::int64_t{600});
}

// A restore whose list page the user leaves with Back for the new flow: the
// restored flag no longer decides, so the DVR's channel camera comes back
// into the camera list instead of being lost.
void SetupWizardTest::ANewFlowAfterARestoreLeftWithBackIsMerged() {
  WizardWorld world;
  // The account is known from the first call, so the new flow skips the sign-up page and goes from
  // 2 to 4.
  world.cloud.On("POST", "public/roster", FakeCloudServer::Success(Linked(500)));
  trovix::ApplicationSettings::IpCamera channel;
  channel.name = "Hall 1";
  channel.id = Id(3);
  world.settings.ipCameras = {channel};
  trovix::ApplicationSettings::Dvr hall;
  hall.name = QStringLiteral("Hall");
  hall.id = Id(0);
  hall.ip = QStringLiteral("10.0.0.7");
  // Only the DVR's stream map ties the camera to it: camera 3 is stream "1". The camera's own
  // dvrId is not set here, yet the result must carry it.
  hall.streams = {{Id(3), QStringLiteral("1")}};
  world.settings.dvrs = {hall};
  // The ids used above are entered in the generators, as they were filled in by hand and not drawn
  // from them.
  world.settings.cameraIdGenerator.AddId(Id(3));
  world.settings.dvrIdGenerator.AddId(Id(0));
  SetupWizard& w = world.Make();
  w.next();
  On<QRadioButton>(w, 1, "rb_restore")->click();
  w.next();
  world.SignIn(8);
  w.next();
  QCOMPARE(w.currentId(), 10);
  // Three steps back, from 10 over 9 and 8 to the choice on page 1.
  w.back();
  w.back();
  w.back();
  QCOMPARE(w.currentId(), 1);
  world.NewFlowToCameraList("owner@example.org");
  QCOMPARE(w.currentId(), 4);
  world.NewFlowFromSearchIntroduction();
  QCOMPARE(w.result(), int(QDialog::Accepted));

  trovix::ApplicationSettings out;
  w.GetSettings(out);
  // A single camera also shows that "Porch" from the abandoned restore did not stay.
  QCOMPARE(out.ipCameras.size(), 1u);
  QCOMPARE(out.ipCameras[0].name, std::string("Hall 1"));
  QCOMPARE(out.ipCameras[0].dvrId, Id(0));
  QCOMPARE(out.dvrs.size(), 1u);
  QCOMPARE(out.dvrs[0].streams, (std::map<utils::EntityId, QString>{{Id(3), QStringLiteral("1")}}));
  // The camera has moved out of the DVR into the list and must not remain in both.
  QVERIFY(out.dvrs[0].channelCameras.empty());
}

void SetupWizardTest::EmailsMirrorWithinEachFlow() {
  WizardWorld world;
  SetupWizard& w = world.Make();
  // The pages exist as soon as the wizard is built, so the fields can be tested without visiting
  // them.
  auto* link = On<QLineEdit>(w, 2, "emailEdit");
  auto* signUp = On<QLineEdit>(w, 3, "emailEdit");
  auto* copyLink = On<QLineEdit>(w, 13, "emailEdit");
  auto* copySignUp = On<QLineEdit>(w, 14, "emailEdit");
  QTest::keyClicks(link, QStringLiteral("a@x.org"));
  QCOMPARE(signUp->text(), QStringLiteral("a@x.org"));
  // The mirroring works in both directions, and for text set by code as well as for typed text.
  signUp->setText(QStringLiteral("b@x.org"));
  QCOMPARE(link->text(), QStringLiteral("b@x.org"));
  QVERIFY(copyLink->text().isEmpty());
  QVERIFY(copySignUp->text().isEmpty());

  copySignUp->setText(QStringLiteral("c@x.org"));
  QCOMPARE(copyLink->text(), QStringLiteral("c@x.org"));
  copyLink->setText(QStringLiteral("d@x.org"));
  QCOMPARE(copySignUp->text(), QStringLiteral("d@x.org"));
  // Changes in the copy flow must leave the pair of the new flow alone.
  QCOMPARE(link->text(), QStringLiteral("b@x.org"));
  QCOMPARE(signUp->text(), QStringLiteral("b@x.org"));
}

void SetupWizardTest::CancellingAsks_data() {
  QTest::addColumn<QString>("how");
  QTest::newRow("Cancel") << "cancel";
  QTest::newRow("Escape") << "escape";
  QTest::newRow("close") << "close";
}

void SetupWizardTest::CancellingAsks() {
  QFETCH(QString, how);
  WizardWorld world;
  SetupWizard& w = world.Make();
  w.next();
  On<QRadioButton>(w, 1, "rb_copy")->click();
  // Three ways of leaving that must all end in the same question. The lambda is used twice, first
  // answered with No and then with Yes.
  const auto cancel = [&] {
    if (how == QLatin1String("cancel")) {
      w.button(QWizard::CancelButton)->click();
    } else if (how == QLatin1String("escape")) {
      QTest::keyClick(&w, Qt::Key_Escape);
    } else {
      w.close();
    }
  };
  // Set up before the first attempt, so it counts over both: 0 after No, 1 after Yes.
  QSignalSpy rejected(&w, &QDialog::rejected);
  world.answerer.Enqueue(ModalAnswer::ByStandardButton(QMessageBox::No));
  cancel();
  // Exactly one question, so a single attempt does not ask twice.
  QCOMPARE(world.answerer.Seen().size(), 1u);
  // Refers into the answerer's list, so it is read only before the second question is added.
  const test_support::ObservedDialog& question = world.answerer.Seen()[0];
  QCOMPARE(question.title, QStringLiteral("Korvane Server"));
  QCOMPARE(question.text, QStringLiteral("Stop the setup process?"));
  QCOMPARE(question.icon, QMessageBox::Information);
  QCOMPARE(question.buttonTexts, QStringList({QStringLiteral("Yes"), QStringLiteral("No")}));
  QCOMPARE(question.defaultButtonText, QStringLiteral("No"));
  // No: the page as it was.
  QVERIFY(w.isVisible());
  QCOMPARE(w.currentId(), 1);
  QVERIFY(On<QRadioButton>(w, 1, "rb_copy")->isChecked());
  QCOMPARE(rejected.size(), 0);

  world.answerer.Enqueue(ModalAnswer::ByStandardButton(QMessageBox::Yes));
  cancel();
  QCOMPARE(rejected.size(), 1);
  QVERIFY(!w.isVisible());
  QCOMPARE(w.result(), int(QDialog::Rejected));
  // The wizard itself still says yes after a cancel; RunSetupWizard is what reports false for a
  // cancelled run.
  QVERIFY(w.NeedStartServer());
}

// Built over settings in which a DVR names a camera: the camera travels
// inside the DVR, and a camera that claims a DVR no DVR names is dropped.
void SetupWizardTest::TheSnapshotsHoldTheChannelCamerasInTheirDvrs() {
  WizardWorld world;
  trovix::ApplicationSettings::IpCamera gate;
  gate.name = "Gate";
  gate.id = Id(1);
  trovix::ApplicationSettings::IpCamera channel = gate;
  channel.name = "Hall 1";
  channel.id = Id(3);
  trovix::ApplicationSettings::IpCamera stray = gate;
  stray.name = "Stray";
  stray.id = Id(9);
  // Claims DVR 0, but that DVR lists only camera 3, so camera 9 must disappear.
  stray.dvrId = Id(0);
  world.settings.ipCameras = {channel, gate, stray};
  trovix::ApplicationSettings::Dvr hall;
  hall.name = QStringLiteral("Hall");
  hall.id = Id(0);
  // Uses the disabled streams, so the camera has to turn up among the disabled channel cameras and
  // return to the same map.
  hall.disabledStreams = {{Id(3), QStringLiteral("1")}};
  world.settings.dvrs = {hall};
  SetupWizard& w = world.Make();
  const auto& devices = dynamic_cast<trovix::SetupWizardCameraListPage*>(w.page(5))->Devices();
  QCOMPARE(devices.ipCameras.size(), 2u);
  QCOMPARE(devices.dvrs.at(0).dvr.disabledChannelCameras.at(QStringLiteral("1")).name, std::string("Hall 1"));

  // Taken without leaving the first page: reading the settings back from an untouched wizard must
  // already give the merged list.
  trovix::ApplicationSettings out;
  w.GetSettings(out);
  QCOMPARE(out.ipCameras.size(), 2u);
  // The channel camera stood first in the input and now follows "Gate", because it is put back
  // from its DVR.
  QCOMPARE(out.ipCameras[0].name, std::string("Gate"));
  QCOMPARE(out.ipCameras[1].name, std::string("Hall 1"));
  QCOMPARE(out.ipCameras[1].dvrId, Id(0));
  QCOMPARE(out.dvrs.at(0).disabledStreams, (std::map<utils::EntityId, QString>{{Id(3), QStringLiteral("1")}}));
}

void SetupWizardTest::ACancelledRunHandsBackTheAccountItLinked_data() {
  QTest::addColumn<bool>("linked");
  QTest::newRow("cancelled after the link") << true;
  QTest::newRow("cancelled before it") << false;
}

// The link page writes the account the cloud returned into the document even
// when the run is then cancelled; the settings handed back carry it too.
void SetupWizardTest::ACancelledRunHandsBackTheAccountItLinked() {
  QFETCH(bool, linked);
  responder_->SetMatches({});
  WizardWorld world;
  world.cloud.On("POST", "public/roster", FakeCloudServer::Success(Linked(500)));
  world.settings.account.email = QStringLiteral("old@example.org");
  world.settings.language = QStringLiteral("fr");
  // RunSetupWizard shows its own modal wizard and blocks, so the steps are driven from inside the
  // answerer, which hands over the open dialog.
  world.answerer.Enqueue(ModalAnswer::Call([linked](QDialog* dialog) {
    auto& w = *qobject_cast<QWizard*>(dialog);
    w.next();
    On<QRadioButton>(w, 1, "rb_new")->click();
    w.next();
    On<QLineEdit>(w, 2, "emailEdit")->setText(QStringLiteral("new@example.org"));
    On<QComboBox>(w, 2, "serverNameEdit")->setEditText(QStringLiteral("Garage"));
    // The only difference between the rows: this step links the account. Without it the fields are
    // filled in but nothing has been sent.
    if (linked) w.next();
    // Opens the question while this call is still running, which uses up the second queued answer.
    w.reject();
  }));
  world.answerer.Enqueue(ModalAnswer::ByStandardButton(QMessageBox::Yes));  // "Stop the setup process?"
  const trovix::SetupWizardOutcome outcome = trovix::RunSetupWizard(world.settings, world.document);
  QVERIFY(!outcome.accepted);
  QVERIFY(!outcome.startServer);
  // The document counts as changed exactly when the link took place, although neither run was
  // accepted.
  QCOMPARE(outcome.documentChanged, linked);
  QCOMPARE(outcome.settings.account.email,
           linked ? QStringLiteral("new@example.org") : QStringLiteral("old@example.org"));
  QCOMPARE(outcome.settings.account.uin, linked ? std::int64_t{500} : std::int64_t{0});
  QCOMPARE(outcome.settings.account.uid, QStringLiteral("{this-server}"));
  QCOMPARE(outcome.settings.language, QStringLiteral("fr"));
}

void SetupWizardTest::TextsAreAskedInTheirContexts() {
  test_support::RecordingTranslator translator;
  // Installed before the wizard is built, because many texts are asked for during construction.
  // The inner block destroys the wizard before the translator is removed.
  QCoreApplication::installTranslator(&translator);
  {
    WizardWorld world;
    world.Make();
    world.answerer.Enqueue(ModalAnswer::ByStandardButton(QMessageBox::No));
    world.wizard->reject();
  }
  QCoreApplication::removeTranslator(&translator);
  for (const char* text :
       {"Korvane Server setup wizard", "%1 setup wizard", "Stop the setup process?",
        "Enter the email address and password for the Korvane account the configuration will be "
        "copied from.",
        "<html><head/><body><p>To restore the Korvane Server configuration from the cloud,<br/>enter "
        "the email address and password for your Korvane account.</p></body></html>"}) {
    // The context is the plain class name without the namespace, and translations are looked up
    // under it. The text serves as the failure message, so the missing one is named.
    QVERIFY2(translator.Asked("SetupWizard", text), text);
  }
  // Every page's header title.
  for (const char* title :
       {"Choose setup option", "Your Korvane account", "Sign up for Korvane", "Connect your cameras", "Cameras",
        "Archive settings", "Installation completed", "Available configurations", "Configuration restored",
        "Copy from?", "Configuration copied"}) {
    // The title is translated together with its markup, so the whole string is the key. Titles
    // shared by several pages are listed once.
    const QString text =
        QStringLiteral("<html><head/><body><p>") + QLatin1String(title) + QStringLiteral("</p></body></html>");
    QVERIFY2(translator.Asked("SetupWizard", text.toUtf8()), title);
  }
}

// The class with Q_OBJECT is defined in this source file, so its generated meta-object code has to
// be included below it.
TROVIX_QTEST_MAIN(SetupWizardTest)
#include "setup_wizard_test.moc"
