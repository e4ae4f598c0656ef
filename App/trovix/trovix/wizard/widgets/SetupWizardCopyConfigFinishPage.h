// The last page of the copy flow: it keeps the settings the copy list page
// sent and, at Finish, makes them the wizard's working settings with this
// server's account (as the copy flow linked it) and window geometry.
#pragma once

#include "config/ApplicationSettings.h"
#include "wizard/SetupWizardState.h"
#include "wizard/widgets/SetupWizardConfigFinishPage.h"

namespace trovix {

class SetupWizardCopyConfigFinishPage final : public SetupWizardConfigFinishPage {
  Q_OBJECT

 public:
  // The state must outlive the page.
  SetupWizardCopyConfigFinishPage(SetupWizardState& state, QWizard* wizard, const WizardPageHeader& header);
  ~SetupWizardCopyConfigFinishPage() override;
  Q_DISABLE_COPY_MOVE(SetupWizardCopyConfigFinishPage)

  void initializePage() override;
  bool validatePage() override;

  // True once Finish applied the copy; cleared whenever the page is entered.
  bool IsApplied() const { return applied_; }

 public slots:
  void recvSettings(ApplicationSettings settings);

 private:
  ApplicationSettings* settings_;
  ApplicationSettings received_;
  bool applied_ = false;
};

}  // namespace trovix
