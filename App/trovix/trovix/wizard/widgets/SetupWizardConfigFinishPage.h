// The last page of the restore flow: it only invites the user to press
// Finish (the restored settings are already the wizard's). The copy flow's
// finish page derives from it.
#pragma once

#include <QWizardPage>

#include <memory>

#include "wizard/widgets/SetupWizardHeaderWidget.h"

class QWizard;

namespace Ui {
class SetupWizardRestoreConfigFinishPage;
}

namespace trovix {

class SetupWizardConfigFinishPage : public QWizardPage {
  Q_OBJECT

 public:
  SetupWizardConfigFinishPage(QWizard* wizard, const WizardPageHeader& header);
  ~SetupWizardConfigFinishPage() override;
  Q_DISABLE_COPY_MOVE(SetupWizardConfigFinishPage)

  int nextId() const override;

 private:
  std::unique_ptr<Ui::SetupWizardRestoreConfigFinishPage> ui_;
};

}  // namespace trovix
