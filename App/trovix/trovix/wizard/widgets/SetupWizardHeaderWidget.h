// The strip at the top of every setup wizard page but the welcome page: a
// background picture, the page title with an optional icon and a step
// indicator showing how far the user is in the current flow. Page forms place
// one under the object name "headerWidget"; the page then calls Setup once
// with its header description.
#pragma once

#include <QPixmap>
#include <QString>
#include <QWidget>

class QLabel;

namespace trovix {

// What a page's header shows. The step indicator is shown for 1 to 4 steps
// with the current step not past the last (both taken as unsigned 16-bit
// values); the last step is always the finish icon. With betweenSteps the
// separator after the current step is animated.
struct WizardPageHeader {
  QString title;
  QPixmap icon;
  int stepCount = 0;
  int currentStep = 0;
  bool betweenSteps = false;
};

class SetupWizardHeaderWidget : public QWidget {
 public:
  explicit SetupWizardHeaderWidget(QWidget* parent = nullptr);
  ~SetupWizardHeaderWidget() override;
  Q_DISABLE_COPY_MOVE(SetupWizardHeaderWidget)

  // Builds the contents; later calls do nothing.
  void Setup(const WizardPageHeader& header);

 private:
  bool isSetUp_ = false;
};

// A new label without parent showing the picture at the resource path.
QLabel* MakeImageLabel(const char* path);

}  // namespace trovix
