// The sign-in and configuration download page, in a bare wizard, against the
// fake cloud: each outcome with its text and picture, the navigation buttons
// during a run, the list handed on, the session closed and a cancel that does
// not wait out the service's "too frequent" pause.
#include <QLineEdit>
#include <QMovie>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QtTest>

#include <memory>

#include "fake_clock.h"
#include "fake_cloud_server.h"
#include "qtest_main.h"
#include "recording_translator.h"
#include "refused_port.h"
#include "wizard/ConfigsReceiver.h"
#include "wizard/widgets/SetupWizardConfigStartPage.h"
#include "wizard_test_util.h"

using test_support::FakeCloudServer;
using trovix::ConfigsReceiver;
using trovix::SetupWizardConfigStartPage;
using trovix_test::CurrentName;
using ConfigurationInfoList = korvane_rest::version3::Client::ConfigurationInfoList;

// Drives the sign-in page through whole runs against a scripted HTTP cloud, then checks what the
// user sees and what the cloud was asked. StartPageFixture sets up the cloud, the settings and the
// wizard, enters the page and finds its widgets by object name. A test scripts its replies first,
// because SignIn() clicks Next and that starts the requests; it then waits with Answered(), a
// gate, the fake clock or a signal spy. One test runs ConfigsReceiver alone, without a page. The
// metatype declared here lets a scripted reply travel through the outcome table inside a QVariant.
Q_DECLARE_METATYPE(test_support::HttpTestReply)

namespace {

// Common stem of the page's pictures; the tests append the ending, such as ".png",
// "-not-success.png" or ".gif".
const char kPictures[] = ":/customization/wizard/server-with-cameras-connection-to-cloud-config";

// Body of a successful sign-in. The id comes back in later requests: "s-1" is expected in the
// query of the list request and at the end of the DELETE path.
Json::Value Session(const char* id) {
  Json::Value response;
  response["session_id"] = id;
  return response;
}

// One entry of the configuration list, with the server id derived from the name: "Home" gives
// "id-Home". The explicit Json::Int64 selects one JsonCpp constructor whatever built-in type
// std::int64_t stands for.
Json::Value Item(const char* name, std::int64_t uin, bool connected, std::int64_t modified) {
  Json::Value item;
  item["server"]["id"] = std::string("id-") + name;
  item["server"]["name"] = name;
  item["server"]["uin"] = Json::Int64(uin);
  item["server"]["connected"] = connected;
  item["format"] = "json";
  item["content"] = "{}";
  item["last_modified"] = Json::Int64(modified);
  return item;
}

Json::Value Items(std::initializer_list<Json::Value> items) {
  Json::Value response;
  // Set before the loop so that Items({}) still carries an empty array. Without it the key would
  // be absent, and a list without "items" counts as a failed load, not as an empty one.
  response["items"] = Json::arrayValue;
  for (const Json::Value& item : items) response["items"].append(item);
  return response;
}

// The page at id 8 between a plain page 0 and a plain page 9, signed in to
// the fake cloud as the restore flow does.
struct StartPageFixture {
  // An empty apiUrl means the fixture's own fake cloud; a test that needs an unreachable service
  // passes another address. The plain page 9 is there so that a successful run has somewhere to
  // go.
  explicit StartPageFixture(const std::string& apiUrl = std::string()) : wizard({9}) {
    settings.account.email = QStringLiteral("owner@example.org");
    // Both settings have to be in place before Enter(8), since entering copies the stored e-mail
    // into the form.
    settings.korvaneApiUrl = QString::fromStdString(apiUrl.empty() ? cloud.BaseUrl() : apiUrl);
    page = new SetupWizardConfigStartPage(state, &wizard, {QStringLiteral("Your account"), QPixmap(), 3, 1, false},
                                          QStringLiteral("Sign in to restore."), 9);
    wizard.Add(8, page);
    // Kept for the test to check: a failed QVERIFY only returns from the function it stands in, so
    // here it would not stop the test.
    entered = wizard.Enter(8);
    // findChild() gives null for an unknown object name, and the tests use these pointers
    // unchecked, so renaming a widget in the form means renaming it here.
    email = page->findChild<QLineEdit*>(QStringLiteral("emailEdit"));
    password = page->findChild<QLineEdit*>(QStringLiteral("passwordEdit"));
    info = page->findChild<QStackedWidget*>(QStringLiteral("infoStackedWidget"));
    pictures = page->findChild<QStackedWidget*>(QStringLiteral("picStackedWidget"));
  }

