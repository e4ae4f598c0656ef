/*
 * Runs the service scripts as child processes and turns their exit codes into result codes. The
 * free functions block until their script ends; VideoServerLiteSession binds a script policy to
 * the start and stop. AsyncVideoServerCtl moves itself to its own thread and queues each request
 * there, so the caller returns at once and the answer comes as a signal. The session is the state
 * shared between threads, and a mutex guards it.
 */
#include "shell/ServerControl.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>

#include <climits>
#include <mutex>

#include "common/AppPaths.h"
#include "config/ServiceScripts.h"
#include "ulxlog/log.h"

namespace trovix {

namespace {

const char kServerService[] = "korvane-server";
const char kRegistrationScript[] = "register_video_service";
// Exit codes of "serverctl.sh" (its header).
constexpr int kCtlNoPrivilege = 4;
constexpr int kCtlProgramMissing = 5;
constexpr int kCtlNotRegistered = 6;
// This code and the next have a meaning of their own only in QueryServiceHealth; from a start or
// stop they count as a plain failure.
constexpr int kCtlRestarting = 150;
constexpr int kCtlFailed = 151;

// Folds every code but 0 and 4 into kServiceFailure, so a caller that wants to tell a missing
// script or program apart must test for it first.
int ControlResult(int exitCode) {
  switch (exitCode) {
    case 0: return kServiceSuccess;
    case kCtlNoPrivilege: return kServiceNoPrivileges;
    default: return kServiceFailure;
  }
}

// The exit code of "serverctl.sh", or kServiceControlScriptMissing.
int RunServerCtl(const char* command, const trovix::ServiceScriptPolicy& policy) {
  const QString script = GetServerCtlScriptPath();
  // The result is negative (-3) and so cannot be confused with an exit status of the script, which
  // lies between 0 and 255.
  if (!QFile::exists(script)) return kServiceControlScriptMissing;
  return trovix::RunServiceProgram(script, {QLatin1String(command)}, trovix::TimeLimit_t::kControl, policy);
}

// Why the registration failed, as a result code; kServiceSuccess when it did not.
int RegistrationResult(int exitCode) {
  switch (exitCode) {
    case 0: return kServiceSuccess;
    case trovix::kScriptMissing: return kServiceRegistrationScriptMissing;
    case trovix::kScriptUntrusted: return kServiceRegistrationUntrusted;
    case trovix::kPkexecMissing: return kServicePkexecMissing;
    case trovix::kAuthorizationDismissed: return kServiceAuthorizationDismissed;
    case trovix::kAuthorizationRefused: return kServiceAuthorizationRefused;
    case kCtlNoPrivilege:  // the script's own "no privilege" has the same meaning
      return kServiceNoPrivileges;
    default: return kServiceRegistrationFailed;
  }
}

}  // namespace

QString GetServerCtlScriptPath() { return trovix::GetAppFilePath(QStringLiteral("serverctl.sh")); }

QString GetRegistrationScriptPath() { return trovix::GetServiceScriptPath(QLatin1String(kRegistrationScript)); }

QString GetServerProgramPath() { return trovix::GetAppFilePath(QStringLiteral("videoserverd")); }

// A failed registration does not end the function: the start is still tried, and its outcome
// decides. For example, if the user dismisses the authorization, registration is -8; a start that
// then exits with 6 returns -8, one that exits with 0 returns 1, and one that exits with 4 returns
// -1.
int StartService(const trovix::ServiceScriptPolicy& policy) {
  const QString service = QLatin1String(kServerService);
  int registration = kServiceSuccess;
  if (!trovix::IsServiceRegistered(service, QString(), policy)) {
    const int exitCode = trovix::RunPrivilegedServiceScript(
        trovix::MakeServiceScriptArguments(service, trovix::kServiceRegister, QLatin1String(kRegistrationScript)),
        policy);
    registration = RegistrationResult(exitCode);
    if (registration != kServiceSuccess) {
      // The start below decides; when it fails for want of the registration,
      // this is the cause to report.
      ULX_ERROR(trovix) << "Failed to register the service " << kServerService << ": " << exitCode;
    }
  }
  const int exitCode = RunServerCtl("start", policy);
  // Only these two outcomes let the registration's cause replace the start's own; any other exit
  // code is reported for what it is.
  if (registration != kServiceSuccess && (exitCode == kCtlNotRegistered || exitCode == kServiceControlScriptMissing)) {
    return registration;
  }
  switch (exitCode) {
    case kServiceControlScriptMissing: return kServiceControlScriptMissing;
    case kCtlProgramMissing: return kServiceProgramMissing;
    default: return ControlResult(exitCode);
  }
}

// Only the missing control script keeps its own code here; exit code 5, which a start reports as a
// missing program, becomes -2.
int StopService(const trovix::ServiceScriptPolicy& policy) {
  const int exitCode = RunServerCtl("stop", policy);
  return exitCode == kServiceControlScriptMissing ? exitCode : ControlResult(exitCode);
}

// Coarser than QueryServiceHealth: a service that is being restarted or was given up also reads as
// not running.
int GetServiceStatus(const trovix::ServiceScriptPolicy& policy) {
  switch (QueryServiceHealth(policy).state) {
    case kHealthRunning: return kServiceRunning;
    case kHealthScriptMissing: return kServiceScriptMissing;
    default: return kServiceNotRunning;
  }
}

ServiceHealth QueryServiceHealth(const trovix::ServiceScriptPolicy& policy) {
  const QString script = GetServerCtlScriptPath();
  if (!QFile::exists(script)) return {kHealthScriptMissing, 0};
  // Its standard output is the answer; what it says on its standard error
  // reaches ours, as every script's does.
  QProcess process;
  process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  // A script that reads its input gets end of file at once instead of waiting for it.
  process.setStandardInputFile(QProcess::nullDevice());
  process.start(script, {QStringLiteral("status")});
  // Waits without a limit until the process runs or fails to start; a failure returns the default
  // answer, not running with 0 restarts.
  if (!process.waitForStarted(-1)) return {};
  const auto limit = policy.timeLimitUnit.count();
  // waitForFinished takes an int, and a negative one means no limit. Without the clamp, 3000000000
  // ms could narrow to a negative number and a hung script would block the thread for good.
  if (!process.waitForFinished(limit > INT_MAX ? INT_MAX : static_cast<int>(limit))) {
    process.kill();
    process.waitForFinished(-1);
    ULX_ERROR(trovix) << QFile::encodeName(script).constData() << " status did not end within " << limit
                      << " ms and was killed";
    return {};
  }
  // The exit code means something only after a normal exit, so a crash is sorted out before the
  // switch.
  if (process.exitStatus() != QProcess::NormalExit) return {};
  switch (process.exitCode()) {
    case 0: {
      // Multiline matching finds the line anywhere in the output. Nine digits at most keep the
      // number within an int: "restarts=3" gives 3, while ten digits do not match and give 0.
      static const QRegularExpression restarts(QStringLiteral("^restarts=(\\d{1,9})$"),
                                               QRegularExpression::MultilineOption);
      const QRegularExpressionMatch match = restarts.match(QString::fromLocal8Bit(process.readAllStandardOutput()));
      return {kHealthRunning, match.hasMatch() ? match.captured(1).toInt() : 0};
    }
    case kCtlRestarting: return {kHealthRestarting, 0};
    case kCtlFailed: return {kHealthFailed, 0};
    default: return {};
  }
}

std::shared_ptr<VideoServerLiteSession> VideoServerLiteSession::Create(const trovix::ServiceScriptPolicy& policy) {
  // The constructor is private, which std::make_shared could not reach.
  return std::shared_ptr<VideoServerLiteSession>(new VideoServerLiteSession(policy));
}

int VideoServerLiteSession::Start() { return StartService(policy_); }

int VideoServerLiteSession::Stop() { return StopService(policy_); }

class AsyncVideoServerCtl::Private {
 public:
  // Hands out a copy of the pointer, so the lock is not held while a script runs and the session
  // outlives a replacement made meanwhile.
  std::shared_ptr<VideoServerLiteSession> Session() {
    std::lock_guard<std::mutex> lock(mutex);
    return session;
  }

