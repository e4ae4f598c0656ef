// Showing and hiding the main window: its Show/Hide command hides a shown
// window and shows a hidden or minimized one (maximized again if it was), a
// double click on the tray icon does the same, and a click on a tray message
// shows it. The command's text says what it will do next. The settings
// remember whether the window was hidden, and the first show follows them.
// Texts are translated in the window's context, "RosterWindow".
#pragma once

#include <QObject>

#include "config/ApplicationSettings.h"

class QAction;
class QEvent;
class QWidget;

namespace trovix {

class TrayAndStatusBarController;

class ShowHideController final : public QObject {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(ShowHideController)

 public:
  // Serves the command and the tray icon, and watches the window's show and
  // hide events; all three must outlive it.
  ShowHideController(QWidget& window, QAction& showHide, TrayAndStatusBarController& tray,
                     ApplicationSettings& settings);
  ~ShowHideController() override;

  // The first show: maximized or normal as the settings say, then minimized
  // and hidden when the settings ask for a hidden main window.
  void ShowInitially();
  // Visible and not minimized.
  bool IsWindowShown() const;
  void ShowWindow();
  void HideWindow();

 public slots:
  void OnShowHide();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void UpdateText();

  QWidget& window_;
  QAction& showHide_;
  ApplicationSettings& settings_;
};

}  // namespace trovix
