// The server state machine over fake service scripts and a recording host:
// starts and their results, the adoption of a service started elsewhere, a
// service that ends by itself, stops and their time-out, the exit flow in
// every state, and the cloud status read from a state file of the test's own.
#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "config/ServiceScripts.h"
#include "env_guard.h"
#include "fake_service_scripts.h"
#include "log_capture.h"
#include "qtest_main.h"
#include "shell/ServerControl.h"
#include "shell/ServerStateMachine.h"
#include "test_paths.h"
#include "utils/file_security.h"

namespace {

using test_support::FakeServiceScripts;

// An hour is far longer than a test runs, so the polling timers stay silent and a status is read
// only when the test asks for it.
constexpr std::chrono::hours kNever(1);

// Records what the machine asks of the window, one line per request.
class RecordingHost : public trovix::ServerStateMachine::Host {
 public:
  // The event is recorded before the answer is given, so a refused save shows up in the list too.
  bool SaveBeforeStart() override {
    events.push_back("save");
    return saveSucceeds;
  }
  void OnServiceStopped() override { events.push_back("stopped"); }
  void OnStoppedStateEntered() override { events.push_back("stopped state"); }
  void ReportStartFailure(int errorCode) override { events.push_back("start failure " + std::to_string(errorCode)); }
  void ReportStopFailure(int errorCode) override { events.push_back("stop failure " + std::to_string(errorCode)); }
  // Answers at once instead of showing a dialog, so exitChoice has to be set before the machine
  // asks. The text is kept apart from the event line, and only the latest one is held.
  int AskExitChoice(int buttons, const QString& text, bool warning) override {
    events.push_back("ask " + std::to_string(buttons) + (warning ? " warning" : " question"));
    askedText = text;
    return exitChoice;
  }
  void Quit() override { events.push_back("quit"); }

  // One list for all kinds of request, so that a test can check their order among each other, such
  // as "stopped" before "quit".
  std::vector<std::string> events;
  bool saveSucceeds = true;
  // 0 stands for a cancelled question, so a test that does not set a choice never exits by
  // accident.
  int exitChoice = 0;
  QString askedText;
};

std::vector<std::string> Lines(std::initializer_list<std::string> lines) { return lines; }

// A state file name no other test uses.
std::string UniqueStateFileName() {
  // The process id keeps test programs running side by side apart, and the counter keeps the tests
  // of one program apart: process 4711 would use names ending in 4711-0, 4711-1 and so on.
  static std::atomic<int> counter{0};
  return "trovix-state-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
}

// Takes the first argument of each recorded signal, in the order of emission, so that a whole
// sequence of states can be compared at once.
std::vector<int> States(const QSignalSpy& spy) {
  std::vector<int> states;
  for (const auto& arguments : spy) states.push_back(arguments[0].toInt());
  return states;
}

}  // namespace

// Each test builds its own machine as a local object over the shared fake scripts and host. It
// plans an exit code, gives a command, lets the event loop run until the state has changed, and
// then compares the host's events and the script calls.
class ServerStateMachineTest : public QObject {
  Q_OBJECT

 private slots:
  void init();
  void cleanup();
  void StartResults_data();
  void StartResults();
  void AFailedSaveStartsNothing();
  void AServiceStartedElsewhereIsAdoptedWithoutSaving();
  void AServiceThatEndsByItselfIsDroppedSilently();
  void AMissingStatusScriptChangesNothing();
  void AnUnexpectedStopIsToldWithItsOutcome();
  void TheStatusIsAskedOffTheGuiThread();
  void CommandsWhileStartingDoNothing();
  void AStopHeldPastTheTimeOutIsOnlyLogged();
  void StopFailures_data();
  void StopFailures();
  void ExitWhenStoppedQuits();
  void ExitWhileRunningAsks_data();
  void ExitWhileRunningAsks();
  void AFailedStopForExitOffersToKeepTheServiceRunning_data();
  void AFailedStopForExitOffersToKeepTheServiceRunning();
  void CloudStatusFromTheStateFile();
  void TheCloudStatusIsTheRegisteredServicesNotAnotherServers();
  void TheTimersPollByThemselves();

