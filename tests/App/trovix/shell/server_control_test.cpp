// Server control over fake service scripts and a fake pkexec: the order of
// the scripts a start runs, the result codes, the time limits and the control
// object's thread.
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>

#include "config/ServiceScripts.h"
#include "env_guard.h"
#include "fake_service_scripts.h"
#include "log_capture.h"
#include "qtest_main.h"
#include "shell/ServerControl.h"
#include "test_paths.h"

namespace {

using test_support::FakeServiceScripts;

// The call's parentheses keep the commas of a braced list from splitting the macro arguments of
// QCOMPARE, and the return type gives that list a type that CallLines() can be compared with.
std::vector<std::string> Lines(std::initializer_list<std::string> lines) { return lines; }

// Records the thread that emitted the signal (connect it directly).
class ThreadRecorder : public QObject {
  Q_OBJECT

 public:
  // Stays null until a result arrives, so a signal that never came can be told from one sent on
  // the wrong thread.
  QThread* thread_ = nullptr;

 public slots:
  // A direct connection runs this slot on the emitting thread. A queued one would run it on the
  // recorder's own thread and always record the test's. The result code is ignored because the
  // spies check it.
  void OnResult(int) { thread_ = QThread::currentThread(); }
};

}  // namespace

class ServerControlTest : public QObject {
  Q_OBJECT

 private slots:
  void init();
  void cleanup();
  void StartOfARegisteredServiceNeedsNoPkexec();
  void StartRegistersAServiceFirst();
  void AFailedRegistrationIsLoggedAndTheStartDecides();
  void AsRootTheRegistrationNeedsNoPkexec();
  void WhyTheRegistrationFailedIsTheCause_data();
  void WhyTheRegistrationFailedIsTheCause();
  void ResultCodes_data();
  void ResultCodes();
  void StatusCodes_data();
  void StatusCodes();
  void AMissingScriptStillChecksTheRegistration();
  void AMissingServerProgramIsTheCause();
  void ControlObjectRunsTheSessionOnItsThread();
  void ControlObjectWithoutSessionFails();

 private:
  // Pointers, because init() builds a new set for each test while the test object itself lives
  // through the whole run.
  std::unique_ptr<test_support::TempDir> home_;
  std::unique_ptr<test_support::EnvGuard> homeGuard_;
  std::unique_ptr<FakeServiceScripts> scripts_;
  // The fake scripts' owner stands for root; the program runs as another
  // user, so the registration goes through pkexec unless a test says otherwise.
  trovix::ServiceScriptPolicy policy_;
};

// Qt Test runs this before every test function and again before each data row, so a script planned
// or removed in one row does not reach the next.
void ServerControlTest::init() {
  home_ = std::make_unique<test_support::TempDir>();
  // The data folder that the registration is expected to pass on lies under HOME, so the tests can
  // build its path from home_.
  homeGuard_ = std::make_unique<test_support::EnvGuard>("HOME", home_->Path());
  scripts_ = std::make_unique<FakeServiceScripts>();
  policy_ = trovix::ServiceScriptPolicy();
  policy_.trustedOwner = ::getuid();
  // One above the real uid is certain to differ from the trusted owner. A test that acts as root
  // sets it back to ::getuid().
  policy_.effectiveUser = ::getuid() + 1;
}

// Goes in the reverse order of init(), so the guard on HOME is gone before the folder that HOME
// names.
void ServerControlTest::cleanup() {
  scripts_.reset();
  homeGuard_.reset();
  home_.reset();
}

void ServerControlTest::StartOfARegisteredServiceNeedsNoPkexec() {
  // Exit 0 from is-service means the service is registered. The start then goes straight to
  // serverctl.sh, and a call of pkexec would show up as an extra line in the exact list below.
  scripts_->Plan("install_services.sh", "is-service", 0);
  QCOMPARE(trovix::StartService(policy_), trovix::kServiceSuccess);
  QCOMPARE(scripts_->CallLines(), Lines({"install_services.sh is-service korvane-server", "serverctl.sh start"}));
}

