// The update check: version texts from the fake cloud through the manager's
// worker thread to the comparison with the program's own version.
#include <QThread>
#include <QtTest>

#include <json/value.h>

#include <array>
#include <memory>
#include <vector>

#include "fake_cloud_server.h"
#include "http_test_proxy.h"
#include "log_capture.h"
#include "qtest_main.h"
#include "shell/UpdateManager.h"

namespace {

using test_support::FakeCloudServer;

// In milliseconds. With this period the timer does not fire during a test, so each check comes
// from an explicit CheckVersion() call.
constexpr int kHour = 3600000;

// Everything but the URL keeps its default, so a test that needs a proxy sets it on the returned
// copy.
trovix::ApplicationSettings SettingsFor(const FakeCloudServer& cloud) {
  trovix::ApplicationSettings settings;
  settings.korvaneApiUrl = QString::fromStdString(cloud.BaseUrl());
  return settings;
}

// The cloud's successful answer, with the version as a text in the "version" field. The text is
// passed on unchecked, so malformed versions can be sent too.
test_support::HttpTestReply Version(const char* text) {
  Json::Value response;
  response["version"] = text;
  return FakeCloudServer::Success(response);
}

// What the manager reported, and on which thread.
class Receiver : public QObject {
  Q_OBJECT

 public slots:
  // The parameters end in an underscore because some system headers define major and minor as
  // macros. The recorded thread is the one the slot runs in: this object lives in the test's
  // thread, so a queued signal is recorded there, while a direct call from the worker would record
  // the worker's thread.
  void OnVersion(unsigned major_, unsigned minor_, unsigned bugfix) {
    versions.push_back({major_, minor_, bugfix});
    threads.push_back(QThread::currentThread());
  }
  void OnFailure() { failures.push_back(QThread::currentThread()); }

 public:
  // Entries with the same index in versions and threads belong to the same signal.
  std::vector<std::array<unsigned, 3>> versions;
  std::vector<QThread*> threads;
  std::vector<QThread*> failures;  // where each failure arrived
};

// Keeps the messages of the "trovix" channel in the order they were logged, so that records of
// other channels cannot disturb the exact comparisons in the tests.
std::vector<std::string> TrovixLog(const test_support::LogCapture& log) {
  std::vector<std::string> lines;
  for (const auto& r : log.Records()) {
    if (r.channel == "trovix") lines.push_back(r.message);
  }
  return lines;
}

}  // namespace

class UpdateCheckTest : public QObject {
  Q_OBJECT

 private slots:
  void VersionTexts_data();
  void VersionTexts();
  void MessagesOfEachOutcome();
  void LinkLanguage_data();
  void LinkLanguage();
  void VersionReachesTheGuiThreadQueuedAndIsLogged();
  void ShortPeriodBringsASecondCheck();
  void SetSettingsSwitchesServerAndProxy();
  void FailureIsReportedAndLogged();
  void TheBuiltInHostFailsAtOnce();
  void DestructorWaitsForAHeldRequest();
};

// The expected outcomes are relative to the program's own version, 3.12.0. Missing parts count as
// zero, so "3.13" is compared as 3.13.0 and is newer, while "3.11.99" is older because the minor
// number decides before the bugfix number. These rows change with the program's version.
void UpdateCheckTest::VersionTexts_data() {
  QTest::addColumn<QString>("reported");
  QTest::addColumn<int>("status");
  QTest::addColumn<QString>("icon");
  const QString latest = QStringLiteral(":/trovix/app_resources/update-important.png");
  const QString current = QStringLiteral(":/trovix/app_resources/update.png");
  const QString unknown = QStringLiteral(":/trovix/app_resources/update-error.png");
  QTest::newRow("same version") << "3.12.0" << int(trovix::kUpToDate) << current;
  QTest::newRow("bugfix") << "3.12.1" << int(trovix::kNewVersionAvailable) << latest;
  QTest::newRow("minor, two parts") << "3.13" << int(trovix::kNewVersionAvailable) << latest;
  QTest::newRow("major, one part") << "4" << int(trovix::kNewVersionAvailable) << latest;
  QTest::newRow("major, three parts") << "4.0.0" << int(trovix::kNewVersionAvailable) << latest;
  QTest::newRow("older minor") << "3.11.99" << int(trovix::kUpToDate) << current;
  QTest::newRow("older major") << "2.99.99" << int(trovix::kUpToDate) << current;
  QTest::newRow("fourth part ignored") << "3.12.0.5" << int(trovix::kUpToDate) << current;
  QTest::newRow("zeros") << "0.0.0" << int(trovix::kNoVersionInfo) << unknown;
  QTest::newRow("empty") << "" << int(trovix::kNoVersionInfo) << unknown;
  QTest::newRow("letters") << "latest" << int(trovix::kNoVersionInfo) << unknown;
  // "v4" does not convert: 0.2.0, which is not newer than 3.12.0.
  QTest::newRow("letter first") << "v4.2" << int(trovix::kUpToDate) << current;
  // ... and "v4.0" reads as 0.0.0: no information.
  QTest::newRow("letter first, then zero") << "v4.0" << int(trovix::kNoVersionInfo) << unknown;
}

