/*
 * Runs the service scripts as child processes and turns their exit codes into answers. Queries go
 * through RunQuery straight to RunServiceProgram under a short time limit, and only exit code 0
 * counts as yes. Changes get their arguments from MakeServiceScriptArguments and go to
 * RunPrivilegedServiceScript, which has CheckTrustedScript examine the file first and then starts
 * it directly or through pkexec. Negative results say why there is no exit code from the script.
 * The ServiceScriptPolicy is handed down through every step, so one policy governs both the check
 * and the run.
 */
#include "config/ServiceScripts.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/AppPaths.h"
#include "platform/vscore/utils/file.h"
#include "ulxlog/log.h"

namespace trovix {

namespace {

const char kServerService[] = "korvane-server";
const char kRemoteService[] = "remote-svc";
const char kRemoteScript[] = "install_remote_service";
constexpr int kControlUnits = 12;

// pkexec's own exit codes; any other is the program's.
constexpr int kPkexecDismissedCode = 126;
constexpr int kPkexecRefusedCode = 127;

// Asked anew on each call unless the policy names a user, which lets a caller choose the direct or
// the pkexec path of RunPrivilegedServiceScript.
uid_t EffectiveUser(const ServiceScriptPolicy& policy) {
  return policy.effectiveUser ? *policy.effectiveUser : ::geteuid();
}

// With the default unit of 10000 ms a query gets 10000 ms and a control run 120000 ms. Twelve
// units must fit in an int.
int TimeLimitMs(TimeLimit_t limit, const ServiceScriptPolicy& policy) {
  const auto unit = static_cast<int>(policy.timeLimitUnit.count());
  switch (limit) {
    case TimeLimit_t::kQuery: return unit;
    case TimeLimit_t::kControl: return unit * kControlUnits;
    case TimeLimit_t::kNone: break;
  }
  // QProcess::waitForFinished takes -1 as waiting without a limit.
  return -1;
}

// strerror answers in the encoding of the locale, hence fromLocal8Bit and not fromUtf8.
QString ErrnoText() { return QString::fromLocal8Bit(std::strerror(errno)); }

// The causes below reach the user under the message that the start with the
// system could not be changed, and are translated in that message's context.
QString Cause(const char* text) { return QCoreApplication::translate("MainSettingsDialog", text); }

// Why the owner or mode of a file or directory makes it untrustworthy.
QString CheckOwnerAndMode(const std::string& path, bool directory, uid_t trustedOwner) {
  // stat follows links, but CheckTrustedScript passes a path already resolved by realpath, so this
  // describes the very file that would run. The first check that fails gives the reason.
  struct stat status;
  if (::stat(path.c_str(), &status) != 0) return QFile::decodeName(path.c_str()) + QLatin1String(": ") + ErrnoText();
  const QString name = QFile::decodeName(path.c_str());
  if (directory && !S_ISDIR(status.st_mode))
    return Cause(QT_TRANSLATE_NOOP("MainSettingsDialog", "%1 is not a directory")).arg(name);
  if (!directory && !S_ISREG(status.st_mode))
    return Cause(QT_TRANSLATE_NOOP("MainSettingsDialog", "%1 is not a regular file")).arg(name);
  // An owner can change the content and the mode at any time, so the mode test below means little
  // unless the owner is the expected one.
  if (status.st_uid != trustedOwner) {
    return Cause(QT_TRANSLATE_NOOP("MainSettingsDialog", "%1 belongs to user %2, not %3"))
        .arg(name, QString::number(status.st_uid), QString::number(trustedOwner));
  }
  // Mode 0755 passes, as 0755 & 0022 is 0; 0775 leaves 0020 and fails. For the directory this
  // matters as much as for the file, since whoever can write to it can replace the script.
  if (status.st_mode & (S_IWGRP | S_IWOTH))
    return Cause(QT_TRANSLATE_NOOP("MainSettingsDialog", "%1 may be written by group or others")).arg(name);
  return QString();
}

// False covers more than a plain no: a script that is missing, crashes or is killed at the limit
// gives a negative result, which is not 0 either.
bool RunQuery(const QString& command, const QString& service, const QString& scriptName,
              const ServiceScriptPolicy& policy) {
  return RunServiceProgram(GetServiceScriptPath(scriptName), {command, service}, TimeLimit_t::kQuery, policy) == 0;
}

}  // namespace

QString GetCurrentUserName() {
  std::vector<char> buffer(16384);
  struct passwd entry;
  struct passwd* result = nullptr;
  // getpwuid_r returns 0 with a null result when there is no such entry, so both are tested. The
  // name points into the buffer and has to be copied before the return.
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &result) != 0 || !result || !result->pw_name) {
    return QString();
  }
  return QString::fromUtf8(result->pw_name);
}

