// The desktop program's one main window: the device tree, the server service
// started, stopped and watched through the server state machine, the server
// and cloud state in the status bar, the commands of the menus and the tool
// bar, and the configuration that it keeps in memory and writes to the file
// before every start of the service.
#pragma once

#include <json/value.h>

#include <memory>

#include "devicetree/RosterWindowBase.h"
#include "shell/CommandLineSettings.h"
#include "shell/ServerStateMachine.h"

class QTranslator;
class QTreeWidgetItem;
class TrayAndStatusBarController;

class RosterWindow : public RosterWindowBase, private ServerStateMachine::Host {
  Q_OBJECT

 public:
  // Reads the configuration file, builds the window and its device tree, asks
  // for a first update check and queues the first status polls (and the
  // start of the service when the command line forces it).
  explicit RosterWindow(const CommandLineSettings& commandLine, QWidget* parent = nullptr,
                        Qt::WindowFlags flags = Qt::WindowFlags());
  // The same over the configuration document that the start-up has just read
  // and written, which saves reading the file once more.
  RosterWindow(const CommandLineSettings& commandLine, Json::Value document, QWidget* parent = nullptr,
               Qt::WindowFlags flags = Qt::WindowFlags());
  ~RosterWindow() override;

  // The window, or null before it is built and after it quit.
  static RosterWindow* GetInstance();

  TrayAndStatusBarController* GetTrayController() const;
  ServerState_t GetServerState() const;
  ServerOnlineStatus_t GetServerOnlineStatus() const;
  // True when the account's uin is above 0.
  bool IsAccountLinked();

  // Keeps both translators and becomes their parent.
  void SetTranslators(QTranslator* applicationTranslator, QTranslator* qtTranslator);
  // The first show: maximized or normal as the settings say, then minimized
  // and hidden when the settings ask for a hidden main window.
  void ShowInitially();

 signals:
  void ServerStatusChanged(RosterWindowBase::ServerOnlineStatus_t status);

 public slots:
  void ActivateTreeItem(QTreeWidgetItem* item);
  void ShowContextMenu(const QPoint& pos);
  void OnShowHide();
  void OnStartStop();
  void OnSettings();
  void OnRunSetupWizard();
  void OnGoToPersonalCabinet();
  void OnExit();
  void CheckForUpdates();
  void OnAboutKorvane();
  void OnInfo();
  void OnSearchUPnP();
  void TrayMessageClicked();
  void CheckVersion(unsigned major_, unsigned minor_, unsigned build);

 protected:
  void closeEvent(QCloseEvent* event) override;
  void changeEvent(QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  // ServerStateMachine::Host
  bool SaveBeforeStart() override;
  void OnServiceStopped() override;
  void OnStoppedStateEntered() override;
  void ReportStartFailure(int errorCode) override;
  void ReportStopFailure(int errorCode) override;
  int AskExitChoice(int buttons, const QString& text, bool warning) override;
  void Quit() override;

  void Build();
  void CreateActions();
  void CreateMenus();
  void CreateToolBar();
  void CreateTray();
  void SetActionTexts();
  void OnServerStateChanging(ServerState_t newState);
  // Merges the settings into the document and writes the file; a file that
  // cannot be written is logged and reported.
  bool SaveSettings() override;
  void ReadSettings();
  void EnsureDefaultArchiveFolder();
  void FinishSetup();
  void ReloadAfterWizard();
  void ShowErrorReport(const QString& headline, const QStringList& reasons);
  void ShowMessage(const QString& text);
  void ShowWindow();
  void HideWindow();
  bool IsWindowShown() const;
  void UpdateShowHideText();
  void InstallLanguage();
  void OpenPortalPage(const QString& path, bool withLogin);

  class Private;
  std::unique_ptr<Private> d_;
  static RosterWindow* instance_;
};
