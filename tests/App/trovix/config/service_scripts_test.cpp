// The service-script commands over fake scripts and a fake pkexec: argument
// lists, every command line of the protocol, the exit-code rules, the
// autostart check box flows and the scripts that are never run as root.
#include <QCheckBox>
#include <QFile>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>

#include "common/AppPaths.h"
#include "config/ServiceScripts.h"
#include "config/widgets/AutostartOption.h"
#include "env_guard.h"
#include "fake_service_scripts.h"
#include "log_capture.h"
#include "modal_answerer.h"
#include "qtest_main.h"
#include "test_paths.h"

namespace {

using test_support::FakeServiceScripts;

// Gives a braced list the type std::vector<std::string>, because QCOMPARE needs the same type on
// both sides and a bare braced list has none. The parentheses of the call also keep the commas of
// the list from splitting the macro's arguments.
std::vector<std::string> Lines(std::initializer_list<std::string> lines) { return lines; }

}  // namespace

// A test plans exit codes for the fake scripts, calls the trovix functions with policy_ and then
// compares CallLines(), the record of what was started and in which order. Nothing has to carry
// over from one test to the next: Qt Test calls init() and cleanup() around every test function
// and, for the data-driven ones, around every row.
class ServiceScriptsTest : public QObject {
  Q_OBJECT

 private slots:
  void init();
  void cleanup();
  // Qt Test pairs a slot ending in _data with the slot of the same name without the suffix and
  // runs that one once per row, so the two names must be changed together.
  void ArgumentLists_data();
  void ArgumentLists();
  void QueriesAnswerYesOnlyOnExitZero_data();
  void QueriesAnswerYesOnlyOnExitZero();
  void EveryCommandLineOfTheProtocol();
  void ChangesSucceedOnlyOnExitZero();
  void AQueryThatHangsIsKilledAtItsLimit();
  void AutostartAlreadyMatchingRunsOneQuery();
  void AutostartOnRegisteredEnables();
  void AutostartOnUnregisteredInstalls();
  void AutostartOffDisables();
  void AutostartThatDoesNotTakeIsReported();
  void UntrustedScriptsNeverReachPkexec_data();
  void UntrustedScriptsNeverReachPkexec();
  void ALinkIsRunByItsResolvedPath();
  void AsRootTheScriptsRunWithoutPkexec();
  void WhyAScriptDidNotRunAsRoot_data();
  void WhyAScriptDidNotRunAsRoot();

 private:
  // The user name and data directory that the expected command lines are built from. init() sets
  // them again each time, because data_ lies under the temporary HOME.
  std::string user_;
  std::string data_;
  // homeGuard_ is built from the path of home_, so init() makes the directory first and cleanup()
  // lets it go last.
  std::unique_ptr<test_support::TempDir> home_;
  std::unique_ptr<test_support::EnvGuard> homeGuard_;
  std::unique_ptr<FakeServiceScripts> scripts_;
  // The fake scripts belong to the user running the tests: trust that user,
  // and let the program count as another one (as a user who is not root), so
  // that privileged runs go through pkexec unless a test says otherwise.
  trovix::ServiceScriptPolicy policy_;

  // Stands outside the private slots section on purpose: as a slot it would be taken for a test
  // and run on its own.
  void CheckUntrustedScriptIsRefused(const QString& setup, const QString& reason);
};

void ServiceScriptsTest::init() {
  home_ = std::make_unique<test_support::TempDir>();
  homeGuard_ = std::make_unique<test_support::EnvGuard>("HOME", home_->Path());
  scripts_ = std::make_unique<FakeServiceScripts>();
  // Starts again from the default policy, so a time limit or owner changed by an earlier test does
  // not reach this one.
  policy_ = trovix::ServiceScriptPolicy();
  policy_.trustedOwner = ::getuid();
  // One above the real user id, so the two ids differ and the result is not root: id 1000 gives
  // 1001, and even tests run by root (0) get 1.
  policy_.effectiveUser = ::getuid() + 1;
  user_ = trovix::GetCurrentUserName().toStdString();
  // The register and install commands are expected to name files below this directory, so it is
  // derived from the same path that HOME now holds.
  data_ = home_->Path() + "/.KorvaneServer";
}

void ServiceScriptsTest::cleanup() {
  // Undoes init() in reverse: the scripts first, then the HOME variable, and the directory it
  // pointed to last.
  scripts_.reset();
  homeGuard_.reset();
  home_.reset();
}

