// The new-configuration flow's page before the device search: it asks the
// user to connect every webcam, IP camera and DVR/NVR. Its form is built in
// code.
#pragma once

#include <QWizardPage>

#include "wizard/widgets/SetupWizardHeaderWidget.h"

class QLabel;
class QWizard;

namespace trovix {

class SetupWizardCheckCamerasPage final : public QWizardPage {
  Q_OBJECT

 public:
  SetupWizardCheckCamerasPage(QWizard* wizard, const WizardPageHeader& header);
  ~SetupWizardCheckCamerasPage() override;
  Q_DISABLE_COPY_MOVE(SetupWizardCheckCamerasPage)

  int nextId() const override;

 private:
  SetupWizardHeaderWidget* header_;
  QLabel* aboutLabel_;
  QLabel* pictureLabel_;
};

}  // namespace trovix
