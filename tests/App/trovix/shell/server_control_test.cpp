// Server control over fake service scripts and a fake pkexec: the order of
// the scripts a start runs, the result codes, the time limits and the control
// object's thread.
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <unistd.h>

#include <chrono>

#include "config/ServiceScripts.h"
#include "env_guard.h"
#include "fake_service_scripts.h"
#include "log_capture.h"
#include "shell/ServerControl.h"
#include "test_paths.h"

namespace {

using test_support::FakeServiceScripts;

std::vector<std::string> Lines(std::initializer_list<std::string> lines) { return lines; }

// Records the thread that emitted the signal (connect it directly).
class ThreadRecorder : public QObject {
  Q_OBJECT

 public:
  QThread* thread_ = nullptr;

 public slots:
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
  void ResultCodes_data();
  void ResultCodes();
  void StatusCodes_data();
  void StatusCodes();
  void AMissingScriptStillChecksTheRegistration();
  void ControlObjectRunsTheSessionOnItsThread();
  void ControlObjectWithoutSessionFails();

 private:
  std::unique_ptr<test_support::TempDir> home_;
  std::unique_ptr<test_support::EnvGuard> homeGuard_;
  std::unique_ptr<FakeServiceScripts> scripts_;
};

void ServerControlTest::init() {
  home_ = std::make_unique<test_support::TempDir>();
  homeGuard_ = std::make_unique<test_support::EnvGuard>("HOME", home_->Path());
  scripts_ = std::make_unique<FakeServiceScripts>();
  SetTrustedScriptOwnerForTesting(::getuid());
}

void ServerControlTest::cleanup() {
  SetTrustedScriptOwnerForTesting(0);
  SetServiceTimeLimitUnit(std::chrono::seconds(10));
  scripts_.reset();
  homeGuard_.reset();
  home_.reset();
}

void ServerControlTest::StartOfARegisteredServiceNeedsNoPkexec() {
  scripts_->Plan("install_services.sh", "is-service", 0);
  QCOMPARE(StartService(), kServiceSuccess);
  QCOMPARE(scripts_->CallLines(), Lines({"install_services.sh is-service korvane-server", "serverctl.sh start"}));
}

void ServerControlTest::StartRegistersAServiceFirst() {
  scripts_->Plan("install_services.sh", "is-service", 6);
  QCOMPARE(StartService(), kServiceSuccess);
  const std::string data = home_->Path() + "/.KorvaneServer";
  const std::string tail = GetCurrentUserName().toStdString() + " " + data + "/videoserverd.config " + data + "/dumps";
  QCOMPARE(scripts_->CallLines(),
           Lines({"install_services.sh is-service korvane-server",
                  "pkexec " + scripts_->ScriptPath("register_video_service") + " register korvane-server " + tail,
                  "register_video_service register korvane-server " + tail, "serverctl.sh start"}));
}

void ServerControlTest::AFailedRegistrationIsLoggedAndTheStartDecides() {
  scripts_->Plan("install_services.sh", "is-service", 6);
  scripts_->Plan("register_video_service", "register", 1);
  scripts_->Plan("serverctl.sh", "start", 6);
  test_support::LogCapture log;
  QCOMPARE(StartService(), kServiceFailure);
  QVERIFY(log.Contains("Failed to register the service korvane-server"));
  QCOMPARE(scripts_->Calls().back().Line(), std::string("serverctl.sh start"));
}

void ServerControlTest::ResultCodes_data() {
  QTest::addColumn<QString>("action");
  QTest::addColumn<int>("result");
  QTest::newRow("exit 0") << "0" << kServiceSuccess;
  QTest::newRow("exit 4: no privileges") << "4" << kServiceNoPrivileges;
  QTest::newRow("exit 3") << "3" << kServiceFailure;
  QTest::newRow("exit 5") << "5" << kServiceFailure;
  QTest::newRow("crash") << FakeServiceScripts::kCrash << kServiceFailure;
  QTest::newRow("hang") << FakeServiceScripts::kBlock << kServiceFailure;
  QTest::newRow("missing") << "missing" << kServiceFailure;
}

void ServerControlTest::ResultCodes() {
  QFETCH(QString, action);
  QFETCH(int, result);
  if (action == FakeServiceScripts::kBlock) SetServiceTimeLimitUnit(std::chrono::milliseconds(50));  // 600 ms each
  if (action == "missing") {
    scripts_->Remove("serverctl.sh");
  } else {
    scripts_->Plan("serverctl.sh", "start", action.toStdString());
    scripts_->Plan("serverctl.sh", "stop", action.toStdString());
  }
  const auto session = VideoServerLiteSession::Create();
  QCOMPARE(session->Start(), result);
  QCOMPARE(session->Stop(), result);
}

void ServerControlTest::StatusCodes_data() {
  QTest::addColumn<QString>("action");
  QTest::addColumn<int>("result");
  QTest::newRow("running") << "0" << kServiceRunning;
  QTest::newRow("not running") << "3" << kServiceNotRunning;
  QTest::newRow("crash") << FakeServiceScripts::kCrash << kServiceNotRunning;
  QTest::newRow("hang") << FakeServiceScripts::kBlock << kServiceNotRunning;
}

void ServerControlTest::StatusCodes() {
  QFETCH(QString, action);
  QFETCH(int, result);
  // Long enough for the fake script to log its call on a loaded machine
  // before it is killed.
  if (action == FakeServiceScripts::kBlock) SetServiceTimeLimitUnit(std::chrono::milliseconds(1000));
  scripts_->Plan("serverctl.sh", "status", action.toStdString());
  QCOMPARE(GetServiceStatus(), result);
  QCOMPARE(scripts_->CallLines(), Lines({"serverctl.sh status"}));
}

void ServerControlTest::AMissingScriptStillChecksTheRegistration() {
  scripts_->Remove("serverctl.sh");
  QCOMPARE(GetServiceStatus(), kServiceScriptMissing);
  QVERIFY(scripts_->Calls().empty());
  scripts_->Plan("install_services.sh", "is-service", 6);
  QCOMPARE(StartService(), kServiceFailure);
  const auto lines = scripts_->CallLines();
  QCOMPARE(lines.size(), 3u);  // the check, pkexec and the registration
  QCOMPARE(lines[2].rfind("register_video_service register", 0), 0u);
}

void ServerControlTest::ControlObjectRunsTheSessionOnItsThread() {
  scripts_->Plan("install_services.sh", "is-service", 0);
  scripts_->Plan("serverctl.sh", "stop", 4);
  AsyncVideoServerCtl control;
  ThreadRecorder recorder;
  connect(&control, &AsyncVideoServerCtl::Started, &recorder, &ThreadRecorder::OnResult, Qt::DirectConnection);
  // The signals come from the control thread, maybe before a wait could start:
  // the spies are polled.
  QSignalSpy started(&control, &AsyncVideoServerCtl::Started);
  QSignalSpy stopped(&control, &AsyncVideoServerCtl::Stopped);
  control.Start(VideoServerLiteSession::Create());
  control.Stop();  // queued behind the start, on the session kept
  QTRY_COMPARE_WITH_TIMEOUT(stopped.count(), 1, 10000);
  QCOMPARE(started.count(), 1);
  QCOMPARE(started[0][0].toInt(), kServiceSuccess);
  QCOMPARE(stopped[0][0].toInt(), kServiceNoPrivileges);
  QVERIFY(recorder.thread_ != nullptr);
  QVERIFY(recorder.thread_ != QThread::currentThread());
  QCOMPARE(scripts_->CallLines(),
           Lines({"install_services.sh is-service korvane-server", "serverctl.sh start", "serverctl.sh stop"}));
}

void ServerControlTest::ControlObjectWithoutSessionFails() {
  AsyncVideoServerCtl control;
  QSignalSpy started(&control, &AsyncVideoServerCtl::Started);
  QSignalSpy stopped(&control, &AsyncVideoServerCtl::Stopped);
  control.Stop();
  QTRY_COMPARE_WITH_TIMEOUT(stopped.count(), 1, 5000);
  QCOMPARE(stopped[0][0].toInt(), kServiceFailure);
  control.Start(nullptr);
  QTRY_COMPARE_WITH_TIMEOUT(started.count(), 1, 5000);
  QCOMPARE(started[0][0].toInt(), kServiceFailure);
  control.SetSession(VideoServerLiteSession::Create());
  control.Stop();
  QTRY_COMPARE_WITH_TIMEOUT(stopped.count(), 2, 5000);
  QCOMPARE(stopped[1][0].toInt(), kServiceSuccess);
  QVERIFY(scripts_->CallLines() == Lines({"serverctl.sh stop"}));
}

QTEST_MAIN(ServerControlTest)
#include "server_control_test.moc"
