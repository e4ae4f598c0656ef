/*
 * Turns the configuration selected in the base page's list into settings and emits them through
 * sendSettings. The wizard leaves the page only when ApplyConfiguration answers true.
 */
#include "wizard/SetupWizardCopyConfigListPage.h"

#include <QCoreApplication>
#include <QLabel>

#include "ui_SetupWizardConfigListPage.h"

namespace trovix {

namespace {

QString Tr(const char* text) { return QCoreApplication::translate("SetupWizardCopyConfigListPage", text); }

}  // namespace

SetupWizardCopyConfigListPage::SetupWizardCopyConfigListPage(ApplicationSettings* settings, QWizard* wizard,
                                                             int nextId, const QString& title, const QPixmap& icon,
                                                             int stepCount, int currentStep, bool betweenSteps)
    : SetupWizardConfigListPage(settings, wizard, nextId, title, icon, stepCount, currentStep, betweenSteps) {
  // The base constructor has run by now, so the form exists and only the label's text is replaced.
  Form().noConfigsLabel->setText(
      Tr("<html><head/><body><p>There are no Korvane Server configurations to copy.</p></body></html>"));
}

SetupWizardCopyConfigListPage::~SetupWizardCopyConfigListPage() = default;

bool SetupWizardCopyConfigListPage::validatePage() { return ApplyConfiguration(GetSelectedConfiguration()); }

bool SetupWizardCopyConfigListPage::ApplyConfiguration(const korvane_rest::version3::ConfigurationInfo& config) {
  ApplicationSettings copied;
  const ApplicationSettings current = WorkingSettings();
  // The parsed values go into a separate object, with the working settings passed as const input.
  // A configuration that fails to parse keeps the wizard on this page and sends nothing.
  if (!ParseConfiguration(copied, current, config)) return false;
  bool goOn = true;
  // The question appears only when RepairArchives reports true; otherwise goOn stays true.
  if (RepairArchives(copied, true)) {
    goOn = ConfirmDisabledArchives(this, Tr("The archive settings in the selected configuration are incorrect. "
                                            "Using them could destabilize your system. Would you like to continue "
                                            "with a disabled archive?"));
  }
  emit sendSettings(copied);
  return goOn;
}

}  // namespace trovix
