/*
 * Offers the three flows as radio buttons and sends Next to the first page of the checked one.
 */
#include "wizard/SetupWizardMasterPage.h"

#include "ui_SetupWizardMasterPage.h"

namespace trovix {

namespace {

// The first pages of the three flows.
constexpr int kNewConfigurationPageId = 2;
// These ids must match the ones the wizard registers its pages under.
constexpr int kRestorePageId = 8;
constexpr int kCopyPageId = 11;

}  // namespace

SetupWizardMasterPage::SetupWizardMasterPage(QWizard* wizard, const QString& title, const QPixmap& /*icon*/,
                                             int /*stepCount*/, int /*currentStep*/, bool /*betweenSteps*/)
    : QWizardPage(wizard), ui_(std::make_unique<Ui::SetupWizardMasterPage>()) {
  ui_->setupUi(this);
  // One button is checked from the start, so nextId follows a real choice even before the user
  // clicks.
  ui_->rb_new->setChecked(true);
  ui_->headerWidget->Setup(title, QPixmap(), 0, 0, false);
}

SetupWizardMasterPage::~SetupWizardMasterPage() = default;

int SetupWizardMasterPage::nextId() const {
  if (ui_->rb_new->isChecked()) return kNewConfigurationPageId;
  if (ui_->rb_restore->isChecked()) return kRestorePageId;
  return kCopyPageId;
}

}  // namespace trovix
