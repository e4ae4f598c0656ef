// The new-configuration flow's page before the device search: it asks the
// user to connect every webcam, IP camera and DVR/NVR. Its form is built in
// code.
#pragma once

#include <QPixmap>
#include <QString>
#include <QWizardPage>

class QLabel;
class QWizard;

namespace trovix {

class SetupWizardHeaderWidget;

class SetupWizardCheckCamerasPage final : public QWizardPage {
  Q_OBJECT

 public:
  SetupWizardCheckCamerasPage(QWizard* wizard, const QString& title, const QPixmap& icon, int stepCount,
                              int currentStep, bool betweenSteps);
  ~SetupWizardCheckCamerasPage() override;
  Q_DISABLE_COPY_MOVE(SetupWizardCheckCamerasPage)

  int nextId() const override;

 private:
  SetupWizardHeaderWidget* header_;
  QLabel* aboutLabel_;
  QLabel* pictureLabel_;
};

}  // namespace trovix
