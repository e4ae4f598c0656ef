/*
 * The command, a tray double click and a tray message click end in ShowWindow or HideWindow, which
 * change the window and record the result in isHidden. The window's Show and Hide events then pass
 * through the event filter, which refreshes the command's text, so the text follows the window
 * whoever shows or hides it. ShowInitially leaves isHidden as it was.
 */
#include "shell/widgets/ShowHideController.h"

#include <QAction>
#include <QCoreApplication>
#include <QEvent>
#include <QWidget>

#include "shell/widgets/TrayAndStatusBarController.h"

namespace trovix {

namespace {

// Texts set here are translated in the context of the window's plain name, as
// the desktop's forms are; a class's own tr() would add the namespace.
class Texts {
  Q_DECLARE_TR_FUNCTIONS(RosterWindow)
};

}  // namespace

ShowHideController::ShowHideController(QWidget& window, QAction& showHide, TrayAndStatusBarController& tray,
                                       ApplicationSettings& settings)
    : window_(window), showHide_(showHide), settings_(settings) {
  connect(&showHide_, &QAction::triggered, this, &ShowHideController::OnShowHide);
  connect(&tray, &TrayAndStatusBarController::MessageClicked, this, &ShowHideController::ShowWindow);
  connect(&tray, &TrayAndStatusBarController::DoubleClick, this, &ShowHideController::OnShowHide);
  window_.installEventFilter(this);
}

ShowHideController::~ShowHideController() { window_.removeEventFilter(this); }

void ShowHideController::ShowInitially() {
  if (settings_.isMaximized) {
    window_.showMaximized();
  } else {
    window_.show();
  }
  // The window is shown first so that it keeps its maximized state while hidden, and ShowWindow
  // can restore it.
  if (settings_.hideMainWindow) {
    window_.showMinimized();
    window_.hide();
  }
}

bool ShowHideController::IsWindowShown() const { return window_.isVisible() && !window_.isMinimized(); }

void ShowHideController::ShowWindow() {
  // Minimizing keeps the maximized flag but showNormal clears it, so a window minimized from
  // maximized must take this branch.
  if (window_.isMaximized()) {
    window_.showMaximized();
  } else {
    window_.showNormal();
  }
  // A message click can arrive while the window is visible behind others, where showing it again
  // is not enough.
  window_.raise();
  window_.activateWindow();
  settings_.isHidden = false;
}

void ShowHideController::HideWindow() {
  window_.hide();
  settings_.isHidden = true;
}

void ShowHideController::OnShowHide() {
  if (IsWindowShown()) {
    HideWindow();
  } else {
    ShowWindow();
  }
}

bool ShowHideController::eventFilter(QObject* watched, QEvent* event) {
  // Before the window's own handlers, which may move it.
  if (watched == &window_ && (event->type() == QEvent::Show || event->type() == QEvent::Hide)) UpdateText();
  return QObject::eventFilter(watched, event);
}

void ShowHideController::UpdateText() {
  // This is IsWindowShown negated, and the two must agree: Qt counts a minimized window as
  // visible, yet OnShowHide would show it.
  showHide_.setText(!window_.isVisible() || window_.isMinimized() ? Texts::tr("&Show") : Texts::tr("&Hide"));
}

}  // namespace trovix