// Each text takes the whole way: the fake cloud serves it, the manager turns it into three numbers
// and signals them, and those numbers go into the comparison. A text that cannot be read still
// arrives as a version, 0.0.0, and not as a failure, so waiting for VersionReceived works for
// every row.
void UpdateCheckTest::VersionTexts() {
  QFETCH(QString, reported);
  QFETCH(int, status);
  QFETCH(QString, icon);
  FakeCloudServer cloud;
  cloud.On("GET", "public/version/server", Version(reported.toUtf8().constData()));
  trovix::UpdateManager manager(kHour, SettingsFor(cloud));
  Receiver receiver;
  connect(&manager, &trovix::UpdateManager::VersionReceived, &receiver, &Receiver::OnVersion);
  manager.CheckVersion();
  QTRY_COMPARE(receiver.versions.size(), size_t(1));
  const auto& v = receiver.versions[0];
  trovix::VersionCheckResult result;
  // The function is found without its namespace through the type of result, which belongs to
  // trovix.
  BuildVersionCheckResult(v[0], v[1], v[2], result);
  QCOMPARE(int(result.status), status);
  QCOMPARE(result.iconPath, icon);
}

// The same result object is filled three times, so each call must replace the text left by the one
// before. No language is passed here, and the link then says "lang=en".
void UpdateCheckTest::MessagesOfEachOutcome() {
  trovix::VersionCheckResult result;
  BuildVersionCheckResult(3, 12, 1, result);
  QCOMPARE(result.text, QStringLiteral("<p align=\"center\">A new version of Korvane Server is available (3.12.1).<br/>"
                                       "You can download it from <a href=\"https://download.korvane.invalid/downloads"
                                       "?lang=en\">korvane.invalid/downloads</a>.</p>"));
  BuildVersionCheckResult(3, 12, 0, result);
  QCOMPARE(result.text, QStringLiteral("<p align=\"center\">Korvane Server is up to date.</p>"));
  BuildVersionCheckResult(0, 0, 0, result);
  QCOMPARE(result.text, QStringLiteral("<p align=\"center\">Information about updates is not available.</p>"));
  // The three icons exist as resources.
  for (const char* name : {"update.png", "update-important.png", "update-error.png"}) {
    // A pixmap that cannot be loaded is null. The name is given as the message, so a failure tells
    // which icon is missing.
    QVERIFY2(!QPixmap(QStringLiteral(":/trovix/app_resources/") + QLatin1String(name)).isNull(), name);
  }
}

// The language of the maker's pages: the settings' own, or English when
// there are no settings or they name no language (a C locale's "C").
void UpdateCheckTest::LinkLanguage_data() {
  QTest::addColumn<bool>("withSettings");
  QTest::addColumn<QString>("language");
  QTest::addColumn<QString>("linked");
  QTest::newRow("no settings") << false << QString() << "en";
  QTest::newRow("a language") << true << "de"
                              << "de";
  QTest::newRow("C locale") << true << "C"
                            << "en";
  QTest::newRow("empty") << true << ""
                         << "en";
  QTest::newRow("not letters") << true << "1_"
                               << "en";
}

// The chosen language is checked twice, as the function returns it and as it appears in the link
// of the finished message.
void UpdateCheckTest::LinkLanguage() {
  QFETCH(bool, withSettings);
  QFETCH(QString, language);
  QFETCH(QString, linked);
  trovix::ApplicationSettings settings;
  settings.language = language;
  QCOMPARE(trovix::LinkLanguage(withSettings ? &settings : nullptr), linked);
  trovix::VersionCheckResult result;
  BuildVersionCheckResult(3, 12, 1, result, trovix::LinkLanguage(withSettings ? &settings : nullptr));
  // The closing quote is part of the search, so the language must be the whole value: "en" would
  // not match a link that ends in "en_US".
  QVERIFY2(result.text.contains(QStringLiteral("?lang=") + linked + QLatin1Char('"')), qPrintable(result.text));
}

