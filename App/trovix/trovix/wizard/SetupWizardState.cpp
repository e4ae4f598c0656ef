/*
 * Builds the state the pages share and announces e-mail changes.
 */
#include "wizard/SetupWizardState.h"

namespace trovix {

WizardEmail::~WizardEmail() = default;

void WizardEmail::Set(const QString& email) {
  if (email_ == email) return;
  // Stored before the signal, so a slot that calls Get already sees the new e-mail.
  email_ = email;
  emit Changed(email_);
}

SetupWizardState::SetupWizardState(const ApplicationSettings& settings, Json::Value* document)
    : settings_(settings), document_(document) {}

SetupWizardState::~SetupWizardState() = default;

}  // namespace trovix