 private:
  // The defaults switch both timers off in practice. Only the test of the polling itself passes
  // short periods.
  trovix::ServerWatchOptions Options(std::chrono::milliseconds servicePeriod = kNever,
                                     std::chrono::milliseconds cloudPeriod = kNever) const;
  // A machine that has adopted a running service.
  void Adopt(trovix::ServerStateMachine& machine);
  // Asks the status and waits until the answer has been applied.
  void CheckStatus(trovix::ServerStateMachine& machine);
  // Lets a run held at the gate go when the test returns before it does so
  // itself (a failed check): the machine would otherwise wait for the script
  // as it goes. Made after the machine, so it acts first.
  auto ReleaseGateOnReturn() {
    // The 0 is what the held script then ends with. A test that gets as far as opening the gate
    // itself calls dismiss() first, so that the gate is not released a second time. The body
    // stands in the class because the auto return type has to be known before the first use.
    return qScopeGuard([this] { scripts_->ReleaseGate(0); });
  }

  std::unique_ptr<test_support::TempDir> home_;
  std::unique_ptr<test_support::EnvGuard> homeGuard_;
  std::unique_ptr<FakeServiceScripts> scripts_;
  // Unset for as long as the test object lives, not per test. A test that needs a folder sets the
  // variable with a guard of its own, nested inside this one.
  test_support::EnvGuard stateFolder_{"KORVANE_STATE_DIR", std::nullopt};  // the state file lies in "/tmp/"
  std::string stateFile_;
  RecordingHost host_;
};

void ServerStateMachineTest::init() {
  home_ = std::make_unique<test_support::TempDir>();
  homeGuard_ = std::make_unique<test_support::EnvGuard>("HOME", home_->Path());
  scripts_ = std::make_unique<FakeServiceScripts>();
  // The starting point of every test is a service that is registered but not running. A test plans
  // over these two where it needs something else.
  scripts_->Plan("install_services.sh", "is-service", 0);
  scripts_->Plan("serverctl.sh", "status", 3);  // not running
  stateFile_ = UniqueStateFileName();
  // A fresh host drops the recorded events and also sets saveSucceeds and exitChoice back to their
  // defaults.
  host_ = RecordingHost();
}

// The machines are locals of the test functions, so they are gone before their scripts are.
// Unlinking a state file that a test never made only returns an error, which is ignored.
void ServerStateMachineTest::cleanup() {
  ::unlink(("/tmp/" + stateFile_).c_str());
  scripts_.reset();
  homeGuard_.reset();
  home_.reset();
}

trovix::ServerWatchOptions ServerStateMachineTest::Options(std::chrono::milliseconds servicePeriod,
                                                           std::chrono::milliseconds cloudPeriod) const {
  trovix::ServerWatchOptions options;
  options.serviceStatusPeriod = servicePeriod;
  options.cloudStatusPeriod = cloudPeriod;
  // Naming the file here keeps the machine away from the state of a real server on the same
  // computer.
  options.stateFileName = stateFile_;
  options.scripts.trustedOwner = ::getuid();  // the fake scripts' owner stands for root
  return options;
}

void ServerStateMachineTest::CheckStatus(trovix::ServerStateMachine& machine) {
  // The spy is set up before the question, so the answer cannot be missed. Waiting for this signal
  // rather than for a state also works when the answer changes nothing.
  QSignalSpy checked(&machine, &trovix::ServerStateMachine::ServiceStatusChecked);
  machine.CheckServiceStatus();
  QTRY_COMPARE(checked.count(), 1);
}

void ServerStateMachineTest::Adopt(trovix::ServerStateMachine& machine) {
  scripts_->Plan("serverctl.sh", "status", 0);
  CheckStatus(machine);
  // Only the status script has run by now: exit 0 from it is enough to take the machine from
  // stopped to started.
  QCOMPARE(machine.State(), trovix::ServerState::kStarted);
  scripts_->Plan("serverctl.sh", "status", 0);
  // The status call made here is forgotten, so a test can compare the call list with just what it
  // caused itself.
  scripts_->ClearCalls();
}