  std::mutex mutex;  // the session is set on the GUI thread, read on the worker
  std::shared_ptr<VideoServerLiteSession> session;
  QThread thread;
};

// The metatype must be registered before StatusQueried can be delivered across threads. Once
// moved, the object's queued calls run in the new thread's event loop; those posted before the
// loop runs wait for it.
AsyncVideoServerCtl::AsyncVideoServerCtl(QObject* parent) : QObject(parent), d_(std::make_unique<Private>()) {
  qRegisterMetaType<trovix::ServiceHealth>();
  moveToThread(&d_->thread);
  d_->thread.start(QThread::InheritPriority);
}

// Must finish before d_ goes, because a QThread may not be destroyed while it runs. quit() does
// not interrupt a script, so wait() can block the caller until the current one ends.
AsyncVideoServerCtl::~AsyncVideoServerCtl() {
  d_->thread.quit();
  d_->thread.wait();
}

// Stores the session before queuing, since StartImpl looks it up only when it runs. Two starts in
// quick succession would therefore both use the later session.
void AsyncVideoServerCtl::Start(std::shared_ptr<VideoServerLiteSession> session) {
  SetSession(std::move(session));
  QMetaObject::invokeMethod(this, "StartImpl", Qt::QueuedConnection);
}

void AsyncVideoServerCtl::SetSession(std::shared_ptr<VideoServerLiteSession> session) {
  std::lock_guard<std::mutex> lock(d_->mutex);
  d_->session = std::move(session);
}

// Works on the session kept here, so it still does its job after the caller has dropped its own
// pointer, as the state machine does following a failed start.
void AsyncVideoServerCtl::Stop() { QMetaObject::invokeMethod(this, "StopImpl", Qt::QueuedConnection); }

void AsyncVideoServerCtl::QueryStatus(const trovix::ServiceScriptPolicy& policy) {
  // The policy is captured by value because the caller's reference may be gone by the time the
  // query runs.
  QMetaObject::invokeMethod(
      this, [this, policy] { emit StatusQueried(QueryServiceHealth(policy)); }, Qt::QueuedConnection);
}

void AsyncVideoServerCtl::StartImpl() {
  const auto session = d_->Session();
  emit Started(session ? session->Start() : kServiceFailure);
}

// The session stays set after the stop, whatever the result, so a failed stop can be asked for
// again without a new SetSession.
void AsyncVideoServerCtl::StopImpl() {
  const auto session = d_->Session();
  emit Stopped(session ? session->Stop() : kServiceFailure);
}

}  // namespace trovix
