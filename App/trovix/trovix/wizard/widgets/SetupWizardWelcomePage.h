// The setup wizard's start page: a picture strip with what the cloud service
// offers. It has no header and always leads to the choice of flow.
#pragma once

#include <QWizardPage>

#include <memory>

class QWizard;

namespace Ui {
class SetupWizardWelcomePage;
}

namespace trovix {

class SetupWizardWelcomePage final : public QWizardPage {
  Q_OBJECT

 public:
  explicit SetupWizardWelcomePage(QWizard* wizard);
  ~SetupWizardWelcomePage() override;
  Q_DISABLE_COPY_MOVE(SetupWizardWelcomePage)

  int nextId() const override;

 private:
  std::unique_ptr<Ui::SetupWizardWelcomePage> ui_;
};

}  // namespace trovix