QString GetServiceScriptPath(const QString& scriptName) {
  return trovix::GetAppFilePath(scriptName.isEmpty() ? QStringLiteral("install_services.sh") : scriptName);
}

QStringList MakeServiceScriptArguments(const QString& service, unsigned command, const QString& scriptName) {
  QStringList arguments{GetServiceScriptPath(scriptName)};
  // The scripts take their arguments by position. Install, register and install_and_run yield six
  // entries: script, word, service, user, configuration file, dumps directory. The other commands
  // yield three.
  const auto withPaths = [&](const char* word) {
    arguments << QLatin1String(word) << service << GetCurrentUserName()
              << trovix::GetDataFilePath(QStringLiteral("videoserverd.config"))
              << trovix::GetDataFilePath(QStringLiteral("dumps"));
  };
  switch (command) {
    case kServiceRegister: withPaths("register"); break;
    case kServiceEnable: arguments << QStringLiteral("enable") << service; break;
    case kServiceDisable: arguments << QStringLiteral("disable") << service; break;
    case kServiceInstall: withPaths("install"); break;
    case kServiceInstallAndRun: withPaths("install_and_run"); break;
    case kServiceStopAndDisable: arguments << QStringLiteral("stop_and_disable") << service; break;
    default: break;
  }
  return arguments;
}

bool IsServiceRegistered(const QString& service, const QString& scriptName, const ServiceScriptPolicy& policy) {
  return RunQuery(QStringLiteral("is-service"), service, scriptName, policy);
}

bool IsServiceEnabled(const QString& service, const QString& scriptName, const ServiceScriptPolicy& policy) {
  return RunQuery(QStringLiteral("check"), service, scriptName, policy);
}

bool IsServerAutostartEnabled(const ServiceScriptPolicy& policy) {
  return IsServiceEnabled(QLatin1String(kServerService), QString(), policy);
}

bool IsRemoteServiceEnabled(const ServiceScriptPolicy& policy) {
  return IsServiceEnabled(QLatin1String(kRemoteService), QLatin1String(kRemoteScript), policy);
}

// The comparison folds a refused script, a dismissed prompt and a failed run into false; the
// reason is only in the result and the errors text of RunPrivilegedServiceScript.
bool RegisterServerService(const QString& service, const QString& scriptName, const ServiceScriptPolicy& policy) {
  return RunPrivilegedServiceScript(MakeServiceScriptArguments(service, kServiceRegister, scriptName), policy) == 0;
}

bool SetRemoteServiceEnabled(bool enabled, const ServiceScriptPolicy& policy) {
  const unsigned command = enabled ? kServiceInstallAndRun : kServiceStopAndDisable;
  return RunPrivilegedServiceScript(
             MakeServiceScriptArguments(QLatin1String(kRemoteService), command, QLatin1String(kRemoteScript)),
             policy) == 0;
}

