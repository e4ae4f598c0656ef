// The desktop program's one main window: the device tree, the server service
// started, stopped and watched through the server state machine, the
// settings and setup wizard commands, the reports of failures, and the
// configuration (a ConfigurationStore, which holds the document) that it
// writes before every start of the service. Its menus, tool bar, tray menu
// and status bar are a RosterWindowChrome; showing and hiding it, the update
// check and the web pages are classes of their own it composes.
#pragma once

#include <QMainWindow>

#include <memory>

#include "config/ConfigurationStore.h"
#include "devicetree/ServerState.h"
#include "devicetree/widgets/DeviceTreeController.h"
#include "devicetree/widgets/DeviceTreeHost.h"
#include "shell/CommandLineSettings.h"
#include "shell/ServerStateMachine.h"

class QMenu;
class QTranslator;
class QTreeWidget;
class QTreeWidgetItem;

namespace trovix {

class PortalLinks;
class TrayAndStatusBarController;

class RosterWindow final : public QMainWindow, private trovix::DeviceTreeHost, private ServerStateMachine::Host {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(RosterWindow)

 public:
  using ServerState_t = trovix::ServerState::State_t;
  using ServerOnlineStatus_t = trovix::ServerState::OnlineStatus_t;

  // Reads the configuration file, builds the window and its device tree, asks
  // for a first update check and queues the first status polls (and the
  // start of the service when the command line forces it). The server is
  // watched and its scripts run as the options say.
  explicit RosterWindow(const CommandLineSettings& commandLine, const ServerWatchOptions& options = {},
                        QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
  // The same over the configuration that the start-up has just read and
  // saved, which saves reading and converting the file once more.
  RosterWindow(const CommandLineSettings& commandLine, std::unique_ptr<ConfigurationStore> store,
               const ServerWatchOptions& options = {}, QWidget* parent = nullptr,
               Qt::WindowFlags flags = Qt::WindowFlags());
  ~RosterWindow() override;

  // The device tree the window shows, and what the tests and the screens
  // read of it.
  trovix::DeviceTreeController& DeviceTree() const;
  trovix::ApplicationSettings& GetSettings();
  QTreeWidget* GetTree() const;
  trovix::DeviceTreeController::CategoryPtr GetCategory(int index) const;
  // The tray icon's context menu.
  QMenu* GetTrayMenu() const;

  TrayAndStatusBarController* GetTrayController() const;
  // The web pages "Account..." and "About Korvane..." open.
  PortalLinks* GetPortalLinks() const;
  ServerState_t GetServerState() const;
  ServerOnlineStatus_t GetServerOnlineStatus() const;
  // True when the account's uin is above 0.
  bool IsAccountLinked() const;
  // True once the window has saved and ended the program.
  bool HasQuit() const;

  // Keeps both translators and becomes their parent.
  void SetTranslators(QTranslator* applicationTranslator, QTranslator* qtTranslator);
  // The first show: maximized or normal as the settings say, then minimized
  // and hidden when the settings ask for a hidden main window.
  void ShowInitially();

 signals:
  // On every change of the server state, and again after a language change.
  void ServerStateChanged(trovix::ServerState::State_t state);
  void ServerStatusChanged(trovix::ServerState::OnlineStatus_t status);

 public slots:
  void ActivateTreeItem(QTreeWidgetItem* item);
  void ShowContextMenu(const QPoint& pos);
  void OnStartStop();
  void OnSettings();
  void OnRunSetupWizard();
  void OnExit();
  void OnSearchUPnP();

 protected:
  void closeEvent(QCloseEvent* event) override;
  void changeEvent(QEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  // DeviceTreeHost
  QTreeWidget* Tree() override;
  QWidget* DialogParent() override;
  QMenu* TrayMenu() override;
  bool AskYesNo(const QString& text) override;
  bool WriteSettings(trovix::ApplicationSettings& settings) override;

  // ServerStateMachine::Host
  bool SaveBeforeStart() override;
  void OnServiceStopped() override;
  void OnStoppedStateEntered() override;
  void ReportStartFailure(int errorCode) override;
  void ReportStopFailure(int errorCode) override;
  int AskExitChoice(int buttons, const QString& text, bool warning) override;
  void Quit() override;

  void Build();
  // The commands the window serves itself, and those it hands on.
  void ConnectCommands();
  void OnServerStateChanging(ServerState_t newState);
  // The device tree's devices into the settings, the window's geometry too,
  // and the configuration saved; SaveSettings' result.
  bool SaveAll();
  // The window's geometry into the settings, then the configuration saved
  // (ConfigurationStore::Save): with `always` the file is written even when
  // it holds the document already. A file that cannot be written is
  // reported.
  bool SaveSettings(bool always = false);
  // The window takes the settings' geometry and maximized state; settings
  // without a geometry take the window's.
  void ApplyGeometry();
  void EnsureDefaultArchiveFolder();
  void FinishSetup();
  void ReloadAfterWizard();
  void ShowErrorReport(const QString& headline, const QStringList& reasons);
  void ShowMessage(const QString& text);
  void InstallLanguage();

  class Private;
  std::unique_ptr<Private> d_;
};

}  // namespace trovix