// Covers the command numbers 1 to 6 and the values just outside them, 0 and 7. An empty script
// name asks for the default script.
void ServiceScriptsTest::ArgumentLists_data() {
  QTest::addColumn<unsigned>("command");
  QTest::addColumn<QString>("script");
  QTest::addColumn<QStringList>("after");  // the list after the script path; "U", "C", "D" stand for the values
  // Registering and the two installing commands carry the user, configuration and dumps after the
  // service name. The other commands end at the service name.
  QTest::newRow("register") << 1u << "register_video_service"
                            << QStringList{QStringLiteral("register"), QStringLiteral("svc"), QStringLiteral("U"),
                                           QStringLiteral("C"), QStringLiteral("D")};
  QTest::newRow("enable, default script") << 2u << "" << QStringList{QStringLiteral("enable"), QStringLiteral("svc")};
  QTest::newRow("disable") << 3u << "" << QStringList{QStringLiteral("disable"), QStringLiteral("svc")};
  QTest::newRow("install") << 4u << ""
                           << QStringList{QStringLiteral("install"), QStringLiteral("svc"), QStringLiteral("U"),
                                          QStringLiteral("C"), QStringLiteral("D")};
  QTest::newRow("install_and_run") << 5u << "install_remote_service"
                                   << QStringList{QStringLiteral("install_and_run"), QStringLiteral("svc"),
                                                  QStringLiteral("U"), QStringLiteral("C"), QStringLiteral("D")};
  QTest::newRow("stop_and_disable") << 6u << "install_remote_service"
                                    << QStringList{QStringLiteral("stop_and_disable"), QStringLiteral("svc")};
  // A number outside 1 to 6 adds neither an action word nor the service name, which leaves the
  // script path as the only element.
  QTest::newRow("0: the script alone") << 0u << "" << QStringList{};
  QTest::newRow("7: the script alone") << 7u << "" << QStringList{};
}

void ServiceScriptsTest::ArgumentLists() {
  QFETCH(unsigned, command);
  QFETCH(QString, script);
  QFETCH(QStringList, after);
  // The first element is the full path of the script in the application directory; an empty name
  // is expected to become install_services.sh.
  QStringList expected{trovix::GetAppDir() + QStringLiteral("/") +
                       (script.isEmpty() ? QStringLiteral("install_services.sh") : script)};
  // The letters are replaced here and not in the data function, because Qt Test collects the rows
  // before it calls init() for them, when the temporary HOME of the row does not exist yet. Only
  // an item equal to the letter is replaced, so "register" stays as it is.
  for (const QString& item : after) {
    if (item == QStringLiteral("U")) {
      expected << trovix::GetCurrentUserName();
    } else if (item == QStringLiteral("C")) {
      expected << QString::fromStdString(data_ + "/videoserverd.config");
    } else if (item == QStringLiteral("D")) {
      expected << QString::fromStdString(data_ + "/dumps");
    } else {
      expected << item;
    }
  }
  QCOMPARE(trovix::MakeServiceScriptArguments(QStringLiteral("svc"), command, script), expected);
}

// The action column holds an exit code as text, the crash marker of the fake scripts, or "missing"
// for scripts that are removed. Text lets one column carry all three kinds.
void ServiceScriptsTest::QueriesAnswerYesOnlyOnExitZero_data() {
  QTest::addColumn<QString>("action");
  QTest::addColumn<bool>("answer");
  QTest::newRow("exit 0") << "0" << true;
  // Codes 3 and 6 differ, but a yes-or-no query must treat both as no.
  QTest::newRow("exit 3") << "3" << false;
  QTest::newRow("exit 6") << "6" << false;
  QTest::newRow("crash") << FakeServiceScripts::kCrash << false;
  QTest::newRow("missing") << "missing" << false;
}