  // The password goes in first because entering the page empties it, and Next stays disabled while
  // either field is empty. The e-mail is the one from the settings unless the test changed it.
  void SignIn(const QString& secret = QStringLiteral("s3cret")) {
    password->setText(secret);
    wizard.ClickNext();
  }
  // Waits until the run has answered (the page is complete again).
  bool Answered() {
    // Runs the event loop while it polls and gives false after 10 seconds. The page is also
    // complete before a run once both fields are filled, so this tells something only after
    // SignIn().
    return QTest::qWaitFor([this] { return page->isComplete(); }, 10000);
  }

  // Members are destroyed in reverse order, so the wizard and its page go while the state, the
  // cloud and the clock still exist. `settings` refers into `state` and has to stay below it.
  test_support::FakeClock clock;
  FakeCloudServer cloud;
  test_support::ScopedCloudRequestTimeout limit{3000};
  trovix::SetupWizardState state;
  trovix::ApplicationSettings& settings = state.Settings();
  trovix_test::BareWizard wizard;
  SetupWizardConfigStartPage* page = nullptr;
  bool entered = false;
  QLineEdit* email = nullptr;
  QLineEdit* password = nullptr;
  QStackedWidget* info = nullptr;
  QStackedWidget* pictures = nullptr;
};

// Reduces requests to "METHOD path", for example "POST public/sessions", so that a whole
// conversation compares as one list. Query and form data are left out; Outcomes() checks them
// separately.
std::vector<std::string> Paths(const std::vector<test_support::CloudRequest>& requests) {
  std::vector<std::string> paths;
  for (const auto& request : requests) paths.push_back(request.method + " " + request.path);
  return paths;
}

}  // namespace

class ConfigStartPageTest : public QObject {
  Q_OBJECT

 private slots:
  void FormAndEntering();
  void NextNeedsBothFields();
  void Outcomes_data();
  void Outcomes();
  void TooFrequentAnswersAreWaitedOut();
  void ButtonsStayOffDuringARun();
  void CancelDuringAPauseReturnsAtOnce();
  void ReceiverKeepsItsListAfterAFailure();
  void FocusGoesWhereTheUserTypes();
  void TextsAreAskedInTheFormsContext();
};

