/*
 * The constructor fills the two check boxes from the working settings, and validatePage copies
 * them back when the user presses Finish, so no choice is stored before that. Both directions use
 * the settings object of the wizard state, to which the page keeps a pointer.
 */
#include "wizard/widgets/SetupWizardFinishPage.h"

#include <QCoreApplication>
#include <QDesktopServices>

#include "common/AutostartOptionText.h"
#include "common/PortalPage.h"
#include "common/ProductInfo.h"
#include "config/widgets/AutostartOption.h"
#include "ui_SetupWizardFinishPage.h"

namespace trovix {

SetupWizardFinishPage::SetupWizardFinishPage(SetupWizardState& state, QWizard* wizard, const WizardPageHeader& header,
                                             const ServiceScriptPolicy& scripts)
    : QWizardPage(wizard),
      ui_(std::make_unique<Ui::SetupWizardFinishPage>()),
      settings_(&state.Settings()),
      scripts_(scripts) {
  ui_->setupUi(this);
  ui_->startWithWindowsChB->setChecked(settings_->startWithWindows);
  ui_->openKorvaneChB->setChecked(settings_->openKorvanePage);
  ui_->startWithWindowsChB->setText(MakeAutostartOptionText());
  ui_->aboutLabel->setText(
      QCoreApplication::translate("SetupWizardFinishPage",
                                  "<b>Congratulations!</b><br/>Your %1 is set up and ready to use.")
          .arg(QString::fromUtf8(kProductName)));
  setFinalPage(true);
  ui_->headerWidget->Setup(header);
}

SetupWizardFinishPage::~SetupWizardFinishPage() = default;

// QWizard takes -1 as "no page follows". Without this override it would go on to the next higher
// page id.
int SetupWizardFinishPage::nextId() const { return -1; }

bool SetupWizardFinishPage::validatePage() {
  // The flag keeps what the user asked for even when the system refuses it.
  settings_->startWithWindows = ui_->startWithWindowsChB->isChecked();
  // The user's choice is read above before the check box is handed to this call, so a change the
  // call made to the box would not reach the stored flag.
  ApplyAutostartOption(ui_->startWithWindowsChB, this, scripts_);
  settings_->openKorvanePage = ui_->openKorvaneChB->isChecked();
  if (settings_->openKorvanePage) {
    QDesktopServices::openUrl(PortalLoginPage(settings_->language, settings_->account.email));
  }
  return true;
}

}  // namespace trovix