void ServerControlTest::StartRegistersAServiceFirst() {
  // Exit 6 from is-service means not registered, which is what sends the start through the
  // registration.
  scripts_->Plan("install_services.sh", "is-service", 6);
  QCOMPARE(trovix::StartService(policy_), trovix::kServiceSuccess);
  const std::string data = home_->Path() + "/.KorvaneServer";
  // The arguments after the service name are the user, the configuration file and the dump folder.
  // They appear twice below, once as pkexec receives them and once as the registration script
  // does.
  const std::string tail =
      trovix::GetCurrentUserName().toStdString() + " " + data + "/videoserverd.config " + data + "/dumps";
  // The order is the point: check, pkexec, the script that pkexec runs, and only then the start.
  // pkexec is given the full path of the script, while the script logs itself by its bare name.
  QCOMPARE(scripts_->CallLines(),
           Lines({"install_services.sh is-service korvane-server",
                  "pkexec " + scripts_->ScriptPath("register_video_service") + " register korvane-server " + tail,
                  "register_video_service register korvane-server " + tail, "serverctl.sh start"}));
}

// Three starts with the same failing registration show when its result counts. With start exit 6
// the registration's failure is returned, with 0 the start is a success, and with 4 the missing
// privilege is returned.
void ServerControlTest::AFailedRegistrationIsLoggedAndTheStartDecides() {
  scripts_->Plan("install_services.sh", "is-service", 6);
  scripts_->Plan("register_video_service", "register", 1);
  scripts_->Plan("serverctl.sh", "start", 6);
  // Has to exist before the start, since the message is logged while StartService runs.
  test_support::LogCapture log;
  QCOMPARE(trovix::StartService(policy_), trovix::kServiceRegistrationFailed);
  QVERIFY(log.Contains("Failed to register the service korvane-server: 1"));
  // The last call being the start shows that a failed registration does not end the attempt early.
  QCOMPARE(scripts_->Calls().back().Line(), std::string("serverctl.sh start"));
  // A start that works in spite of it (the service was there after all) is a start.
  scripts_->Plan("serverctl.sh", "start", 0);
  QCOMPARE(trovix::StartService(policy_), trovix::kServiceSuccess);
  // A start failing for another reason reports that one.
  scripts_->Plan("serverctl.sh", "start", 4);
  QCOMPARE(trovix::StartService(policy_), trovix::kServiceNoPrivileges);
}

void ServerControlTest::AsRootTheRegistrationNeedsNoPkexec() {
  policy_.effectiveUser = ::getuid();  // the trusted owner, as root is
  // With pkexec gone, a start that still went through it could not register the service.
  scripts_->RemovePkexec();
  scripts_->Plan("install_services.sh", "is-service", 6);
  QCOMPARE(trovix::StartService(policy_), trovix::kServiceSuccess);
  const std::string data = home_->Path() + "/.KorvaneServer";
  const std::string tail =
      trovix::GetCurrentUserName().toStdString() + " " + data + "/videoserverd.config " + data + "/dumps";
  // The same calls as for an ordinary user, less the pkexec line.
  QCOMPARE(scripts_->CallLines(),
           Lines({"install_services.sh is-service korvane-server",
                  "register_video_service register korvane-server " + tail, "serverctl.sh start"}));
}