void ConfigStartPageTest::FormAndEntering() {
  StartPageFixture f;
  QVERIFY(f.entered);
  SetupWizardConfigStartPage& page = *f.page;
  QCOMPARE(page.objectName(), QStringLiteral("SetupWizardRestoreConfigStartPage"));
  QCOMPARE(page.windowTitle(), QStringLiteral("WizardPage"));
  QCOMPARE(page.nextId(), 9);
  QCOMPARE(f.info->minimumHeight(), 65);
  QCOMPARE(f.info->styleSheet(),
           QStringLiteral(
               "QLabel {\n\tbackground-color: rgb(238, 239, 248);\n\tfont-family: \"Arial\";\n\tfont-size: 13px;\n}"));
  // Six texts share four pictures: the network error and the wrong credentials both show
  // authErrorPicLabel.
  QCOMPARE(f.info->count(), 6);
  QCOMPARE(f.pictures->count(), 4);
  QCOMPARE(CurrentName(f.info), QStringLiteral("infoLabel"));
  QCOMPARE(CurrentName(f.pictures), QStringLiteral("infoPicLabel"));
  QCOMPARE(page.findChild<QLabel*>(QStringLiteral("infoLabel"))->text(), QStringLiteral("Sign in to restore."));
  QCOMPARE(page.findChild<QLabel*>(QStringLiteral("authLabel"))->text(),
           QStringLiteral("<html><head/><body><p>Authorization...</p></body></html>"));
  QCOMPARE(f.password->echoMode(), QLineEdit::Password);
  QCOMPARE(f.email->minimumWidth(), 200);
  QCOMPARE(page.findChild<QLabel*>(QStringLiteral("emailLabel"))->buddy(), f.email);

  const QString base = QString::fromLatin1(kPictures);
  QCOMPARE(trovix_test::Shown(page.findChild<QLabel*>(QStringLiteral("infoPicLabel"))),
           trovix_test::Picture(base + QStringLiteral(".png")));
  QCOMPARE(trovix_test::Shown(page.findChild<QLabel*>(QStringLiteral("authErrorPicLabel"))),
           trovix_test::Picture(base + QStringLiteral("-sign-in-success.png")));
  QCOMPARE(trovix_test::Shown(page.findChild<QLabel*>(QStringLiteral("loadConfigsErrorPicLabel"))),
           trovix_test::Picture(base + QStringLiteral("-not-success.png")));
  QMovie* movie = page.findChild<QLabel*>(QStringLiteral("loadingPicLabel"))->movie();
  QVERIFY(movie && movie->isValid());
  QCOMPARE(movie->fileName(), base + QStringLiteral(".gif"));
  // QMovie takes the speed in percent, so 200 plays the animation at twice its own pace.
  QCOMPARE(movie->speed(), 200);
  // QLabel does not take ownership of a movie, so it is the page as parent that deletes it.
  QCOMPARE(movie->parent(), &page);

  // Entering fills the stored e-mail and empties the password, every time.
  QCOMPARE(f.email->text(), QStringLiteral("owner@example.org"));
  QVERIFY(f.password->text().isEmpty());
  // A failed run leaves an error text on the page, which gives the second visit below something to
  // reset.
  f.cloud.On("POST", "public/sessions", FakeCloudServer::Failure(10001));
  f.SignIn();
  QVERIFY(f.Answered());
  QCOMPARE(CurrentName(f.info), QStringLiteral("authErrorLabel"));
  // Differs from the stored address, so the comparison after re-entering proves that the field was
  // filled again and not merely left alone.
  f.email->setText(QStringLiteral("other@example.org"));
  f.wizard.back();
  QVERIFY(f.wizard.Enter(8));
  QCOMPARE(CurrentName(f.info), QStringLiteral("infoLabel"));
  QCOMPARE(CurrentName(f.pictures), QStringLiteral("infoPicLabel"));
  QCOMPARE(f.email->text(), QStringLiteral("owner@example.org"));
  QVERIFY(f.password->text().isEmpty());
}

void ConfigStartPageTest::NextNeedsBothFields() {
  StartPageFixture f;
  // Entering has filled the e-mail and emptied the password, so one field alone is not enough.
  QVERIFY(!f.wizard.NextEnabled());
  f.password->setText(QStringLiteral("x"));
  QVERIFY(f.wizard.NextEnabled());
  f.email->clear();
  QVERIFY(!f.wizard.NextEnabled());
  // A single letter is accepted: the button depends on the field not being empty, not on the form
  // of the address.
  f.email->setText(QStringLiteral("a"));
  QVERIFY(f.wizard.NextEnabled());
  f.password->clear();
  QVERIFY(!f.wizard.NextEnabled());
}

// Each row scripts the answers to the sign-in and to the list request, then names the widgets
// expected on top of the two stacks. `sessionOpened` tells whether a list request and a DELETE
// must follow the sign-in.
void ConfigStartPageTest::Outcomes_data() {
  QTest::addColumn<bool>("refused");
  QTest::addColumn<QVariant>("sessionReply");
  QTest::addColumn<QVariant>("listReply");
  QTest::addColumn<QString>("label");
  QTest::addColumn<QString>("picture");
  QTest::addColumn<bool>("sessionOpened");

  using Reply = test_support::HttpTestReply;
  const auto v = [](const Reply& reply) { return QVariant::fromValue(reply); };
  const Reply session = FakeCloudServer::Success(Session("s-1"));
  const Reply list = FakeCloudServer::Success(Items({Item("Home", 7, true, 100)}));
  QTest::newRow("0: received") << false << v(session) << v(list) << "infoLabel"
                               << "infoPicLabel" << true;
  // The page is pointed at the refused port here, so the two scripted replies only fill the
  // columns.
  QTest::newRow("1: refused port") << true << v(session) << v(list) << "networkErrorLabel"
                                   << "authErrorPicLabel" << false;
  QTest::newRow("2: wrong credentials") << false << v(FakeCloudServer::Failure(10001, "Wrong login")) << v(list)
                                        << "authErrorLabel"
                                        << "authErrorPicLabel" << false;
  // The same code 10001 gives the same text as at sign-in, but a session exists by now and still
  // has to be deleted.
  QTest::newRow("2: 10001 when listing") << false << v(session) << v(FakeCloudServer::Failure(10001))
                                         << "authErrorLabel"
                                         << "authErrorPicLabel" << true;
  QTest::newRow("3: 500 on the list") << false << v(session) << v(FakeCloudServer::Status(500))
                                      << "loadConfigsErrorLabel"
                                      << "loadConfigsErrorPicLabel" << true;
  // A successful reply without the "items" array is a failed load, unlike an empty array, which is
  // received as an empty list.
  QTest::newRow("3: list without items") << false << v(session) << v(FakeCloudServer::Success(Json::objectValue))
                                         << "loadConfigsErrorLabel"
                                         << "loadConfigsErrorPicLabel" << true;
  QTest::newRow("4: 500 on sessions") << false << v(FakeCloudServer::Status(500)) << v(list) << "networkErrorLabel"
                                      << "authErrorPicLabel" << false;
  // Of the codes tried at sign-in, 10001 blames the credentials; 10002 gets the same network text
  // as a plain 500.
  QTest::newRow("4: other code on sessions")
      << false << v(FakeCloudServer::Failure(10002)) << v(list) << "networkErrorLabel"
      << "authErrorPicLabel" << false;
}

