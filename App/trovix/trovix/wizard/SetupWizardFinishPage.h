// The last page of the new-configuration flow. Finish applies the option to
// start the server with the system (through the service scripts) and, when
// asked, opens the cloud login page in the browser with the account's
// e-mail filled in. Leaving the page with Back changes nothing.
#pragma once

#include <QPixmap>
#include <QString>
#include <QWizardPage>

#include <memory>

#include "config/ApplicationSettings.h"
#include "config/ServiceScripts.h"

class QWizard;

namespace Ui {
class SetupWizardFinishPage;
}

namespace trovix {

class SetupWizardFinishPage final : public QWizardPage {
  Q_OBJECT

 public:
  // settings: the wizard's working settings; they must outlive the page. The
  // check boxes start from their two flags. The service scripts run by the
  // program's own policy unless another is given.
  SetupWizardFinishPage(ApplicationSettings* settings, QWizard* wizard, const QString& title, const QPixmap& icon,
                        int stepCount, int currentStep, bool betweenSteps, const ServiceScriptPolicy& scripts = {});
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
