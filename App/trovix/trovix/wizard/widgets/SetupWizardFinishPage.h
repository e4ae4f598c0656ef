// The last page of the new-configuration flow. Finish applies the option to
// start the server with the system (through the service scripts) and, when
// asked, opens the cloud login page in the browser with the account's
// e-mail filled in. Leaving the page with Back changes nothing.
#pragma once

#include <QWizardPage>

#include <memory>

#include "config/ApplicationSettings.h"
#include "config/ServiceScripts.h"
#include "wizard/SetupWizardState.h"
#include "wizard/widgets/SetupWizardHeaderWidget.h"

class QWizard;

namespace Ui {
class SetupWizardFinishPage;
}

namespace trovix {

class SetupWizardFinishPage final : public QWizardPage {
  Q_OBJECT

 public:
  // The state must outlive the page. The check boxes start from their two
  // flags in the working settings. The service scripts run by the program's
  // own policy unless another is given.
  SetupWizardFinishPage(SetupWizardState& state, QWizard* wizard, const WizardPageHeader& header,
                        const ServiceScriptPolicy& scripts = {});
  ~SetupWizardFinishPage() override;
  Q_DISABLE_COPY_MOVE(SetupWizardFinishPage)

  int nextId() const override;
  // Always true: a failed autostart change is reported and the wizard still
  // finishes.
  bool validatePage() override;

 private:
  std::unique_ptr<Ui::SetupWizardFinishPage> ui_;
  ApplicationSettings* settings_;
  ServiceScriptPolicy scripts_;
};

}  // namespace trovix
