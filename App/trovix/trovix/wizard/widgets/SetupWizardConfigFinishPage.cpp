/*
 * Shows a fixed picture and header as a closing page and changes no settings.
 */
#include "wizard/widgets/SetupWizardConfigFinishPage.h"

#include "ui_SetupWizardConfigFinishPage.h"

namespace trovix {

namespace {

const char kPicture[] = ":/customization/wizard/server-with-cameras-connection-to-cloud-config-success.png";

}  // namespace

SetupWizardConfigFinishPage::SetupWizardConfigFinishPage(QWizard* wizard, const WizardPageHeader& header)
    : QWizardPage(wizard), ui_(std::make_unique<Ui::SetupWizardRestoreConfigFinishPage>()) {
  ui_->setupUi(this);
  ui_->doneRestoringPicture->setPixmap(QPixmap(QString::fromLatin1(kPicture)));
  ui_->headerWidget->Setup(header);
  // Makes QWizard offer Finish on this page.
  setFinalPage(true);
}

SetupWizardConfigFinishPage::~SetupWizardConfigFinishPage() = default;

// QWizard takes -1 as no page to follow.
int SetupWizardConfigFinishPage::nextId() const { return -1; }

}  // namespace trovix