void ServiceScriptsTest::QueriesAnswerYesOnlyOnExitZero() {
  QFETCH(QString, action);
  QFETCH(bool, answer);
  // Both files go, because the three queries below are spread over two scripts: the first two ask
  // install_services.sh, the last one asks install_remote_service.
  if (action == QStringLiteral("missing")) {
    scripts_->Remove("install_services.sh");
    scripts_->Remove("install_remote_service");
  } else {
    // The two queries to install_services.sh use different action words, so each needs its own
    // plan.
    scripts_->Plan("install_services.sh", "is-service", action.toStdString());
    scripts_->Plan("install_services.sh", "check", action.toStdString());
    scripts_->Plan("install_remote_service", "check", action.toStdString());
  }
  // The empty script name selects install_services.sh, the script planned or removed above.
  QCOMPARE(trovix::IsServiceRegistered(QStringLiteral("korvane-server"), QString(), policy_), answer);
  QCOMPARE(trovix::IsServerAutostartEnabled(policy_), answer);
  QCOMPARE(trovix::IsRemoteServiceEnabled(policy_), answer);
}

// Queries leave one line, as they run the script directly. Changes leave two: the pkexec call with
// the full script path, then the script that the fake pkexec started, recorded by its bare name.
// The return values are ignored, since only the lines matter here.
void ServiceScriptsTest::EveryCommandLineOfTheProtocol() {
  const std::string p = scripts_->ProgramDir();
  // The three values that end a register or install line: user, configuration file, dumps
  // directory.
  const std::string tail = user_ + " " + data_ + "/videoserverd.config " + data_ + "/dumps";
  // The expected list follows the order of these calls, so a call moved here must be moved there
  // too.
  trovix::IsServiceRegistered(QStringLiteral("korvane-server"), QString(), policy_);
  trovix::IsServerAutostartEnabled(policy_);
  trovix::IsRemoteServiceEnabled(policy_);
  trovix::RegisterServerService(QStringLiteral("korvane-server"), QStringLiteral("register_video_service"), policy_);
  trovix::SetRemoteServiceEnabled(true, policy_);
  trovix::SetRemoteServiceEnabled(false, policy_);
  QCOMPARE(scripts_->CallLines(),
           Lines({"install_services.sh is-service korvane-server", "install_services.sh check korvane-server",
                  "install_remote_service check remote-svc",
                  "pkexec " + p + "/register_video_service register korvane-server " + tail,
                  "register_video_service register korvane-server " + tail,
                  "pkexec " + p + "/install_remote_service install_and_run remote-svc " + tail,
                  "install_remote_service install_and_run remote-svc " + tail,
                  "pkexec " + p + "/install_remote_service stop_and_disable remote-svc",
                  "install_remote_service stop_and_disable remote-svc"}));
}

void ServiceScriptsTest::ChangesSucceedOnlyOnExitZero() {
  // Nothing is planned for these two calls, so the fakes end with 0. They have to come before the
  // plans below, which would turn them into failures.
  QVERIFY(trovix::RegisterServerService(QStringLiteral("korvane-server"), QStringLiteral("register_video_service"),
                                        policy_));
  QVERIFY(trovix::SetRemoteServiceEnabled(false, policy_));
  scripts_->Plan("register_video_service", "register", 126);  // e.g. the prompt was dismissed
  // A crashed script has no exit code of its own, and the change must still count as failed.
  scripts_->Plan("install_remote_service", "stop_and_disable", FakeServiceScripts::kCrash);
  QVERIFY(!trovix::RegisterServerService(QStringLiteral("korvane-server"), QStringLiteral("register_video_service"),
                                         policy_));
  QVERIFY(!trovix::SetRemoteServiceEnabled(false, policy_));
}

void ServiceScriptsTest::AQueryThatHangsIsKilledAtItsLimit() {
  // Shortens the unit that the limits are counted in. The check is allowed one unit, hence the 200
  // ms in the expected message; another value here needs another text below.
  policy_.timeLimitUnit = std::chrono::milliseconds(200);
  scripts_->Plan("install_services.sh", "check", FakeServiceScripts::kBlock);
  // Must exist before the query, or the message would be written without being captured.
  test_support::LogCapture log;
  // A query that was killed has not ended with 0, so it answers no and does not leave the caller
  // waiting.
  QVERIFY(!trovix::IsServerAutostartEnabled(policy_));
  QVERIFY(log.Contains("did not end within 200 ms and was killed"));
}

void ServiceScriptsTest::AutostartAlreadyMatchingRunsOneQuery() {
  test_support::ModalAnswerer answerer;
  QCheckBox box;
  box.setChecked(false);
  // Exit code 3 means not enabled, which is what the unticked box asks for. The flow stops after
  // this one check: no pkexec, no second check and no message box.
  scripts_->Plan("install_services.sh", "check", 3);
  trovix::ApplyAutostartOption(&box, nullptr, policy_);
  QVERIFY(!box.isChecked());
  QCOMPARE(scripts_->CallLines(), Lines({"install_services.sh check korvane-server"}));
  QVERIFY(answerer.Seen().empty());
}