void ConfigStartPageTest::Outcomes() {
  QFETCH(bool, refused);
  QFETCH(QVariant, sessionReply);
  QFETCH(QVariant, listReply);
  QFETCH(QString, label);
  QFETCH(QString, picture);
  QFETCH(bool, sessionOpened);

  test_support::RefusedPort port;
  StartPageFixture f(refused ? port.Url() : std::string());
  f.cloud.On("POST", "public/sessions", sessionReply.value<test_support::HttpTestReply>());
  f.cloud.On("GET", "users/me/servers/all/configuration", listReply.value<test_support::HttpTestReply>());
  // Only the successful row expects infoLabel on top, so the label doubles as the success flag.
  const bool received = label == QStringLiteral("infoLabel");

  // The list page gets the list while the sign-in page is still current.
  int currentWhenHandedOver = -1;
  ConfigurationInfoList handedOver;
  QObject::connect(f.page, &SetupWizardConfigStartPage::configsReceived, f.page,
                   [&](const ConfigurationInfoList& list) {
                     currentWhenHandedOver = f.wizard.currentId();
                     handedOver = list;
                   });
  f.SignIn();
  QVERIFY(f.Answered());
  QCOMPARE(CurrentName(f.info), label);
  QCOMPARE(CurrentName(f.pictures), picture);
  QVERIFY(f.wizard.BackEnabled());
  // Compared with "not Running" because a stopped and a paused movie are both fine here.
  QVERIFY(f.page->findChild<QLabel*>(QStringLiteral("loadingPicLabel"))->movie()->state() != QMovie::Running);
  if (received) {
    // The page moves the wizard on by itself after a successful run; the test clicked Next only
    // once, to start it.
    QCOMPARE(f.wizard.currentId(), 9);
    QCOMPARE(currentWhenHandedOver, 8);
    QCOMPARE(handedOver.size(), 1u);
    QCOMPARE(handedOver[0].name, std::string("Home"));
    QCOMPARE(handedOver[0].uin, std::int64_t{7});
    QVERIFY(handedOver[0].connected);
  } else {
    QCOMPARE(f.wizard.currentId(), 8);
    QVERIFY(f.wizard.NextEnabled());
    // Still the initial -1, so configsReceived was not emitted for a failed run.
    QCOMPARE(currentWhenHandedOver, -1);
  }
  // The requests went to the refused port, so the fake cloud has none to compare.
  if (refused) return;

  // A snapshot, good enough for the sign-in request. The DELETE may arrive after the page has
  // answered, so the branch below waits for three requests and fetches the list anew.
  const auto requests = f.cloud.Requests();
  QVERIFY(!requests.empty());
  QVERIFY(requests[0].form == utils::StringPairList({{"login", "owner@example.org"}, {"password", "s3cret"}}));
  if (sessionOpened) {
    // Listed with the session, which is then deleted whatever the list did.
    QVERIFY(f.cloud.WaitForRequests(3));
    QCOMPARE(Paths(f.cloud.Requests()),
             (std::vector<std::string>{"POST public/sessions", "GET users/me/servers/all/configuration",
                                       "DELETE public/sessions/s-1"}));
    QVERIFY(f.cloud.Requests()[1].queryPairs == utils::StringPairList({{"session", "s-1"}}));
  } else {
    QCOMPARE(Paths(requests), std::vector<std::string>{"POST public/sessions"});
  }
}