void ServerStateMachineTest::StartResults_data() {
  // The report column is the host event expected after the start, and an empty one marks the start
  // that succeeds. Exit code 4 is reported to the host as -1, and 1 as -2.
  QTest::addColumn<int>("exitCode");
  QTest::addColumn<int>("finalState");
  QTest::addColumn<QString>("report");
  QTest::newRow("started") << 0 << int(trovix::ServerState::kStarted) << "";
  QTest::newRow("no privileges") << 4 << int(trovix::ServerState::kStopped) << "start failure -1";
  QTest::newRow("other failure") << 1 << int(trovix::ServerState::kStopped) << "start failure -2";
}

void ServerStateMachineTest::StartResults() {
  QFETCH(int, exitCode);
  QFETCH(int, finalState);
  QFETCH(QString, report);
  scripts_->Plan("serverctl.sh", "start", exitCode);
  test_support::LogCapture log;
  trovix::ServerStateMachine machine(host_, Options());
  // Connected before the command, since the change to starting is made inside StartStop() and
  // would otherwise be missed.
  QSignalSpy changes(&machine, &trovix::ServerStateMachine::StateChanging);
  machine.StartStop();
  // Checked without waiting: the state changes at once, while the scripts' result arrives later
  // through the event loop.
  QCOMPARE(machine.State(), trovix::ServerState::kStarting);
  QTRY_COMPARE(changes.count(), 2);
  // For exit code 4 the sequence is starting and then stopped; a successful start ends in started
  // instead.
  QCOMPARE(States(changes), (std::vector<int>{trovix::ServerState::kStarting, finalState}));
  QCOMPARE(int(machine.State()), finalState);

  std::vector<std::string> events{"save"};
  std::vector<std::string> calls{"install_services.sh is-service korvane-server", "serverctl.sh start"};
  if (!report.isEmpty()) {
    events.push_back(report.toStdString());
    calls.push_back("serverctl.sh stop");  // undoes what part of the start happened
  }
  QCOMPARE(host_.events, events);
  // This comparison has to wait, because after a failed start the machine is already stopped when
  // the undoing stop script is still to run.
  QTRY_COMPARE(scripts_->CallLines(), calls);
  // The states are logged as numbers: 0 is stopped and 1 is starting. The command is logged before
  // the change it causes, so its line comes first.
  QCOMPARE(log.Messages("trovix").front(), std::string("OnStartStop, current state: 0"));
  QVERIFY(log.Contains("ChangeServerState to: 1"));
}

void ServerStateMachineTest::AFailedSaveStartsNothing() {
  host_.saveSucceeds = false;
  trovix::ServerStateMachine machine(host_, Options());
  QSignalSpy changes(&machine, &trovix::ServerStateMachine::StateChanging);
  // The save is asked inside this call and its refusal ends the start there, so everything below
  // can be checked without waiting.
  machine.StartStop();
  QCOMPARE(machine.State(), trovix::ServerState::kStopped);
  QCOMPARE(changes.count(), 0);
  QCOMPARE(host_.events, Lines({"save"}));
  QVERIFY(scripts_->Calls().empty());
}

void ServerStateMachineTest::AServiceStartedElsewhereIsAdoptedWithoutSaving() {
  trovix::ServerStateMachine machine(host_, Options());
  // The first answer, exit 3, matches the state the machine begins in. This shows that asking
  // alone does not move it.
  CheckStatus(machine);  // not running
  QCOMPARE(machine.State(), trovix::ServerState::kStopped);
  Adopt(machine);
  // The service already runs with its configuration, so the window is not asked to save, and it is
  // not told of the adoption either.
  QVERIFY(host_.events.empty());
  // The adopted session is the one a stop stops.
  machine.StartStop();
  QCOMPARE(machine.State(), trovix::ServerState::kStopping);
  QTRY_COMPARE(machine.State(), trovix::ServerState::kStopped);
  QCOMPARE(host_.events, Lines({"stopped", "stopped state"}));
  // Adopt() has cleared the earlier calls, so this also shows that a stop does not check the
  // registration first.
  QCOMPARE(scripts_->CallLines(), Lines({"serverctl.sh stop"}));
}

