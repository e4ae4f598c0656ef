// The server state and the cloud connection in the main window's status bar
// (an icon and a text), and a system-tray icon with the same icon and a
// tooltip. The tray icon shows from the start (where the desktop has a tray);
// its menu is the window's tray menu. The window passes its state changes to
// ServerStateChanged and ServerStatusChanged, and what it is told of a server
// that stopped unexpectedly to ShowUnexpectedStop: that stays in the status
// bar until the user next starts or stops the server, and its outcome shows
// once as a tray message. Texts are translated in the context
// "TrayAndStatusBarController".
#pragma once

#include <QIcon>
#include <QObject>
#include <QSystemTrayIcon>

#include <chrono>
#include <functional>

#include "devicetree/ServerState.h"
#include "shell/UnexpectedStopWatch.h"

class QLabel;
class QMenu;
class QMovie;
class QStatusBar;
class QTimer;

namespace trovix {

class TrayAndStatusBarController final : public QObject {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(TrayAndStatusBarController)

 public:
  // Places its labels in the status bar (the state's icon and text, and
  // under them, when there is one, the notice of an unexpected stop) and
  // refreshes them every refreshPeriod; accountLinked says whether the
  // account is linked (the status text says so when it is not).
  TrayAndStatusBarController(QStatusBar* statusBar, QMenu* trayMenu, std::function<bool()> accountLinked,
                             std::chrono::milliseconds refreshPeriod, QObject* parent);

  QSystemTrayIcon* TrayIcon() const { return trayIcon_; }
  // What the status bar shows now.
  QString StatusText() const;
  const QLabel* StatusIconLabel() const { return iconLabel_; }
  // The note of an unexpected stop; empty when there is none.
  QString NoticeText() const;

 signals:
  void DoubleClick();
  void MessageClicked();

 public slots:
  void ServerStateChanged(trovix::ServerState::State_t newServerState);
  void ServerStatusChanged(trovix::ServerState::OnlineStatus_t status);
  void ShowUnexpectedStop(trovix::UnexpectedStopNotice_t notice);
  void Update();
  void TrayIconActivated(QSystemTrayIcon::ActivationReason reason);

 private:
  QMovie* Progress();

  QSystemTrayIcon* trayIcon_;
  QLabel* iconLabel_;
  QLabel* textLabel_;
  QLabel* noticeLabel_;
  QMovie* progress_ = nullptr;  // see Progress()
  QIcon onlineIcon_;
  QIcon stoppedIcon_;
  QIcon errorIcon_;
  trovix::ServerState::State_t state_ = trovix::ServerState::kStopped;
  trovix::ServerState::OnlineStatus_t status_ = trovix::ServerState::kUnknown;
  std::function<bool()> accountLinked_;
};

}  // namespace trovix
