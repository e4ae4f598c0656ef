// The copy flow's link page: links the server being set up to the account
// the copied configuration is meant for. Unlike the new-configuration link
// page it refuses the very server whose configuration is copied, gives the
// server a new device id whenever the account or the location changes, and
// writes no configuration document.
#pragma once

#include "wizard/widgets/SetupWizardPersonalizeServerPage.h"

namespace trovix {

class SetupWizardCopyConfigToServerPage final : public SetupWizardPersonalizeServerPage {
  Q_OBJECT

 public:
  // The state must outlive the page. The page shows the copy flow's e-mail.
  SetupWizardCopyConfigToServerPage(SetupWizardState& state, QWizard* wizard, const WizardPageHeader& header,
                                    int nextId, int nextIdWithoutAccount);
  ~SetupWizardCopyConfigToServerPage() override;
  Q_DISABLE_COPY_MOVE(SetupWizardCopyConfigToServerPage)

  void initializePage() override;
  bool validatePage() override;

 public slots:
  // The configuration chosen on the copy list page; its account is the
  // source server's.
  void recvSettings(ApplicationSettings settings);

 private:
  ApplicationSettings received_;
};

}  // namespace trovix