void ServerStateMachineTest::AServiceThatEndsByItselfIsDroppedSilently() {
  trovix::ServerStateMachine machine(host_, Options());
  Adopt(machine);
  QSignalSpy changes(&machine, &trovix::ServerStateMachine::StateChanging);
  CheckStatus(machine);  // still running: nothing changes
  QCOMPARE(changes.count(), 0);
  scripts_->Plan("serverctl.sh", "status", 3);
  CheckStatus(machine);
  QCOMPARE(machine.State(), trovix::ServerState::kStopped);
  // The state goes straight to stopped, without the stopping state that a commanded stop passes
  // through.
  QCOMPARE(States(changes), (std::vector<int>{trovix::ServerState::kStopped}));
  QVERIFY(host_.events.empty());  // no message, no OnServerStopped
}

// The service manager restarts a crashed server: the machine keeps the
// service started meanwhile and tells what happened; a server given up is
// stopped.
void ServerStateMachineTest::AnUnexpectedStopIsToldWithItsOutcome() {
  trovix::ServerStateMachine machine(host_, Options());
  Adopt(machine);
  QSignalSpy notices(&machine, &trovix::ServerStateMachine::UnexpectedStop);
  QSignalSpy changes(&machine, &trovix::ServerStateMachine::StateChanging);
  // Turns the notices so far into a plain list. It is called again after each stage, and the list
  // keeps growing because the spy is never cleared.
  const auto told = [&notices] {
    std::vector<int> list;
    for (const auto& arguments : notices) list.push_back(arguments[0].value<trovix::UnexpectedStopNotice_t>());
    return list;
  };
  // Exit 150 says that the server is being restarted. Each answer in this test is given twice, and
  // only the first of the two may lead to a notice.
  scripts_->Plan("serverctl.sh", "status", 150);
  CheckStatus(machine);
  CheckStatus(machine);
  QCOMPARE(machine.State(), trovix::ServerState::kStarted);
  scripts_->Plan("serverctl.sh", "status", 0);
  // Running again with a restart count of 1 is what turns the earlier stop into the notice of a
  // restart.
  scripts_->PlanOutput("serverctl.sh", "status", "restarts=1");
  CheckStatus(machine);
  CheckStatus(machine);
  QCOMPARE(told(), (std::vector<int>{trovix::kStoppedUnexpectedly, trovix::kRestartedAfterStop}));
  // Even while the script answered 150 the machine stayed started, so a window that follows the
  // state does not flicker during a restart.
  QCOMPARE(changes.count(), 0);

  // Exit 151 says that the restarts were given up, and only this answer ends the started state.
  scripts_->Plan("serverctl.sh", "status", 151);
  CheckStatus(machine);
  CheckStatus(machine);
  QCOMPARE(machine.State(), trovix::ServerState::kStopped);
  QCOMPARE(told(),
           (std::vector<int>{trovix::kStoppedUnexpectedly, trovix::kRestartedAfterStop, trovix::kNotRestarted}));
  QVERIFY(host_.events.empty());
}

void ServerStateMachineTest::AMissingStatusScriptChangesNothing() {
  trovix::ServerStateMachine machine(host_, Options());
  Adopt(machine);
  // Removed only after the adoption. A script that cannot be asked is no proof that the service
  // ended, so the state is kept, although the query still reports that it is done.
  scripts_->Remove("serverctl.sh");
  CheckStatus(machine);
  QCOMPARE(machine.State(), trovix::ServerState::kStarted);
}