void ServiceScriptsTest::AutostartOnRegisteredEnables() {
  test_support::ModalAnswerer answerer;
  QCheckBox box;
  box.setChecked(true);
  // The first check finds autostart off, the second one, after the change, finds it on. A single
  // plan could not show the switch, since both checks run the same command.
  scripts_->PlanSequence("install_services.sh", "check", {"3", "0"});
  // Exit code 0 says the service is registered, so enabling it is enough and the user,
  // configuration and dumps are not passed.
  scripts_->Plan("install_services.sh", "is-service", 0);
  trovix::ApplyAutostartOption(&box, nullptr, policy_);
  QVERIFY(box.isChecked());
  const std::string p = scripts_->ProgramDir();
  // The order is check, is-service, the change through pkexec and a closing check. The box keeps
  // its tick because of that last check.
  QCOMPARE(scripts_->CallLines(),
           Lines({"install_services.sh check korvane-server", "install_services.sh is-service korvane-server",
                  "pkexec " + p + "/install_services.sh enable korvane-server",
                  "install_services.sh enable korvane-server", "install_services.sh check korvane-server"}));
  QVERIFY(answerer.Seen().empty());
}

void ServiceScriptsTest::AutostartOnUnregisteredInstalls() {
  test_support::ModalAnswerer answerer;
  QCheckBox box;
  box.setChecked(true);
  scripts_->PlanSequence("install_services.sh", "check", {"3", "0"});
  // Any code but 0 means the service is not registered. The change becomes an install, which needs
  // the full set of values in tail.
  scripts_->Plan("install_services.sh", "is-service", 6);
  trovix::ApplyAutostartOption(&box, nullptr, policy_);
  const std::string p = scripts_->ProgramDir();
  const std::string tail = user_ + " " + data_ + "/videoserverd.config " + data_ + "/dumps";
  const auto lines = scripts_->CallLines();
  // Keeps lines[2] within range, as a failed QCOMPARE leaves the test function. The five lines are
  // check, is-service, pkexec, the script and check, so index 2 is the pkexec call.
  QCOMPARE(lines.size(), 5u);
  QCOMPARE(lines[2], "pkexec " + p + "/install_services.sh install korvane-server " + tail);
  QVERIFY(box.isChecked());
}

void ServiceScriptsTest::AutostartOffDisables() {
  test_support::ModalAnswerer answerer;
  QCheckBox box;
  box.setChecked(false);
  // Enabled at first, off after the change. Turning autostart off does not ask is-service, so only
  // four lines are expected.
  scripts_->PlanSequence("install_services.sh", "check", {"0", "3"});
  trovix::ApplyAutostartOption(&box, nullptr, policy_);
  const std::string p = scripts_->ProgramDir();
  QCOMPARE(
      scripts_->CallLines(),
      Lines({"install_services.sh check korvane-server", "pkexec " + p + "/install_services.sh disable korvane-server",
             "install_services.sh disable korvane-server", "install_services.sh check korvane-server"}));
  QVERIFY(!box.isChecked());
}

void ServiceScriptsTest::AutostartThatDoesNotTakeIsReported() {
  test_support::ModalAnswerer answerer;
  // The answer has to be queued before the flow starts, because the message box opens inside
  // ApplyAutostartOption() and the call does not return until it is closed.
  answerer.Enqueue(test_support::ModalAnswer::ByStandardButton(QMessageBox::Ok));
  // Declared before the box, so the box is destroyed first and leaves its parent's list of
  // children. In the other order the parent would try to delete a box that lives on the stack.
  QWidget parent;
  QCheckBox box(&parent);
  box.setChecked(true);
  // A plan and not a sequence: the check before the change and the one after it both answer 3. The
  // unplanned is-service ends with 0, which leads to enable and not to install.
  scripts_->Plan("install_services.sh", "check", 3);   // still not enabled afterwards
  scripts_->Plan("install_services.sh", "enable", 0);  // although the change "worked"
  trovix::ApplyAutostartOption(&box, &parent, policy_);
  // The box ends up showing the state the last check found, not the one that was asked for.
  QVERIFY(!box.isChecked());
  // Makes sure there is exactly one message before its first entry is read.
  QCOMPARE(answerer.Seen().size(), 1u);
  const auto& seen = answerer.Seen()[0];
  QCOMPARE(seen.title, QStringLiteral("Korvane Server"));
  QCOMPARE(seen.text, QString::fromUtf8("The option “Start Korvane Server at system startup” could not be changed."));
  QCOMPARE(seen.icon, QMessageBox::Critical);
  QCOMPARE(seen.buttonTexts, QStringList{QStringLiteral("OK")});
  QVERIFY(seen.defaultButtonText.isEmpty());
}

