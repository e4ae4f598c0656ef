// The update check as the main window shows it: the check at start and
// every period after (an UpdateManager), "Check for updates..." which checks
// at once and shows the version dialog, the command's icon that says what
// the last answer was, and the version dialog, made when first shown and
// brought up to the check's latest word. A newer version opens the dialog by
// itself once per run, unless the program is hidden or the user does not want
// to be told. Texts of the dialog are its own.
#pragma once

#include <QObject>

#include <functional>
#include <memory>

#include "config/ApplicationSettings.h"

class QAction;
class QWidget;

namespace trovix {

class UpdateManager;
class VersionInfoDialog;

class UpdateCheckController final : public QObject {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(UpdateCheckController)

 public:
  // Checks every periodMs with the settings' cloud address and proxy; the
  // first check waits for the event loop, so that its worker does not hold
  // up what the program loads meanwhile. The settings are read again at
  // each answer; they, the command and the dialog's parent outlive this.
  UpdateCheckController(int periodMs, const ApplicationSettings& settings, QAction& checkCommand,
                        QWidget& dialogParent);
  // Waits for a running check to end.
  ~UpdateCheckController() override;

  // The version dialog, made on first use.
  VersionInfoDialog* Dialog();
  // Takes the cloud address and the proxy for later checks.
  void SetSettings(const ApplicationSettings& settings);

 public slots:
  // Checks at once and shows the dialog.
  void OnCheckRequested();
  // An answer: the command's icon, and the notice of a newer version.
  void OnVersionReceived(unsigned major_, unsigned minor_, unsigned build);

 private:
  // Keeps the check's news for the dialog and gives it to the dialog when
  // there is one.
  void PassToDialog(std::function<void(VersionInfoDialog&)> news);

  const ApplicationSettings& settings_;
  QAction& checkCommand_;
  QWidget& dialogParent_;
  std::unique_ptr<UpdateManager> manager_;
  VersionInfoDialog* dialog_ = nullptr;  // see Dialog()
  // The check's latest word, for the dialog.
  std::function<void(VersionInfoDialog&)> news_;
  bool noticeShown_ = false;
};

}  // namespace trovix