void ConfigStartPageTest::TooFrequentAnswersAreWaitedOut() {
  StartPageFixture f;
  // Two refusals, then a session. The second refusal carries a null message, so the pause cannot
  // depend on the text.
  f.cloud.OnSequence("POST", "public/sessions",
                     {FakeCloudServer::Failure(10016, "Too frequent", 5),
                      FakeCloudServer::Failure(10016, Json::Value(), 7), FakeCloudServer::Success(Session("s-2"))});
  f.cloud.On("GET", "users/me/servers/all/configuration", FakeCloudServer::Success(Items({})));
  QSignalSpy received(f.page, &SetupWizardConfigStartPage::configsReceived);
  f.SignIn();
  QVERIFY(received.wait(10000));
  // Each pause is one more than the reply's number, times 1000: 5 gives 6000 and 7 gives 8000. The
  // fake clock records them, so the test does not wait that long.
  QCOMPARE(f.clock.Sleeps(), (std::vector<std::int64_t>{6000, 8000}));
  QCOMPARE(f.wizard.currentId(), 9);
  QVERIFY(received[0][0].value<ConfigurationInfoList>().empty());
}

void ConfigStartPageTest::ButtonsStayOffDuringARun() {
  StartPageFixture f;
  // A held reply stops the run at a known point, so the page can be examined between two steps.
  // The test and the reply share each gate.
  auto sessionGate = std::make_shared<test_support::HttpTestGate>();
  auto listGate = std::make_shared<test_support::HttpTestGate>();
  f.cloud.On("POST", "public/sessions", FakeCloudServer::Held(FakeCloudServer::Success(Session("s-3")), sessionGate));
  f.cloud.On("GET", "users/me/servers/all/configuration",
             FakeCloudServer::Held(FakeCloudServer::Status(500), listGate));
  f.SignIn();
  QVERIFY(sessionGate->WaitReached());
  QCOMPARE(CurrentName(f.info), QStringLiteral("authLabel"));
  QCOMPARE(CurrentName(f.pictures), QStringLiteral("loadingPicLabel"));
  QCOMPARE(f.page->findChild<QLabel*>(QStringLiteral("loadingPicLabel"))->movie()->state(), QMovie::Running);
  QVERIFY(!f.wizard.NextEnabled());
  QVERIFY(!f.wizard.BackEnabled());
  QVERIFY(f.wizard.button(QWizard::CancelButton)->isEnabled());
  // Typing does not bring them back.
  f.email->setText(QStringLiteral("typed@example.org"));
  f.password->setText(QStringLiteral("typed"));
  QVERIFY(!f.wizard.NextEnabled());
  QVERIFY(!f.wizard.BackEnabled());

  sessionGate->Open();
  QVERIFY(listGate->WaitReached());
  // Needs the retrying macro: the list request reaching the server does not mean that the page has
  // already handled the sign-in's signal, which takes the event loop.
  QTRY_COMPARE(CurrentName(f.info), QStringLiteral("loadConfigsLabel"));
  QVERIFY(!f.wizard.NextEnabled());
  listGate->Open();
  QVERIFY(f.Answered());
  QCOMPARE(CurrentName(f.info), QStringLiteral("loadConfigsErrorLabel"));
  QVERIFY(f.wizard.NextEnabled());
  QVERIFY(f.wizard.BackEnabled());
  QCOMPARE(f.wizard.currentId(), 8);
}

void ConfigStartPageTest::CancelDuringAPauseReturnsAtOnce() {
  StartPageFixture f;
  f.clock.HoldWaitsFrom(0);  // the pause ends only by the cancel
  f.cloud.On("POST", "public/sessions", FakeCloudServer::Failure(10016, "Too frequent", 30));
  f.SignIn();
  // The cancel must fall inside the pause, so the test first waits until the run has gone to
  // sleep; a reply of 30 gives 31000.
  QVERIFY(f.clock.WaitForSleeps(1));
  QCOMPARE(f.clock.Sleeps(), std::vector<std::int64_t>{31000});
  f.wizard.reject();  // returns once the run has ended
  QVERIFY2(!f.clock.HeldWaitOverran(), "the cancel did not end the pause");
  // One request only: the cancelled pause is not followed by another attempt.
  QCOMPARE(Paths(f.cloud.Requests()), std::vector<std::string>{"POST public/sessions"});
  // The run's late answer changes nothing on the cancelled page.
  QTest::qWait(0);
  // The text from the start of the run stays: neither an error nor the introduction replaces it
  // once pending events have been delivered.
  QCOMPARE(CurrentName(f.info), QStringLiteral("authLabel"));
}

