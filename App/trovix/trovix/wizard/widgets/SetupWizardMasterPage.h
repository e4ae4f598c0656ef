// The choice of flow: a new configuration, a configuration restored from the
// cloud, or one copied from another server. The page's next id is the first
// page of the chosen flow; the choice stays while the wizard lives.
#pragma once

#include <QWizardPage>

#include <memory>

#include "wizard/widgets/SetupWizardHeaderWidget.h"

class QWizard;

namespace Ui {
class SetupWizardMasterPage;
}

namespace trovix {

class SetupWizardMasterPage final : public QWizardPage {
  Q_OBJECT

 public:
  // The header shows the title alone: the icon and the step values are not
  // used, since no flow has been chosen yet.
  SetupWizardMasterPage(QWizard* wizard, const WizardPageHeader& header);
  ~SetupWizardMasterPage() override;
  Q_DISABLE_COPY_MOVE(SetupWizardMasterPage)

  int nextId() const override;

 private:
  std::unique_ptr<Ui::SetupWizardMasterPage> ui_;
};

}  // namespace trovix
