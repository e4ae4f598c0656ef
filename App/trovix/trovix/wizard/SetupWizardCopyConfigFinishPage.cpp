/*
 * Keeps the settings that arrive through recvSettings until the page is validated, then writes
 * them over the wizard's working settings.
 */
#include "wizard/SetupWizardCopyConfigFinishPage.h"

#include <utility>

#include "wizard/SetupWizardConfigListPage.h"

namespace trovix {

SetupWizardCopyConfigFinishPage::SetupWizardCopyConfigFinishPage(ApplicationSettings* settings, QWizard* wizard,
                                                                 const QString& title, const QPixmap& icon,
                                                                 int stepCount, int currentStep, bool betweenSteps)
    : SetupWizardConfigFinishPage(wizard, title, icon, stepCount, currentStep, betweenSteps), settings_(settings) {}

SetupWizardCopyConfigFinishPage::~SetupWizardCopyConfigFinishPage() = default;

void SetupWizardCopyConfigFinishPage::recvSettings(ApplicationSettings settings) { received_ = std::move(settings); }

// QWizard calls this when the page is reached with Next, so a mark left by an earlier validation
// does not survive a new visit.
void SetupWizardCopyConfigFinishPage::initializePage() { applied_ = false; }

bool SetupWizardCopyConfigFinishPage::validatePage() {
  EmptyHwaccel(received_);
  // Geometry and account must be taken over before the assignment below, which replaces the whole
  // working copy.
  received_.geometry = settings_->geometry;
  received_.account = settings_->account;
  *settings_ = received_;
  applied_ = true;
  return true;
}

}  // namespace trovix