// The status script runs while the GUI thread goes on with its events; its
// answer arrives once the script ends.
void ServerStateMachineTest::TheStatusIsAskedOffTheGuiThread() {
  // The gate holds the script until ReleaseGate() is called, so the time at which the answer
  // arrives is in the test's hands.
  scripts_->Plan("serverctl.sh", "status", FakeServiceScripts::kGate);
  trovix::ServerStateMachine machine(host_, Options());
  // Opens the gate once the test has seen the GUI thread free, or after a
  // bound no passing run reaches (a machine that waits for the script on the
  // GUI thread would otherwise wait for good).
  std::mutex mutex;
  std::condition_variable seen;
  bool guiThreadFree = false;
  // The gate is opened from a thread of its own, because a GUI thread stuck in the query could not
  // open it and the test would hang instead of failing.
  std::thread opener([&] {
    std::unique_lock<std::mutex> lock(mutex);
    // The predicate covers a flag set before this wait begins as well as a wake-up without cause.
    // In both cases the flag decides and not the notification.
    seen.wait_for(lock, std::chrono::seconds(20), [&] { return guiThreadFree; });
    scripts_->ReleaseGate(0);
  });
  const auto openGate = [&] {
    {
      // The flag is changed under the mutex, so the change cannot fall between the opener's look
      // at it and its going to sleep.
      std::lock_guard<std::mutex> lock(mutex);
      guiThreadFree = true;
    }
    seen.notify_all();
  };
  // Declared after the machine, so it runs before the machine is destroyed. The gate is opened
  // first so that join() does not sit out the 20 seconds, and a std::thread still joinable at its
  // destruction would end the program. Opening twice does no harm.
  auto joinOnReturn = qScopeGuard([&] {
    openGate();
    opener.join();
  });

  machine.CheckServiceStatus();
  QCOMPARE(machine.State(), trovix::ServerState::kStopped);
  bool ticked = false;
  // A zero timer fires on the next pass of the event loop, so the flag is set only if that loop
  // still turns while the script is held.
  QTimer::singleShot(0, &machine, [&ticked] { ticked = true; });
  QTRY_VERIFY(ticked);
  QTRY_COMPARE(scripts_->CallLines(), Lines({"serverctl.sh status"}));  // held at the gate
  QCOMPARE(machine.State(), trovix::ServerState::kStopped);
  // Asked while the first query is still held. The single status line further down shows that this
  // one ran no second script.
  machine.CheckServiceStatus();  // one query at a time

  openGate();
  // The gate lets the script end with 0, which the machine takes as a running service and adopts.
  QTRY_COMPARE(machine.State(), trovix::ServerState::kStarted);
  QCOMPARE(scripts_->CallLines(), Lines({"serverctl.sh status"}));
  QVERIFY(host_.events.empty());
}

void ServerStateMachineTest::CommandsWhileStartingDoNothing() {
  scripts_->Plan("serverctl.sh", "start", FakeServiceScripts::kGate);
  trovix::ServerStateMachine machine(host_, Options());
  auto releaseOnFailure = ReleaseGateOnReturn();
  machine.StartStop();
  // The two calls are the registration check and the start itself, so the machine is now certain
  // to be in the middle of a start.
  QTRY_COMPARE(scripts_->CallLines().size(), 2u);  // waiting at the gate
  // Set up only now, so that it holds the second StartStop() and not the first.
  test_support::LogCapture log;
  machine.StartStop();
  machine.CheckServiceStatus();
  machine.RequestExit(false);
  machine.RequestExit(true);
  // The command is logged with state 1 (starting) but has no effect. The status query and the two
  // exit requests leave no line at all.
  QCOMPARE(log.Messages("trovix"), Lines({"OnStartStop, current state: 1"}));
  QCOMPARE(scripts_->CallLines().size(), 2u);  // no status query
  QCOMPARE(host_.events, Lines({"save"}));
  releaseOnFailure.dismiss();
  scripts_->ReleaseGate(0);
  QTRY_COMPARE(machine.State(), trovix::ServerState::kStarted);
}

