/*
 * Compares the check box with the system's autostart state, runs one privileged script command
 * when they differ, then queries the state again to choose between a silent return and a corrected
 * box with a message.
 */
#include "config/widgets/AutostartOption.h"

#include <QAbstractButton>
#include <QCoreApplication>

#include "common/AutostartOptionText.h"
#include "config/ServiceScripts.h"
#include "config/widgets/MessageBoxes.h"

namespace trovix {

void ApplyAutostartOption(QAbstractButton* checkBox, QWidget* parent, const ServiceScriptPolicy& policy) {
  const QString service = QStringLiteral("korvane-server");
  const bool wanted = checkBox->isChecked();
  if (IsServerAutostartEnabled(policy) == wanted) return;
  unsigned command = kServiceDisable;
  if (wanted) command = IsServiceRegistered(service, QString(), policy) ? kServiceEnable : kServiceInstall;
  QString cause;
  RunPrivilegedServiceScript(MakeServiceScriptArguments(service, command, QString()), policy, &cause);
  // The script call's own result is not consulted: a run that reports trouble but leaves the
  // wanted state counts as success.
  const bool now = IsServerAutostartEnabled(policy);
  if (now == wanted) return;
  checkBox->setChecked(now);
  ShowCriticalMessage(parent,
                      QCoreApplication::translate("MainSettingsDialog", "The option “%1” could not be changed.")
                          .arg(trovix::MakeAutostartOptionText()),
                      cause);
}

}  // namespace trovix
