// The main window's chrome: its commands as actions, the General and Help
// menus, the tool bar, the tray icon's menu, and the status bar with the tray
// icon (a TrayAndStatusBarController). The actions and menus are the
// window's children; whoever serves a command connects to its action's
// triggered signal. The window passes its server state on through
// ApplyServerState. Texts are translated in the window's context,
// "RosterWindow".
#pragma once

#include <QObject>

#include <chrono>
#include <functional>
#include <vector>

#include "config/ApplicationSettings.h"
#include "devicetree/ServerState.h"

class QAction;
class QMainWindow;
class QMenu;

namespace trovix {

class ActionOpenLocalView;
class ActionServerBase;
class ActionStartStop;
class TrayAndStatusBarController;

// The window's commands.
struct RosterActions {
  QAction* show = nullptr;
  ActionStartStop* startStop = nullptr;
  ActionOpenLocalView* openLocalView = nullptr;
  QAction* settings = nullptr;
  QAction* setupWizard = nullptr;
  QAction* aboutKorvane = nullptr;
  QAction* about = nullptr;
  QAction* exit = nullptr;
  QAction* checkForUpdates = nullptr;
  QAction* account = nullptr;
  QAction* addIpCamera = nullptr;
  QAction* addDvr = nullptr;
  QAction* searchDevices = nullptr;
  QAction* addDevice = nullptr;
};

class RosterWindowChrome final : public QObject {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(RosterWindowChrome)

 public:
  // Builds it all on the window. "Open local view" reads the settings that
  // localView gives; the status bar says so while accountLinked is false, and
  // refreshes every statusBarRefreshPeriod.
  RosterWindowChrome(QMainWindow& window, std::function<ApplicationSettings::LocalView()> localView,
                     std::function<bool()> accountLinked, std::chrono::milliseconds statusBarRefreshPeriod);
  ~RosterWindowChrome() override;

  const RosterActions& Actions() const { return actions_; }
  QMenu* TrayMenu() const { return trayMenu_; }
  TrayAndStatusBarController* TrayController() const { return trayController_; }

  // The actions' texts and the menus' titles in the current language; the
  // server-state actions take theirs again with the next ApplyServerState.
  void Retranslate();

 public slots:
  // The actions that follow the server state, then the status bar and the
  // tray icon.
  void ApplyServerState(trovix::ServerState::State_t state);

 private:
  void CreateActions(std::function<ApplicationSettings::LocalView()> localView);
  void SetActionTexts();
  void CreateMenus();
  void CreateToolBar();

  QMainWindow& window_;
  RosterActions actions_;
  // The actions that follow the server state, in the order they were made.
  std::vector<ActionServerBase*> stateFollowers_;
  QMenu* generalMenu_ = nullptr;
  QMenu* helpMenu_ = nullptr;
  QMenu* trayMenu_ = nullptr;
  TrayAndStatusBarController* trayController_ = nullptr;
};

}  // namespace trovix
