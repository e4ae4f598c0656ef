// The copy flow's list page: the same table and choice as the restore flow's,
// but Next turns the chosen configuration into settings of their own and
// sends them to the copy flow's link and finish pages; the working settings
// stay as they are. No question is asked about a server that is online.
#pragma once

#include "wizard/widgets/SetupWizardConfigListPage.h"

namespace trovix {

class SetupWizardCopyConfigListPage final : public SetupWizardConfigListPage {
  Q_OBJECT

 public:
  SetupWizardCopyConfigListPage(SetupWizardState& state, QWizard* wizard, const WizardPageHeader& header, int nextId);
  ~SetupWizardCopyConfigListPage() override;
  Q_DISABLE_COPY_MOVE(SetupWizardCopyConfigListPage)

  bool validatePage() override;
  // Parses the configuration, repairs its archives (the default one moves to
  // the data directory whatever its fault) and sends the result; true when
  // it parsed and the user did not decline its faulty archives, which are
  // sent either way.
  bool ApplyConfiguration(const korvane_rest::version3::ConfigurationInfo& config);

 signals:
  void sendSettings(ApplicationSettings settings);
};

}  // namespace trovix
