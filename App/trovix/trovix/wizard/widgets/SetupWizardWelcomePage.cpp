/*
 * Shows the form and names the following page by a fixed id, which must equal the id the wizard
 * gives to the choice of flow.
 */
#include "wizard/widgets/SetupWizardWelcomePage.h"

#include "ui_SetupWizardWelcomePage.h"

namespace trovix {

namespace {

// The choice of flow follows.
constexpr int kNextPageId = 1;

}  // namespace

SetupWizardWelcomePage::SetupWizardWelcomePage(QWizard* wizard)
    : QWizardPage(wizard), ui_(std::make_unique<Ui::SetupWizardWelcomePage>()) {
  ui_->setupUi(this);
}

SetupWizardWelcomePage::~SetupWizardWelcomePage() = default;

int SetupWizardWelcomePage::nextId() const { return kNextPageId; }

}  // namespace trovix
