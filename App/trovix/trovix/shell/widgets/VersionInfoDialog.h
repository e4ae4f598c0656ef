// The small dialog that shows the program's version and the outcome of the
// update check.
#pragma once

#include <QDialog>
#include <QTimer>

#include <functional>
#include <memory>

namespace Ui {
class VersionInfoDialog;
}

namespace trovix {

class VersionInfoDialog final : public QDialog {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(VersionInfoDialog)

 public:
  // linkLanguage gives the language of the download page's link when an
  // answer comes; without it the link is in English.
  explicit VersionInfoDialog(QWidget* parent = nullptr, std::function<QString()> linkLanguage = {});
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
  std::function<QString()> linkLanguage_;
};

}  // namespace trovix