// The registration could not run, or failed, and the start then finds the
// service not registered (exit 6) or the control script missing: the
// registration's cause is the result.
void ServerControlTest::WhyTheRegistrationFailedIsTheCause_data() {
  // Either a word that selects a branch in the test below or a number, which becomes the exit code
  // of the registration script.
  QTest::addColumn<QString>("setup");
  QTest::addColumn<bool>("asRoot");
  QTest::addColumn<int>("result");
  QTest::newRow("pkexec not installed") << "no pkexec" << false << trovix::kServicePkexecMissing;
  // pkexec itself exits with 126 when the prompt is dismissed and with 127 when authorization is
  // refused. Here the fake registration script ends with those codes in its place.
  QTest::newRow("prompt dismissed") << "126" << false << trovix::kServiceAuthorizationDismissed;
  QTest::newRow("not authorized") << "127" << false << trovix::kServiceAuthorizationRefused;
  QTest::newRow("script missing") << "missing" << false << trovix::kServiceRegistrationScriptMissing;
  QTest::newRow("script missing, as root") << "missing" << true << trovix::kServiceRegistrationScriptMissing;
  // The setup gives the script mode 0775. Its owner stays the trusted one, so the group's write
  // permission alone causes the refusal, with pkexec or without it.
  QTest::newRow("script writable by others") << "untrusted" << false << trovix::kServiceRegistrationUntrusted;
  QTest::newRow("script writable by others, as root") << "untrusted" << true << trovix::kServiceRegistrationUntrusted;
  QTest::newRow("script failed") << "1" << true << trovix::kServiceRegistrationFailed;
  QTest::newRow("script without privilege") << "4" << false << trovix::kServiceNoPrivileges;
  // No exit 6 can come from a control script that is not there, yet the dismissed prompt is still
  // reported rather than the missing script.
  QTest::newRow("and serverctl.sh missing too") << "no serverctl" << false << trovix::kServiceAuthorizationDismissed;
}

void ServerControlTest::WhyTheRegistrationFailedIsTheCause() {
  QFETCH(QString, setup);
  QFETCH(bool, asRoot);
  QFETCH(int, result);
  if (asRoot) policy_.effectiveUser = ::getuid();
  scripts_->Plan("install_services.sh", "is-service", 6);
  // The start has to fail with 6 here. If it succeeded, the result would be success and the
  // registration's cause would not be seen.
  scripts_->Plan("serverctl.sh", "start", 6);
  if (setup == QStringLiteral("no pkexec")) {
    scripts_->RemovePkexec();
  } else if (setup == QStringLiteral("missing")) {
    scripts_->Remove("register_video_service");
  } else if (setup == QStringLiteral("untrusted")) {
    ::chmod(scripts_->ScriptPath("register_video_service").c_str(), 0775);
  } else if (setup == QStringLiteral("no serverctl")) {
    scripts_->Remove("serverctl.sh");
    scripts_->Plan("register_video_service", "register", 126);
  } else {
    // toInt() gives 0 for text that is no number, so a new setup word needs a branch of its own.
    // Otherwise it would plan a registration that succeeds.
    scripts_->Plan("register_video_service", "register", setup.toInt());
  }
  QCOMPARE(trovix::StartService(policy_), result);
}

void ServerControlTest::ResultCodes_data() {
  QTest::addColumn<QString>("action");
  QTest::addColumn<int>("result");
  QTest::newRow("exit 0") << "0" << trovix::kServiceSuccess;
  QTest::newRow("exit 4: no privileges") << "4" << trovix::kServiceNoPrivileges;
  QTest::newRow("exit 3") << "3" << trovix::kServiceFailure;
  // No registration is made to fail in this test, so exit 6 has no earlier cause to report and
  // counts as a plain failure.
  QTest::newRow("exit 6: not registered") << "6" << trovix::kServiceFailure;
  QTest::newRow("crash") << FakeServiceScripts::kCrash << trovix::kServiceFailure;
  QTest::newRow("hang") << FakeServiceScripts::kBlock << trovix::kServiceFailure;
}

void ServerControlTest::ResultCodes() {
  QFETCH(QString, action);
  QFETCH(int, result);
  // Only the hanging row shortens the unit: at 50 ms, the 600 ms limit is 12 units. The other rows
  // keep the default, so that a slow machine does not turn their exit codes into time-outs.
  if (action == QLatin1String(FakeServiceScripts::kBlock))
    policy_.timeLimitUnit = std::chrono::milliseconds(50);  // 600 ms each
  scripts_->Plan("serverctl.sh", "start", action.toStdString());
  scripts_->Plan("serverctl.sh", "stop", action.toStdString());
  const auto session = trovix::VideoServerLiteSession::Create(policy_);
  QCOMPARE(session->Start(), result);
  // The stop runs even after a failed start, on the same session, and maps the script's exit codes
  // in the same way.
  QCOMPARE(session->Stop(), result);
}

