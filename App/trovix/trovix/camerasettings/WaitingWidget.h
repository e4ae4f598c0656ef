// "Getting device information...": the frameless modal dialog that stands on
// screen while a device is asked something on another thread; the task's end
// closes it, and so may the user (Escape).
#pragma once

#include <QDialog>

class QMovie;

namespace Ui {
class WaitingWidget;
}

class WaitingWidget : public QDialog {
  Q_OBJECT

 public:
  explicit WaitingWidget(QWidget* parent = nullptr);
  ~WaitingWidget() override;

  // Starts the animation and runs the modal loop.
  int exec() override;
  void done(int result) override;

 private:
  Ui::WaitingWidget* ui_;
  QMovie* movie_;
};
