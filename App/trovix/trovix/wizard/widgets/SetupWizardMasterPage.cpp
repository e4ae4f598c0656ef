/*
 * Turns the checked radio button into the id of the page that follows. The ids below must match
 * those under which the wizard registers the first page of each flow.
 */
#include "wizard/widgets/SetupWizardMasterPage.h"

#include "ui_SetupWizardMasterPage.h"

namespace trovix {

namespace {

// The first pages of the three flows.
constexpr int kNewConfigurationPageId = 2;
constexpr int kRestorePageId = 8;
constexpr int kCopyPageId = 11;

}  // namespace

SetupWizardMasterPage::SetupWizardMasterPage(QWizard* wizard, const WizardPageHeader& header)
    : QWizardPage(wizard), ui_(std::make_unique<Ui::SetupWizardMasterPage>()) {
  ui_->setupUi(this);
  // One choice is checked from the start, so nextId has a definite answer before the user clicks.
  ui_->rb_new->setChecked(true);
  WizardPageHeader titleOnly;
  titleOnly.title = header.title;
  ui_->headerWidget->Setup(titleOnly);
}

SetupWizardMasterPage::~SetupWizardMasterPage() = default;

int SetupWizardMasterPage::nextId() const {
  if (ui_->rb_new->isChecked()) return kNewConfigurationPageId;
  if (ui_->rb_restore->isChecked()) return kRestorePageId;
  // Reached when neither of the other two buttons is checked.
  return kCopyPageId;
}

}  // namespace trovix