// The reason is a part of the log line. Each setup spoils one condition only, so the reason shows
// which check refused the script.
void ServiceScriptsTest::UntrustedScriptsNeverReachPkexec_data() {
  QTest::addColumn<QString>("setup");
  QTest::addColumn<QString>("reason");
  QTest::newRow("another owner") << "owner"
                                 << "belongs to user";
  QTest::newRow("group-writable script") << "script-g+w"
                                         << "may be written by group or others";
  QTest::newRow("world-writable script") << "script-o+w"
                                         << "may be written by group or others";
  // The script's own mode is in order here, but whoever may write to the directory may replace the
  // file in it, so the directory is checked as well.
  QTest::newRow("world-writable directory") << "dir-o+w"
                                            << "may be written by group or others";
  QTest::newRow("missing script") << "missing"
                                  << "No such file or directory";
  QTest::newRow("a directory") << "directory"
                               << "is not a regular file";
}

void ServiceScriptsTest::UntrustedScriptsNeverReachPkexec() {
  QFETCH(QString, setup);
  QFETCH(QString, reason);
  // Run as root (no pkexec) or as a user: the same check refuses the script.
  for (const bool asRoot : {false, true}) {
    // The second round makes the effective user the owner of the scripts, as it is for root. It
    // can reuse the same files because the helper puts back what it changed in the first round.
    if (asRoot) policy_.effectiveUser = ::getuid();
    CheckUntrustedScriptIsRefused(setup, reason);
  }
}

// Spoils one condition, expects the refusal with its reason and no recorded call, then restores
// the script, the modes and the trusted owner for the next round.
void ServiceScriptsTest::CheckUntrustedScriptIsRefused(const QString& setup, const QString& reason) {
  const std::string script = scripts_->ScriptPath("register_video_service");
  if (setup == QStringLiteral("owner")) {
    // Moves the trusted owner instead of the file's owner, since giving a file to another user
    // takes root rights. With user id 1000 the script belongs to 1000 while 1001 is trusted.
    policy_.trustedOwner = ::getuid() + 1;
  } else if (setup == QStringLiteral("script-g+w")) {
    ::chmod(script.c_str(), 0775);
  } else if (setup == QStringLiteral("script-o+w")) {
    ::chmod(script.c_str(), 0757);
  } else if (setup == QStringLiteral("dir-o+w")) {
    ::chmod(scripts_->ProgramDir().c_str(), 0777);
  } else if (setup == QStringLiteral("missing")) {
    scripts_->Remove("register_video_service");
  } else if (setup == QStringLiteral("directory")) {
    // The file has to go first, as a directory cannot be created under a name that is taken.
    scripts_->Remove("register_video_service");
    std::filesystem::create_directory(script);
  }
  test_support::LogCapture log;
  QVERIFY(!trovix::RegisterServerService(QStringLiteral("korvane-server"), QStringLiteral("register_video_service"),
                                         policy_));
  // Neither pkexec nor the script was started, so the refusal comes before the user would see a
  // prompt.
  QVERIFY(scripts_->Calls().empty());
  QVERIFY(log.Contains("Refused to run " + script + " as root: "));
  QVERIFY2(log.Contains(reason.toStdString()), reason.toUtf8().constData());
  ::chmod(scripts_->ProgramDir().c_str(), 0755);
  // The directory is removed before the copy, because copy_file cannot write over a directory.
  if (setup == QStringLiteral("directory")) std::filesystem::remove(script);
  if (setup == QStringLiteral("missing") || setup == QStringLiteral("directory")) {
    // The setup removed the file, so a copy of another fake script takes its place. The second
    // round needs something there to remove again.
    std::filesystem::copy_file(scripts_->ScriptPath("serverctl.sh"), script);
  }
  ::chmod(script.c_str(), 0755);
  policy_.trustedOwner = ::getuid();
}