void ConfigStartPageTest::ReceiverKeepsItsListAfterAFailure() {
  FakeCloudServer cloud;
  test_support::FakeClock clock;
  cloud.On("POST", "public/sessions", FakeCloudServer::Success(Session("s-4")));
  // The sign-in reply serves both runs, while the list succeeds once and then fails with 500.
  cloud.OnSequence(
      "GET", "users/me/servers/all/configuration",
      {FakeCloudServer::Success(Items({Item("A", 1, false, 1), Item("B", 2, true, 2)})), FakeCloudServer::Status(500)});
  ConfigsReceiver receiver;
  QSignalSpy completed(&receiver, &ConfigsReceiver::Completed);
  QSignalSpy authorized(&receiver, &ConfigsReceiver::authorized);
  korvane_rest::version3::Client::SessionParams credentials;
  credentials.login = "a@example.org";
  credentials.password = "p";
  receiver.Start(nullptr, cloud.BaseUrl(), credentials);
  QVERIFY(receiver.IsRunning());
  QVERIFY(completed.wait(10000));
  // The second signal argument is the outcome, read as an int and compared with the enumerator.
  QCOMPARE(completed[0][1].toInt(), int(ConfigsReceiver::kReceived));
  QCOMPARE(authorized.size(), 1);
  QVERIFY(!receiver.IsRunning());
  QCOMPARE(receiver.Configurations().size(), 2u);

  receiver.Start(nullptr, cloud.BaseUrl(), credentials);
  // wait() needs a new emission, so the first run's signal cannot satisfy it; the second run's
  // arguments are at index 1.
  QVERIFY(completed.wait(10000));
  QCOMPARE(completed[1][1].toInt(), int(ConfigsReceiver::kListFailed));
  // The failed run leaves the two entries of the first one in place and in order.
  QCOMPARE(receiver.Configurations().size(), 2u);
  QCOMPARE(receiver.Configurations()[1].name, std::string("B"));
}

void ConfigStartPageTest::FocusGoesWhereTheUserTypes() {
  StartPageFixture f;
  f.wizard.activateWindow();
  // hasFocus() is true only in the active window, so the focus checks have to wait for activation.
  QVERIFY(QTest::qWaitForWindowActive(&f.wizard));
  f.page->FocusCredentials();
  QVERIFY(f.password->hasFocus());
  // With both fields empty the e-mail comes first; before this the stored address was filled in,
  // so the password got the focus.
  f.email->clear();
  f.page->FocusCredentials();
  QVERIFY(f.email->hasFocus());
}

void ConfigStartPageTest::TextsAreAskedInTheFormsContext() {
  test_support::RecordingTranslator translator;
  // Installed before the fixture, because the texts are looked up while the page is being built.
  QCoreApplication::installTranslator(&translator);
  StartPageFixture f;
  QCoreApplication::removeTranslator(&translator);
  const char* const texts[] = {
      "WizardPage",
      "<html><head/><body><p>Network error.</p><p>Please check your network connection.</p></body></html>",
      "<html><head/><body><p>Authorization...</p></body></html>",
      "<html><head/><body><p>Wrong email address or password.</p><p>Please check your keyboard layout and Caps "
      "Lock.</p></body></html>",
      "<html><head/><body><p>Searching for available Korvane Server configurations in the Korvane "
      "cloud...</p></body></html>",
      "<html><head/><body><p>Korvane Server configurations failed to load.</p></body></html>",
      "Email address:",
      "Password:"};
  // Translations are found by context and exact source text, and the context is the form's name,
  // not the class name. Changing either one would lose the existing translation.
  for (const char* text : texts) QVERIFY2(translator.Asked("SetupWizardRestoreConfigStartPage", text), text);
}

TROVIX_QTEST_MAIN(ConfigStartPageTest)
#include "config_start_page_test.moc"
