// "Getting device information...": the frameless modal dialog that stands on
// screen while a device is asked something on another thread; the task's end
// closes it, and so may the user (Escape).
#pragma once

#include <QDialog>

#include <memory>

class QMovie;
namespace Ui {
class WaitingWidget;
}

namespace trovix {

class WaitingWidget final : public QDialog {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(WaitingWidget)

 public:
  explicit WaitingWidget(QWidget* parent = nullptr);
  ~WaitingWidget() override;

  // Starts the animation and runs the modal loop.
  int exec() override;
  void done(int result) override;

 private:
  std::unique_ptr<Ui::WaitingWidget> ui_;
  QMovie* movie_;
};

}  // namespace trovix