void ServerControlTest::StatusCodes_data() {
  QTest::addColumn<QString>("action");
  QTest::addColumn<QString>("output");
  // One script answer is read in two ways: result is what GetServiceStatus returns, while health
  // and restarts come from QueryServiceHealth, which tells more states apart.
  QTest::addColumn<int>("result");
  QTest::addColumn<int>("health");
  QTest::addColumn<int>("restarts");
  QTest::newRow("running") << "0"
                           << "" << trovix::kServiceRunning << int(trovix::kHealthRunning) << 0;
  QTest::newRow("running, restarted") << "0"
                                      << "restarts=3" << trovix::kServiceRunning << int(trovix::kHealthRunning) << 3;
  // The count is taken only when the whole output fits, so "restarts=3 or so" gives 0 and not 3.
  QTest::newRow("running, other words") << "0"
                                        << "restarts=3 or so" << trovix::kServiceRunning << int(trovix::kHealthRunning)
                                        << 0;
  QTest::newRow("not running") << "3"
                               << "" << trovix::kServiceNotRunning << int(trovix::kHealthNotRunning) << 0;
  // Exit 150 is merely "not running" to GetServiceStatus. Only the health query tells it from 3
  // (not running) and 151 (given up).
  QTest::newRow("restarting") << "150"
                              << "stopped unexpectedly; restarting" << trovix::kServiceNotRunning
                              << int(trovix::kHealthRestarting) << 0;
  QTest::newRow("given up") << "151"
                            << "" << trovix::kServiceNotRunning << int(trovix::kHealthFailed) << 0;
  // The output names 3 restarts, but the script failed, so the count stays 0.
  QTest::newRow("failure") << "1"
                           << "restarts=3" << trovix::kServiceNotRunning << int(trovix::kHealthNotRunning) << 0;
  QTest::newRow("crash") << FakeServiceScripts::kCrash << "" << trovix::kServiceNotRunning
                         << int(trovix::kHealthNotRunning) << 0;
  QTest::newRow("hang") << FakeServiceScripts::kBlock << "" << trovix::kServiceNotRunning
                        << int(trovix::kHealthNotRunning) << 0;
}

void ServerControlTest::StatusCodes() {
  QFETCH(QString, action);
  QFETCH(QString, output);
  QFETCH(int, result);
  QFETCH(int, health);
  QFETCH(int, restarts);
  // Long enough for the fake script to log its call on a loaded machine
  // before it is killed.
  if (action == QLatin1String(FakeServiceScripts::kBlock)) policy_.timeLimitUnit = std::chrono::milliseconds(1000);
  scripts_->Plan("serverctl.sh", "status", action.toStdString());
  if (!output.isEmpty()) scripts_->PlanOutput("serverctl.sh", "status", output.toStdString());
  QCOMPARE(trovix::GetServiceStatus(policy_), result);
  const trovix::ServiceHealth answer = trovix::QueryServiceHealth(policy_);
  QCOMPARE(int(answer.state), health);
  QCOMPARE(answer.restarts, restarts);
  // Each of the two queries runs the script exactly once, also after a crash or a time-out, and
  // neither checks the registration.
  QCOMPARE(scripts_->CallLines(), Lines({"serverctl.sh status", "serverctl.sh status"}));
}

void ServerControlTest::AMissingScriptStillChecksTheRegistration() {
  scripts_->Remove("serverctl.sh");
  QCOMPARE(trovix::GetServiceStatus(policy_), trovix::kServiceScriptMissing);
  // A status query without its script ends before any process is run.
  QVERIFY(scripts_->Calls().empty());
  scripts_->Plan("install_services.sh", "is-service", 6);
  // The registration succeeds this time, so the missing control script is itself the cause, unlike
  // the row where the prompt was dismissed as well.
  QCOMPARE(trovix::StartService(policy_), trovix::kServiceControlScriptMissing);
  const auto lines = scripts_->CallLines();
  QCOMPARE(lines.size(), 3u);  // the check, pkexec and the registration
  // rfind() with position 0 can match only at the very beginning, which makes this a test for the
  // prefix.
  QCOMPARE(lines[2].rfind("register_video_service register", 0), 0u);
  QCOMPARE(trovix::StopService(policy_), trovix::kServiceControlScriptMissing);
}