void ServerStateMachineTest::AStopHeldPastTheTimeOutIsOnlyLogged() {
  trovix::ServerWatchOptions options = Options();
  // 20 ms passes quickly while the gate holds the stop script for as long as the test wants, so
  // the time-out is certain to come first.
  options.stopTimeout = std::chrono::milliseconds(20);
  trovix::ServerStateMachine machine(host_, options);
  Adopt(machine);
  scripts_->Plan("serverctl.sh", "stop", FakeServiceScripts::kGate);
  auto releaseOnFailure = ReleaseGateOnReturn();
  test_support::LogCapture log;
  machine.StartStop();
  QTRY_VERIFY(log.Contains("Server is shutting down for too long: terminate."));
  // The time-out does not end the stop: the machine goes on waiting for the script and has told
  // the host nothing yet.
  QCOMPARE(machine.State(), trovix::ServerState::kStopping);
  QVERIFY(host_.events.empty());
  releaseOnFailure.dismiss();
  scripts_->ReleaseGate(0);
  QTRY_COMPARE(machine.State(), trovix::ServerState::kStopped);
  // Once the script ends, the late stop is completed with the same two events as one in time.
  QCOMPARE(host_.events, Lines({"stopped", "stopped state"}));
  const auto records = log.Records();
  const auto timeout = std::find_if(records.begin(), records.end(), [](const auto& record) {
    return record.message == "Server is shutting down for too long: terminate.";
  });
  // The message is logged as an error, although the stop it speaks of still ends well.
  QCOMPARE(timeout->severity, unsigned(ulxlog::kError));
}

void ServerStateMachineTest::StopFailures_data() {
  QTest::addColumn<int>("exitCode");
  // The codes are translated as for a start: 4 is reported as -1 and 1 as -2.
  QTest::addColumn<QString>("report");
  QTest::newRow("no privileges") << 4 << "stop failure -1";
  QTest::newRow("other failure") << 1 << "stop failure -2";
}

void ServerStateMachineTest::StopFailures() {
  QFETCH(int, exitCode);
  QFETCH(QString, report);
  trovix::ServerStateMachine machine(host_, Options());
  Adopt(machine);
  scripts_->Plan("serverctl.sh", "stop", exitCode);
  QSignalSpy changes(&machine, &trovix::ServerStateMachine::StateChanging);
  machine.StartStop();
  QTRY_COMPARE(changes.count(), 2);
  // A failed stop leads back to started and not to stopped, since the service is taken to be still
  // running.
  QCOMPARE(States(changes), (std::vector<int>{trovix::ServerState::kStopping, trovix::ServerState::kStarted}));
  QCOMPARE(host_.events, Lines({report.toStdString()}));
  // The session stays: the next stop stops it.
  scripts_->Plan("serverctl.sh", "stop", 0);
  machine.StartStop();
  QTRY_COMPARE(machine.State(), trovix::ServerState::kStopped);
}

void ServerStateMachineTest::ExitWhenStoppedQuits() {
  trovix::ServerStateMachine machine(host_, Options());
  // With nothing running there is nothing to ask, so both calls reach Quit() before they return.
  machine.Exit();
  machine.RequestExit(true);
  QCOMPARE(host_.events, Lines({"quit", "quit"}));
}

void ServerStateMachineTest::ExitWhileRunningAsks_data() {
  QTest::addColumn<int>("choice");
  QTest::addColumn<QStringList>("events");
  // The number in the event is the set of buttons offered. Cancelling leaves only the question
  // behind: no stop and no quit.
  QTest::newRow("cancel") << 0 << QStringList{QStringLiteral("ask 3 question")};
  QTest::newRow("exit without stopping") << int(trovix::kExitKeepServer)
                                         << QStringList{QStringLiteral("ask 3 question"), QStringLiteral("quit")};
  // The quit comes last, after the host has been told of the stop, so the window can still react
  // before the application ends.
  QTest::newRow("stop and exit") << int(trovix::kExitStopServer)
                                 << QStringList{QStringLiteral("ask 3 question"), QStringLiteral("stopped"),
                                                QStringLiteral("stopped state"), QStringLiteral("quit")};
}