void ServiceScriptsTest::ALinkIsRunByItsResolvedPath() {
  // A link in an untrusted directory to a trusted script: the script runs, by
  // its own path, so the link cannot be changed under it.
  test_support::TempDir other;
  ::chmod(other.Path().c_str(), 0777);
  // Same file name as the target but in another directory, so only the path tells the link and the
  // script apart.
  const std::string link = other.File("register_video_service");
  std::filesystem::create_symlink(scripts_->ScriptPath("register_video_service"), link);
  QCOMPARE(trovix::RunPrivilegedServiceScript({QString::fromStdString(link), QStringLiteral("register")}, policy_), 0);
  // The pkexec line must hold the path of the target. Had the link been passed on unresolved, the
  // path of the other directory would stand here.
  QCOMPARE(scripts_->CallLines(), Lines({"pkexec " + scripts_->ScriptPath("register_video_service") + " register",
                                         "register_video_service register"}));
}

void ServiceScriptsTest::AsRootTheScriptsRunWithoutPkexec() {
  policy_.effectiveUser = ::getuid();  // the trusted owner, as root is
  scripts_->RemovePkexec();            // which root does not need
  const std::string p = scripts_->ProgramDir();
  const std::string tail = user_ + " " + data_ + "/videoserverd.config " + data_ + "/dumps";
  QVERIFY(trovix::RegisterServerService(QStringLiteral("korvane-server"), QStringLiteral("register_video_service"),
                                        policy_));
  QVERIFY(trovix::SetRemoteServiceEnabled(false, policy_));
  // A failing exit code must reach the caller without pkexec too.
  scripts_->Plan("install_remote_service", "install_and_run", 5);
  QVERIFY(!trovix::SetRemoteServiceEnabled(true, policy_));
  // One line for each change, where a run through pkexec leaves two.
  QCOMPARE(scripts_->CallLines(), Lines({"register_video_service register korvane-server " + tail,
                                         "install_remote_service stop_and_disable remote-svc",
                                         "install_remote_service install_and_run remote-svc " + tail}));
}

// Separates the script's own exit codes, which are passed on as they are, from the named results
// for a script that was not run.
void ServiceScriptsTest::WhyAScriptDidNotRunAsRoot_data() {
  QTest::addColumn<QString>("setup");
  QTest::addColumn<int>("result");
  QTest::newRow("done") << "0" << 0;
  QTest::newRow("the script's own code") << "4" << 4;
  QTest::newRow("pkexec not installed") << "no pkexec" << trovix::kPkexecMissing;
  // pkexec itself reports 126 and 127 in these cases, so a script that ended with one of these
  // codes would be read the same way.
  QTest::newRow("prompt dismissed") << "126" << trovix::kAuthorizationDismissed;
  QTest::newRow("not authorized") << "127" << trovix::kAuthorizationRefused;
  QTest::newRow("script missing") << "missing" << trovix::kScriptMissing;
  QTest::newRow("script writable by others") << "untrusted" << trovix::kScriptUntrusted;
}

void ServiceScriptsTest::WhyAScriptDidNotRunAsRoot() {
  QFETCH(QString, setup);
  QFETCH(int, result);
  const std::string script = scripts_->ScriptPath("register_video_service");
  // Counts only because init() left the effective user different from root; as root, pkexec would
  // not be looked for.
  if (setup == QStringLiteral("no pkexec")) {
    scripts_->RemovePkexec();
  } else if (setup == QStringLiteral("missing")) {
    scripts_->Remove("register_video_service");
  } else if (setup == QStringLiteral("untrusted")) {
    ::chmod(script.c_str(), 0757);
  } else {
    scripts_->Plan("register_video_service", "register", setup.toInt());  // pkexec's exit code is the script's
  }
  QCOMPARE(trovix::RunPrivilegedServiceScript({QString::fromStdString(script), QStringLiteral("register")}, policy_),
           result);
}

// The class with Q_OBJECT is defined in a .cpp file, so the moc output is included below it.
// Without that include the meta-object code would be missing when linking.
TROVIX_QTEST_MAIN(ServiceScriptsTest)
#include "service_scripts_test.moc"