void ServerControlTest::AMissingServerProgramIsTheCause() {
  scripts_->Plan("install_services.sh", "is-service", 0);
  scripts_->Plan("serverctl.sh", "start", 5);  // its exit code for a missing videoserverd
  QCOMPARE(trovix::StartService(policy_), trovix::kServiceProgramMissing);
}

void ServerControlTest::ControlObjectRunsTheSessionOnItsThread() {
  scripts_->Plan("install_services.sh", "is-service", 0);
  // The stop gets another exit code than the start, so a result delivered with the wrong signal
  // would be noticed.
  scripts_->Plan("serverctl.sh", "stop", 4);
  trovix::AsyncVideoServerCtl control;
  ThreadRecorder recorder;
  connect(&control, &trovix::AsyncVideoServerCtl::Started, &recorder, &ThreadRecorder::OnResult, Qt::DirectConnection);
  // The signals come from the control thread, maybe before a wait could start:
  // the spies are polled.
  QSignalSpy started(&control, &trovix::AsyncVideoServerCtl::Started);
  QSignalSpy stopped(&control, &trovix::AsyncVideoServerCtl::Stopped);
  control.Start(trovix::VideoServerLiteSession::Create(policy_));
  control.Stop();  // queued behind the start, on the session kept
  QTRY_COMPARE_WITH_TIMEOUT(stopped.count(), 1, 10000);
  // No wait is needed: the stop was queued behind the start, so its result arriving means that the
  // start's has been sent.
  QCOMPARE(started.count(), 1);
  QCOMPARE(started[0][0].toInt(), trovix::kServiceSuccess);
  QCOMPARE(stopped[0][0].toInt(), trovix::kServiceNoPrivileges);
  QVERIFY(recorder.thread_ != nullptr);
  QVERIFY(recorder.thread_ != QThread::currentThread());
  QCOMPARE(scripts_->CallLines(),
           Lines({"install_services.sh is-service korvane-server", "serverctl.sh start", "serverctl.sh stop"}));
}

void ServerControlTest::ControlObjectWithoutSessionFails() {
  trovix::AsyncVideoServerCtl control;
  QSignalSpy started(&control, &trovix::AsyncVideoServerCtl::Started);
  QSignalSpy stopped(&control, &trovix::AsyncVideoServerCtl::Stopped);
  control.Stop();
  // Each step waits for its signal before the next one, so every result belongs to a known call.
  QTRY_COMPARE_WITH_TIMEOUT(stopped.count(), 1, 5000);
  QCOMPARE(stopped[0][0].toInt(), trovix::kServiceFailure);
  control.Start(nullptr);
  QTRY_COMPARE_WITH_TIMEOUT(started.count(), 1, 5000);
  QCOMPARE(started[0][0].toInt(), trovix::kServiceFailure);
  // A session set this way can be stopped without a start through this object.
  control.SetSession(trovix::VideoServerLiteSession::Create(policy_));
  control.Stop();
  QTRY_COMPARE_WITH_TIMEOUT(stopped.count(), 2, 5000);
  QCOMPARE(stopped[1][0].toInt(), trovix::kServiceSuccess);
  // The single line also shows that the stop and the start without a session ran no script.
  QVERIFY(scripts_->CallLines() == Lines({"serverctl.sh stop"}));
}

// The .moc file included below holds the meta-object code of the Q_OBJECT classes defined in this
// source file, so it has to come after them.
TROVIX_QTEST_MAIN(ServerControlTest)
#include "server_control_test.moc"
