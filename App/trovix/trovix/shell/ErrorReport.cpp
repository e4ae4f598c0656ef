/*
 * Composes the rich text shown when the server cannot be started or stopped or the settings cannot
 * be saved. A caller takes a headline and a list of reasons for the failure and hands both to
 * BuildErrorReport, which wraps them in HTML. Since that function inserts them as they are,
 * product names and paths are escaped here, while the reasons are put together.
 */
#include "shell/ErrorReport.h"

#include <QCoreApplication>

#include "common/ProductInfo.h"
#include "shell/ServerControl.h"

namespace trovix {

namespace {

// Texts set here are translated in the main window's context, RosterWindow.
class Texts {
  Q_DECLARE_TR_FUNCTIONS(RosterWindow)
};

QString Product() { return QString::fromUtf8(trovix::kProductName).toHtmlEscaped(); }

QString Path(const QString& path) { return path.toHtmlEscaped(); }

// The cause of a failed start or stop that names what is missing or why the
// rights to register the service could not be had; empty for the others.
QString ServiceFailureCause(int errorCode) {
  switch (errorCode) {
    case kServiceControlScriptMissing:
      return Texts::tr("The service script %1 is missing.").arg(Path(GetServerCtlScriptPath()));
    case kServiceRegistrationScriptMissing:
      return Texts::tr("The service script %1 is missing.").arg(Path(GetRegistrationScriptPath()));
    case kServiceProgramMissing:
      return Texts::tr("The server program %1 is missing.").arg(Path(GetServerProgramPath()));
    case kServiceRegistrationUntrusted:
      return Texts::tr(
                 "The service script %1 is not trusted to run as root: it and its folder must belong to root "
                 "and must not be writable by group or others.")
          .arg(Path(GetRegistrationScriptPath()));
    case kServicePkexecMissing:
      return Texts::tr(
          "The service cannot be registered: pkexec, which asks for the administrator's rights, is "
          "not installed.");
    case kServiceAuthorizationDismissed:
      return Texts::tr(
          "The service cannot be registered: the request for the administrator's rights was "
          "dismissed.");
    case kServiceAuthorizationRefused:
      return Texts::tr(
          "The service cannot be registered: the administrator's rights were refused or could not be "
          "asked for.");
    case kServiceRegistrationFailed: return Texts::tr("The service could not be registered.");
    // The empty string tells the callers that the code has no cause of its own, so they go on to
    // their other reasons.
    default: return QString();
  }
}

}  // namespace

// Without reasons the list stays empty and the body holds the headline alone.
QString BuildErrorReport(const QString& headline, const QStringList& reasons) {
  QString list;
  if (!reasons.isEmpty()) {
    QString items;
    for (const QString& reason : reasons) items += QStringLiteral("<li>") + reason + QStringLiteral("</li>");
    // Both values go into one arg call, which replaces the markers in a single pass: a "%1" or
    // "%2" inside a reason, perhaps from a path, stays as text. The same holds for the headline
    // below.
    list = QStringLiteral("%1<ul>%2</ul>")
               .arg(reasons.size() == 1 ? Texts::tr("Most likely reason:") : Texts::tr("Most likely reasons:"), items);
  }
  return QStringLiteral(
             "<html><head><style type=\"text/css\">ul {margin-top: 0.25em;padding-left: 0;margin-left: -1em;}"
             "li {margin-left: 0;padding-left: 0;line-height: 120%;}</style></head><body><h4>%1</h4>%2</body></html>")
      .arg(headline, list);
}

QString StartFailureHeadline() { return Texts::tr("Cannot start %1.").arg(Product()); }

// A named cause is certain enough to stand alone, and so is the lack of privileges. For other
// codes the reasons are guesses, narrowed by what the settings use.
QStringList StartFailureReasons(int errorCode, bool archiveInUse, bool localViewOn) {
  const QString cause = ServiceFailureCause(errorCode);
  if (!cause.isEmpty()) return {cause};
  if (errorCode == kServiceNoPrivileges) {
    return {Texts::tr("You do not have sufficient privileges to start the service.")};
  }
  QStringList reasons;
  if (archiveInUse) reasons << Texts::tr("The video archive path is incorrect or the archive folder is not writable.");
  if (localViewOn) reasons << Texts::tr("Another program is using the network ports required for local viewing.");
  // Added whatever the flags say, so the list is never empty. With both flags false it is the
  // single reason; with archiveInUse alone there are two, and the report's heading turns plural.
  reasons << Texts::tr("A firewall or some antivirus software is blocking %1.").arg(Product());
  return reasons;
}

QString StopFailureHeadline() { return Texts::tr("Cannot stop %1.").arg(Product()); }

// Unlike a failed start, a failed stop has no general guesses: a code without a known cause gives
// an empty list, and the report shows just the headline.
QStringList StopFailureReasons(int errorCode) {
  if (errorCode == kServiceNoPrivileges)
    return {Texts::tr("You do not have sufficient privileges to stop the service.")};
  const QString cause = ServiceFailureCause(errorCode);
  if (!cause.isEmpty()) return {cause};
  return {};
}

QString SaveFailureHeadline() { return Texts::tr("Cannot save the settings."); }

QStringList SaveFailureReasons(const QString& configPath) {
  // The path is escaped because the reason becomes part of the HTML: a folder named "R&D" would
  // otherwise put a bare ampersand into it.
  return {Texts::tr("The configuration file %1 cannot be written.").arg(configPath.toHtmlEscaped())};
}

}  // namespace trovix