void ServerStateMachineTest::ExitWhileRunningAsks() {
  QFETCH(int, choice);
  QFETCH(QStringList, events);
  trovix::ServerStateMachine machine(host_, Options());
  Adopt(machine);
  // Has to be set before Exit(), which asks the host and acts on the answer within the same call.
  host_.exitChoice = choice;
  QSignalSpy changes(&machine, &trovix::ServerStateMachine::StateChanging);
  machine.Exit();
  QCOMPARE(host_.askedText,
           QStringLiteral("The video server is currently running. Do you want to stop it before you exit?"));
  if (choice == trovix::kExitStopServer) {
    QCOMPARE(machine.State(), trovix::ServerState::kStoppingForExit);
    // If this request were not ignored, a second "ask" would appear in the events compared at the
    // end.
    machine.RequestExit(false);  // closing the window meanwhile does nothing
    QTRY_COMPARE(machine.State(), trovix::ServerState::kStopped);
    QCOMPARE(States(changes), (std::vector<int>{trovix::ServerState::kStoppingForExit, trovix::ServerState::kStopped}));
  } else {
    // No wait here: the other two choices are settled when Exit() returns, and neither touches the
    // service.
    QCOMPARE(machine.State(), trovix::ServerState::kStarted);
  }
  std::vector<std::string> expected;
  for (const QString& event : events) expected.push_back(event.toStdString());
  QCOMPARE(host_.events, expected);
}

void ServerStateMachineTest::AFailedStopForExitOffersToKeepTheServiceRunning_data() {
  QTest::addColumn<int>("answer");
  QTest::newRow("cancel") << 0;
  QTest::newRow("keep running and exit") << int(trovix::kExitKeepRunning);
}

void ServerStateMachineTest::AFailedStopForExitOffersToKeepTheServiceRunning() {
  QFETCH(int, answer);
  trovix::ServerStateMachine machine(host_, Options());
  Adopt(machine);
  scripts_->Plan("serverctl.sh", "stop", 4);
  host_.exitChoice = trovix::kExitStopServer;
  machine.Exit();
  // Exit() has already used the first answer. The second question is asked only when the failed
  // stop is handled in the event loop, so a change made here is in time for it.
  host_.exitChoice = answer;
  // The service runs on whichever answer is given, so both rows end in started.
  QTRY_COMPARE(machine.State(), trovix::ServerState::kStarted);
  // The failure is reported before the second question. That question offers another set of
  // buttons, 4 instead of 3, and is a warning.
  std::vector<std::string> expected{"ask 3 question", "stop failure -1", "ask 4 warning"};
  if (answer == trovix::kExitKeepRunning) expected.push_back("quit");
  QCOMPARE(host_.events, expected);
  // askedText holds the latest question, which is the one asked after the failed stop.
  QCOMPARE(host_.askedText,
           QStringLiteral("<p align=\"center\"><b>Note:</b> The video server will continue running in the "
                          "background after you exit the application.</p>"));
}

void ServerStateMachineTest::CloudStatusFromTheStateFile() {
  trovix::ServerStateMachine machine(host_, Options());
  QSignalSpy changes(&machine, &trovix::ServerStateMachine::OnlineStatusChanged);
  QCOMPARE(machine.OnlineStatus(), trovix::ServerState::kUnknown);
  machine.UpdateCurrentServerStatus();  // no file yet
  // The status is unknown before and after a read without a file, so there is no change to signal.
  QCOMPARE(changes.count(), 0);

  utils::SharedStateFile file;
  QVERIFY(file.Open(stateFile_, utils::kServerStateMaxPayload));
  struct Step {
    const char* payload;  // null: a damaged record; "": the file removed
    trovix::ServerState::OnlineStatus_t status;
    // A running total and not a count per step: a step that repeats the number of the one before
    // expects no signal.
    int emitted;  // signals so far
  };
  // The word is matched by case, so "Online" counts as offline. The damaged record leaves the
  // status at online and the total at 3, whereas removing the file makes the status unknown and
  // brings the total to 4.
  const Step steps[] = {
      {"online", trovix::ServerState::kOnline, 1},  {"online", trovix::ServerState::kOnline, 1},
      {"Online", trovix::ServerState::kOffline, 2}, {"offline", trovix::ServerState::kOffline, 2},
      {"online", trovix::ServerState::kOnline, 3},  {nullptr, trovix::ServerState::kOnline, 3},
      {"", trovix::ServerState::kUnknown, 4},
  };
  for (const Step& step : steps) {
    if (step.payload == nullptr) {
      // The temporary stream is closed at the end of this statement, so the text is in the file
      // before the machine reads it.
      std::ofstream("/tmp/" + stateFile_, std::ios::trunc) << "not a state record at all, but long enough";
    } else if (*step.payload == '\0') {
      ::unlink(("/tmp/" + stateFile_).c_str());
    } else {
      QVERIFY(file.Write(step.payload, static_cast<int>(std::strlen(step.payload))));
    }
    machine.UpdateCurrentServerStatus();
    QCOMPARE(machine.OnlineStatus(), step.status);
    QCOMPARE(changes.count(), step.emitted);
  }
  QCOMPARE(changes.last()[0].toInt(), int(trovix::ServerState::kUnknown));
}

