// The server state and the cloud connection in the main window's status bar
// (an icon and a text), and a system-tray icon with the same icon and a
// tooltip. The tray icon shows from the start (where the desktop has a tray);
// its menu is the window's tray menu. Texts are translated in the context "TrayAndStatusBarController".
#pragma once

#include <QIcon>
#include <QObject>
#include <QSystemTrayIcon>

#include "shell/RosterWindow.h"

class QLabel;
class QMenu;
class QMovie;
class QTimer;

class TrayAndStatusBarController : public QObject {
  Q_OBJECT

 public:
  // A child of the window; places its two labels in the window's status bar.
  TrayAndStatusBarController(RosterWindow* window, QMenu* trayMenu);

  QSystemTrayIcon* TrayIcon() const { return trayIcon_; }
  // What the status bar shows now.
  QString StatusText() const;
  const QLabel* StatusIconLabel() const { return iconLabel_; }

 signals:
  void DoubleClick();
  void MessageClicked();

 public slots:
  void ServerStateChanged(RosterWindow::ServerState_t newServerState);
  void ServerStatusChanged(RosterWindow::ServerOnlineStatus_t status);
  void Update();
  void TrayIconActivated(QSystemTrayIcon::ActivationReason reason);

 private:
  QSystemTrayIcon* trayIcon_;
  QLabel* iconLabel_;
  QLabel* textLabel_;
  QMovie* progress_;
  QIcon onlineIcon_;
  QIcon stoppedIcon_;
  QIcon errorIcon_;
  RosterWindow::ServerState_t state_ = RosterWindow::kStopped;
  RosterWindow::ServerOnlineStatus_t status_ = RosterWindow::kUnknown;
  RosterWindow* window_;
};
