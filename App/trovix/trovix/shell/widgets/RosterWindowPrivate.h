// The main window's internal state, shared by its source files.
#pragma once

#include <QAction>
#include <QMenu>
#include <QTranslator>
#include <QTreeWidget>

#include <functional>
#include <memory>

#include "config/ApplicationSettings.h"
#include "config/ConfigurationStore.h"
#include "devicetree/widgets/DeviceTreeController.h"
#include "shell/CommandLineSettings.h"
#include "shell/ServerStateMachine.h"
#include "shell/UpdateManager.h"
#include "shell/widgets/Actions.h"
#include "shell/widgets/RosterWindow.h"
#include "shell/widgets/TrayAndStatusBarController.h"
#include "shell/widgets/VersionInfoDialog.h"

namespace trovix {

// The pointers start null and the struct deletes nothing, so each action needs an owner elsewhere
// and must be assigned before it is used.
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

// Members are destroyed in reverse order of declaration: the update manager goes first, then the
// state machine and the device tree, and the configuration store after them. New members must fit
// into that order.
class RosterWindow::Private {
 public:
  Private(const CommandLineSettings& commandLine, std::unique_ptr<ConfigurationStore> store,
          const ServerWatchOptions& options)
      : options(options), store(std::move(store)), commandLine(commandLine) {}

  const ServerWatchOptions options;

  // The document and the settings; the device tree edits the settings.
  std::unique_ptr<ConfigurationStore> store;
  QTreeWidget* tree = nullptr;  // the central widget
  // Must stay below store: the tree edits settings that the store holds, so it has to be destroyed
  // first.
  std::unique_ptr<trovix::DeviceTreeController> deviceTree;
  TrayAndStatusBarController* trayController = nullptr;
  QMenu* generalMenu = nullptr;
  QMenu* helpMenu = nullptr;
  QMenu* trayMenu = nullptr;
  // Raw pointers that this class does not delete. RunDesktop nulls its own copies after handing
  // both over, so the main window has to release them.
  QTranslator* applicationTranslator = nullptr;
  QTranslator* qtTranslator = nullptr;
  RosterActions actions;
  std::unique_ptr<ServerStateMachine> machine;
  VersionInfoDialog* versionDialog = nullptr;  // see GetVersionDialog()
  // The update check's latest word, for the version dialog.
  std::function<void(VersionInfoDialog&)> versionNews;
  std::unique_ptr<UpdateManager> updateManager;
  bool updateNoticeShown = false;
  bool quitting = false;
  // A copy, so later changes to the caller's object are not seen here.
  CommandLineSettings commandLine;
};

}  // namespace trovix