void UpdateCheckTest::VersionReachesTheGuiThreadQueuedAndIsLogged() {
  // The capture starts before the manager exists, so no message of the check is missed. Both
  // severities are needed, since the tests compare the complete list of lines.
  test_support::LogCapture log(ulxlog::kInfo | ulxlog::kError);
  FakeCloudServer cloud;
  cloud.On("GET", "public/version/server", Version("3.12.1"));
  trovix::UpdateManager manager(kHour, SettingsFor(cloud));
  Receiver receiver;
  connect(&manager, &trovix::UpdateManager::VersionReceived, &receiver, &Receiver::OnVersion);
  manager.CheckVersion();
  QTRY_COMPARE(receiver.versions.size(), size_t(1));
  QCOMPARE(receiver.versions[0], (std::array<unsigned, 3>{3, 12, 1}));
  // The receiver lives in the test's thread, so the signal must have been queued from the worker
  // to arrive here.
  QCOMPARE(receiver.threads[0], QThread::currentThread());
  // The lines are compared letter by letter and in order, so any change to the manager's wording
  // has to be made here as well.
  QCOMPARE(TrovixLog(log), (std::vector<std::string>{"Trying to check verson...",
                                                     "Latest version is `3.12.1' (current is `3.12.0 Build 8172')"}));
  const auto requests = cloud.Requests();
  QCOMPARE(requests.size(), size_t(1));
  QCOMPARE(requests[0].method, std::string("GET"));
  QCOMPARE(requests[0].path, std::string("public/version/server"));
}

void UpdateCheckTest::ShortPeriodBringsASecondCheck() {
  FakeCloudServer cloud;
  cloud.On("GET", "public/version/server", Version("3.12.0"));
  // A period of 20 ms lets the timer fire several times while the test waits.
  trovix::UpdateManager manager(20, SettingsFor(cloud));
  Receiver receiver;
  connect(&manager, &trovix::UpdateManager::VersionReceived, &receiver, &Receiver::OnVersion);
  std::vector<QThread*> initiatedOn;
  // A direct connection runs the lambda in the thread that emits the signal. The default kind
  // would move the call to the receiver's thread and so hide where the signal came from.
  connect(
      &manager, &trovix::UpdateManager::InitiateVersionChecking, &receiver,
      [&] { initiatedOn.push_back(QThread::currentThread()); }, Qt::DirectConnection);
  // More than two checks may have arrived by the time the condition is tested, so an exact count
  // would be unreliable.
  QTRY_VERIFY(receiver.versions.size() >= 2);  // no CheckVersion: the timer alone
  // The timer's signal leaves on the GUI thread, where the dialog listens.
  QVERIFY(initiatedOn.size() >= 2);
  for (QThread* thread : initiatedOn) QCOMPARE(thread, QThread::currentThread());
}

void UpdateCheckTest::SetSettingsSwitchesServerAndProxy() {
  FakeCloudServer first;
  FakeCloudServer second;
  first.On("GET", "public/version/server", Version("3.12.0"));
  second.On("GET", "public/version/server", Version("4.0.0"));
  test_support::HttpTestProxy proxy("user", "secret");

  trovix::UpdateManager manager(kHour, SettingsFor(first));
  Receiver receiver;
  connect(&manager, &trovix::UpdateManager::VersionReceived, &receiver, &Receiver::OnVersion);
  manager.CheckVersion();
  // The first answer must be in before the settings change. Otherwise it would be open which
  // server and proxy the first check used.
  QTRY_COMPARE(receiver.versions.size(), size_t(1));
  QCOMPARE(receiver.versions[0][0], 3u);

  // Server and proxy change together. The servers report different major versions, so the 4
  // expected below can only come from the second one.
  trovix::ApplicationSettings settings = SettingsFor(second);
  settings.httpProxy.useHttpProxy = true;
  settings.httpProxy.host = QStringLiteral("127.0.0.1");
  settings.httpProxy.port = proxy.Port();
  settings.httpProxy.login = QStringLiteral("user");
  settings.httpProxy.password = QStringLiteral("secret");
  manager.SetSettings(settings);
  manager.CheckVersion();
  QTRY_COMPARE(receiver.versions.size(), size_t(2));
  QCOMPARE(receiver.versions[1][0], 4u);
  // One request for each server and one at the proxy show that the first check went directly and
  // only the second was forwarded.
  QCOMPARE(first.Requests().size(), size_t(1));
  QCOMPARE(second.Requests().size(), size_t(1));
  const auto forwarded = proxy.Requests();
  QCOMPARE(forwarded.size(), size_t(1));
  // A client asks a proxy for the full URL and not just the path. BaseUrl() already ends with a
  // slash, so the path is added without one.
  QCOMPARE(forwarded[0].target, second.BaseUrl() + "public/version/server");
}

