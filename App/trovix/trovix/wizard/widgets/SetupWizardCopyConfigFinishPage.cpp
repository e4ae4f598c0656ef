/*
 * Holds the copied settings from the slot until Finish, when validatePage adjusts them and
 * overwrites the working settings as a whole.
 */
#include "wizard/widgets/SetupWizardCopyConfigFinishPage.h"

#include <utility>

#include "wizard/widgets/SetupWizardConfigListPage.h"

namespace trovix {

SetupWizardCopyConfigFinishPage::SetupWizardCopyConfigFinishPage(SetupWizardState& state, QWizard* wizard,
                                                                 const WizardPageHeader& header)
    : SetupWizardConfigFinishPage(wizard, header), settings_(&state.Settings()) {}

SetupWizardCopyConfigFinishPage::~SetupWizardCopyConfigFinishPage() = default;

void SetupWizardCopyConfigFinishPage::recvSettings(ApplicationSettings settings) { received_ = std::move(settings); }

void SetupWizardCopyConfigFinishPage::initializePage() { applied_ = false; }

bool SetupWizardCopyConfigFinishPage::validatePage() {
  EmptyHwaccel(received_);
  // Taken over before the assignment below, which replaces the whole object and would otherwise
  // lose this machine's geometry and account.
  received_.geometry = settings_->geometry;
  received_.account = settings_->account;
  *settings_ = received_;
  applied_ = true;
  return true;
}

}  // namespace trovix