// By default the machine reads the state the service it registers
// publishes (the one run with the desktop's configuration file), not the
// state of another server on the machine nor the one name of old.
void ServerStateMachineTest::TheCloudStatusIsTheRegisteredServicesNotAnotherServers() {
  const test_support::TempDir states;
  // Covers the member guard that keeps the variable unset, so all three states below lie in this
  // test's own folder.
  const test_support::EnvGuard folder("KORVANE_STATE_DIR", states.Path());
  // The temporary home begins empty, and the configuration file can be written only once its
  // folder exists.
  QDir().mkpath(QString::fromStdString(home_->File(".KorvaneServer")));
  // The configuration the service is registered with, as the script is given it.
  const QStringList registration =
      trovix::MakeServiceScriptArguments(QStringLiteral("korvane-server"), trovix::kServiceRegister, QString());
  // The path is taken from the arguments the registration would pass, not put together by hand, so
  // the test follows any change in where the configuration lies.
  const std::string config = QFile::encodeName(registration.at(4)).toStdString();
  std::ofstream(config) << "{}";
  utils::SharedStateFile registered, other, old;
  QVERIFY(registered.Open(utils::ServerStateName(config), utils::kServerStateMaxPayload));
  QVERIFY(other.Open(utils::ServerStateName(home_->File("other.config")), utils::kServerStateMaxPayload));
  QVERIFY(old.Open(utils::kServerStateName, utils::kServerStateMaxPayload));
  // Only this state says online. If the machine read either of the other two it would report
  // offline, so the result tells which one was used. The lengths leave out the terminating zero.
  QVERIFY(registered.Write("online", 6));
  QVERIFY(other.Write("offline", 7));
  QVERIFY(old.Write("offline", 7));

  // Built by hand, because Options() would name a state file and so bypass the default that is
  // tested here.
  trovix::ServerWatchOptions options;
  options.serviceStatusPeriod = kNever;
  options.cloudStatusPeriod = kNever;
  trovix::ServerStateMachine machine(host_, options);
  machine.UpdateCurrentServerStatus();
  QCOMPARE(machine.OnlineStatus(), trovix::ServerState::kOnline);
  // With the right state closed the answer is unknown and not offline, so the machine does not
  // fall back on the two states that are still open.
  registered.Close();
  machine.UpdateCurrentServerStatus();
  QCOMPARE(machine.OnlineStatus(), trovix::ServerState::kUnknown);
}

void ServerStateMachineTest::TheTimersPollByThemselves() {
  // Both timers run every 10 ms. Nothing below asks for a status, so each change has to come from
  // a timer while the QTRY macros let the event loop turn.
  trovix::ServerStateMachine machine(host_, Options(std::chrono::milliseconds(10), std::chrono::milliseconds(10)));
  utils::SharedStateFile file;
  QVERIFY(file.Open(stateFile_, utils::kServerStateMaxPayload));
  QVERIFY(file.Write("online", 6));
  scripts_->Plan("serverctl.sh", "status", 0);
  // Reaching started without a command means that the polled status alone led to the adoption.
  QTRY_COMPARE(machine.State(), trovix::ServerState::kStarted);
  QTRY_COMPARE(machine.OnlineStatus(), trovix::ServerState::kOnline);
}

TROVIX_QTEST_MAIN(ServerStateMachineTest)
#include "server_state_machine_test.moc"