void UpdateCheckTest::FailureIsReportedAndLogged() {
  test_support::LogCapture log(ulxlog::kInfo | ulxlog::kError);
  FakeCloudServer cloud;
  cloud.On("GET", "public/version/server", FakeCloudServer::Status(500, "{}"));
  trovix::UpdateManager manager(kHour, SettingsFor(cloud));
  Receiver receiver;
  connect(&manager, &trovix::UpdateManager::VersionReceived, &receiver, &Receiver::OnVersion);
  connect(&manager, &trovix::UpdateManager::VersionCheckFailed, &receiver, &Receiver::OnFailure);
  manager.CheckVersion();
  // The check runs on another thread, so the test waits until both lines are there before it
  // compares them.
  QTRY_COMPARE(TrovixLog(log).size(), size_t(2));
  QCOMPARE(TrovixLog(log), (std::vector<std::string>{"Trying to check verson...",
                                                     "Failed to check verison: korvane_rest: http error"}));
  QCOMPARE(log.Records().back().severity, unsigned(ulxlog::kError));
  // The failure signal is queued to this thread and may arrive after the log line, so it needs a
  // wait of its own.
  QTRY_COMPARE(receiver.failures.size(), size_t(1));
  QCOMPARE(receiver.failures[0], QThread::currentThread());
  QVERIFY(receiver.versions.empty());
}

// With no API URL configured the built-in one, under ".invalid", fails at once.
void UpdateCheckTest::TheBuiltInHostFailsAtOnce() {
  // Only errors are captured, so the line that announces the check does not appear in the list
  // below.
  test_support::LogCapture log(ulxlog::kError);
  trovix::UpdateManager manager(kHour, trovix::ApplicationSettings());
  Receiver receiver;
  connect(&manager, &trovix::UpdateManager::VersionReceived, &receiver, &Receiver::OnVersion);
  connect(&manager, &trovix::UpdateManager::VersionCheckFailed, &receiver, &Receiver::OnFailure);
  manager.CheckVersion();
  QTRY_COMPARE(receiver.failures.size(), size_t(1));
  // No server answers here, which gives "network error", while the status 500 in the test above
  // gives "http error".
  QCOMPARE(TrovixLog(log), (std::vector<std::string>{"Failed to check verison: korvane_rest: network error"}));
  QVERIFY(receiver.versions.empty());
}

void UpdateCheckTest::DestructorWaitsForAHeldRequest() {
  test_support::LogCapture log(ulxlog::kError);
  // The held request ends only by running into the request time limit. A short limit keeps the
  // destructor below from blocking for long, and it has to be in place before the check starts.
  test_support::ScopedCloudRequestTimeout shortLimit(300);
  FakeCloudServer cloud;
  // The gate is shared between the test and the held reply, which both need it while the request
  // is open.
  auto gate = std::make_shared<test_support::HttpTestGate>();
  cloud.On("GET", "public/version/server", FakeCloudServer::Held(Version("4.0.0"), gate));
  auto manager = std::make_unique<trovix::UpdateManager>(kHour, SettingsFor(cloud));
  Receiver receiver;
  connect(manager.get(), &trovix::UpdateManager::VersionReceived, &receiver, &Receiver::OnVersion);
  manager->CheckVersion();
  // The request must have reached the server before the manager is destroyed. Otherwise the
  // destructor might find no check under way and the test would prove nothing.
  QVERIFY(gate->WaitReached());
  manager.reset();  // returns once the held check has given up
  // No wait is needed: the destructor returned only after the check had ended, so its error is
  // already logged.
  QCOMPARE(TrovixLog(log), (std::vector<std::string>{"Failed to check verison: korvane_rest: network error"}));
  // Any signal still queued for the receiver is delivered now, so a version that was sent in spite
  // of the time limit would show up in the next check.
  QCoreApplication::processEvents();
  QVERIFY(receiver.versions.empty());
}

TROVIX_QTEST_MAIN(UpdateCheckTest)
#include "update_check_test.moc"
