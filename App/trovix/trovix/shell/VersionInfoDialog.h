// The small dialog that shows the program's version and the outcome of the
// update check.
#pragma once

#include <QDialog>
#include <QTimer>

#include <memory>

namespace Ui {
class VersionInfoDialog;
}

class VersionInfoDialog : public QDialog {
  Q_OBJECT

 public:
  explicit VersionInfoDialog(QWidget* parent = nullptr);
  ~VersionInfoDialog() override;

 public slots:
  // A check has started: the error icon blinks beside "Checking for updates...".
  void InitiateVersionChecking();
  // A check has answered: the icon and the message of the outcome.
  void CheckVersion(unsigned major_, unsigned minor_, unsigned bugfix);
  // A check has failed: no information about updates.
  void OnCheckFailed();

 private slots:
  void UpdateIconTimer();

 private:
  std::unique_ptr<Ui::VersionInfoDialog> ui_;
  QTimer* blinkTimer_;
};
