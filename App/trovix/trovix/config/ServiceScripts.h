// The command protocol towards the service scripts next to the executable:
// "install_services.sh" (queries, autostart), "register_video_service"
// (registration by the server control) and "install_remote_service" (the
// remote-access service). Queries run the scripts directly; changes run them
// as root, and only scripts that root owns (below): directly when the program
// runs as root, else through pkexec.
//
// Every operation blocks its caller until its process has ended and never
// throws; none keeps state. Processes get their arguments as a list, no shell.
// Each runs by a policy (below) that is the program's own unless the caller
// gives another.
#pragma once

#include <QString>
#include <QStringList>

#include <sys/types.h>

#include <chrono>
#include <optional>

namespace trovix {

// How the scripts run: how long a query may take (a start or stop of the
// server, and a script run as root without pkexec, twelve times as long;
// pkexec, which waits for a person, has no limit), who must own a script that
// runs as root, and the user the program counts as running as (privileged
// runs skip pkexec when it is the trusted owner).
struct ServiceScriptPolicy {
  std::chrono::milliseconds timeLimitUnit{10000};
  uid_t trustedOwner = 0;  // root
  // The process's effective user when empty.
  std::optional<uid_t> effectiveUser;
};

enum ServiceCommand_t : unsigned {
  kServiceRegister = 1,
  kServiceEnable = 2,
  kServiceDisable = 3,
  kServiceInstall = 4,
  kServiceInstallAndRun = 5,
  kServiceStopAndDisable = 6,
};

// The login name of the real user (password database), UTF-8 decoded; empty
// when the account has no entry.
QString GetCurrentUserName();
// The script next to the executable; an empty name means "install_services.sh".
QString GetServiceScriptPath(const QString& scriptName);
// The argument list of a privileged run, starting with the script path; a
// command outside 1..6 gives the script path alone.
QStringList MakeServiceScriptArguments(const QString& service, unsigned command, const QString& scriptName);

// "is-service": true exactly when the script exits with 0.
bool IsServiceRegistered(const QString& service, const QString& scriptName = QString(),
                         const ServiceScriptPolicy& policy = {});
// "check": true exactly when the script exits with 0.
bool IsServiceEnabled(const QString& service, const QString& scriptName = QString(),
                      const ServiceScriptPolicy& policy = {});
// Does the server ("korvane-server") start with the system?
bool IsServerAutostartEnabled(const ServiceScriptPolicy& policy = {});
// Is the remote-access service ("remote-svc") enabled?
bool IsRemoteServiceEnabled(const ServiceScriptPolicy& policy = {});
// Registers the service as root (RunPrivilegedServiceScript); true when the
// run exits with 0.
bool RegisterServerService(const QString& service, const QString& scriptName = QString(),
                           const ServiceScriptPolicy& policy = {});
// Installs and runs, or stops and disables, the remote-access service as
// root; true when the run exits with 0.
bool SetRemoteServiceEnabled(bool enabled, const ServiceScriptPolicy& policy = {});

// --- running programs ---

// How long a run may take before its process is killed (in the policy's
// time limit units): a query one, a start or stop of the server and a script
// run as root without pkexec twelve, pkexec no limit.
enum class TimeLimit_t { kQuery, kControl, kNone };

// Exit codes of RunServiceProgram besides the program's own.
constexpr int kProgramCrashed = -1;     // crashed, or killed at its time limit
constexpr int kProgramNotStarted = -2;  // could not be started
// Further results of RunPrivilegedServiceScript, each a reason why the script
// did not run as root.
constexpr int kScriptMissing = -3;           // no such script
constexpr int kScriptUntrusted = -4;         // its owner or mode (CheckTrustedScript)
constexpr int kPkexecMissing = -5;           // pkexec is not installed
constexpr int kAuthorizationDismissed = -6;  // pkexec's 126: the prompt was dismissed
constexpr int kAuthorizationRefused = -7;    // pkexec's 127: not authorized, or no way to ask

// Runs the program and returns its exit code. With `errors`, what the program
// writes to its standard error is also kept there (trimmed), to tell a person
// why it failed; it still reaches this program's standard error.
int RunServiceProgram(const QString& program, const QStringList& arguments, TimeLimit_t limit,
                      const ServiceScriptPolicy& policy = {}, QString* errors = nullptr);
// Runs the script of the arguments (the first being its path) with the rest
// as root: directly when the program runs as root, else through pkexec. The
// script's exit code, or one of the results above. A script that root may not
// trust starts nothing (kScriptMissing, kScriptUntrusted), and the reason is
// logged. With `errors`, why the run failed: the standard error of the script
// (and of pkexec), or the reason it was not started.
int RunPrivilegedServiceScript(QStringList arguments, const ServiceScriptPolicy& policy = {},
                               QString* errors = nullptr);

// Why the script may not run as root: empty when it may. It may when its
// resolved absolute path is a regular file and it and its directory belong to
// the policy's trusted owner and neither can be written by group or others;
// that path is what is run.
QString CheckTrustedScript(const QString& path, QString* resolvedPath, const ServiceScriptPolicy& policy = {});

}  // namespace trovix