int RunServiceProgram(const QString& program, const QStringList& arguments, TimeLimit_t limit,
                      const ServiceScriptPolicy& policy, QString* errors) {
  QProcess process;
  // When errors are wanted, only standard output is forwarded as it comes; standard error is
  // collected and passed on after the run.
  process.setProcessChannelMode(errors ? QProcess::ForwardedOutputChannel : QProcess::ForwardedChannels);
  // A script that tries to read input meets the end of file at once and does not wait on the
  // terminal.
  process.setStandardInputFile(QProcess::nullDevice());
  process.start(program, arguments);
  // This return leaves *errors untouched, so a caller that wants a text for it must supply one, as
  // the pkexec branch below does.
  if (!process.waitForStarted(-1)) return kProgramNotStarted;
  const int limitMs = TimeLimitMs(limit, policy);
  // Stays in place both for a crash and for a kill at the time limit; only a normal exit replaces
  // it.
  int code = kProgramCrashed;
  if (process.waitForFinished(limitMs)) {
    if (process.exitStatus() == QProcess::NormalExit) code = process.exitCode();
  } else {
    process.kill();
    // Waits for the killed process to be gone, so that its remaining error output can be read
    // below.
    process.waitForFinished(-1);
    ULX_ERROR(trovix) << QFile::encodeName(program).constData() << " "
                      << QFile::encodeName(arguments.value(0)).constData() << " did not end within " << limitMs
                      << " ms and was killed";
  }
  if (errors) {
    const QByteArray text = process.readAllStandardError();
    std::fwrite(text.constData(), 1, static_cast<std::size_t>(text.size()), stderr);
    *errors = QString::fromLocal8Bit(text).trimmed();
  }
  return code;
}

// The list is taken by value because its first entry is replaced by the resolved path. An empty
// list ends in the refusal branch, before arguments[0] is touched.
int RunPrivilegedServiceScript(QStringList arguments, const ServiceScriptPolicy& policy, QString* errors) {
  QString resolved;
  const QString script = arguments.value(0);
  const QString reason = CheckTrustedScript(script, &resolved, policy);
  if (!reason.isEmpty()) {
    ULX_ERROR(trovix) << "Refused to run " << QFile::encodeName(script).constData()
                      << " as root: " << reason.toUtf8().constData();
    if (errors) *errors = reason;
    // The check fails for an absent file too, so existence separates the two results. A link whose
    // target is gone counts as missing.
    return QFile::exists(script) ? kScriptUntrusted : kScriptMissing;
  }
  // What was checked is what runs: the given path may be a link that leads elsewhere by the time
  // the process starts.
  arguments[0] = resolved;
  // Root needs no one's leave, and pkexec may not even be installed for it.
  if (EffectiveUser(policy) == policy.trustedOwner) {
    // Run directly, the script is the program and leaves the list; under pkexec it stays in front
    // as pkexec's first argument.
    const QString program = arguments.takeFirst();
    return RunServiceProgram(program, arguments, TimeLimit_t::kControl, policy, errors);
  }
  // The codes 126 and 127 are interpreted only here, where pkexec is the program; its other exit
  // codes are those of the script and pass through unchanged.
  switch (const int code = RunServiceProgram(QStringLiteral("pkexec"), arguments, TimeLimit_t::kNone, policy, errors)) {
    case kProgramNotStarted:
      ULX_ERROR(trovix) << "Cannot run " << QFile::encodeName(resolved).constData()
                        << " as root: pkexec could not be started";
      if (errors) *errors = Cause(QT_TRANSLATE_NOOP("MainSettingsDialog", "pkexec could not be started"));
      return kPkexecMissing;
    case kPkexecDismissedCode: return kAuthorizationDismissed;
    case kPkexecRefusedCode: return kAuthorizationRefused;
    default: return code;
  }
}

QString CheckTrustedScript(const QString& path, QString* resolvedPath, const ServiceScriptPolicy& policy) {
  // With a null buffer realpath allocates the result with malloc, so it must be released with
  // free.
  std::unique_ptr<char, decltype(&std::free)> real(::realpath(QFile::encodeName(path).constData(), nullptr),
                                                   &std::free);
  if (!real) return path + QLatin1String(": ") + ErrnoText();
  const std::string resolved = real.get();
  QString reason = CheckOwnerAndMode(resolved, false, policy.trustedOwner);
  if (reason.isEmpty()) reason = CheckOwnerAndMode(utils::Dirname(resolved), true, policy.trustedOwner);
  // Written only when all checks pass; after a non-empty reason the caller's string is as it was.
  if (reason.isEmpty() && resolvedPath) *resolvedPath = QFile::decodeName(resolved.c_str());
  return reason;
}

}  // namespace trovix
