#include "shell/widgets/RosterWindow.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QStyle>
#include <QStyleFactory>
#include <QTranslator>
#include <QTreeWidget>

#include <algorithm>
#include <exception>
#include <memory>
#include <utility>
#include <vector>

#include "analytics/AnalyticsDefaults.h"
#include "appsettings/widgets/LocalArchiveManager.h"
#include "appsettings/widgets/MainSettingsDialog.h"
#include "common/AppPaths.h"
#include "common/PlatformHooks.h"
#include "common/ProductInfo.h"
#include "common/gui/AppIcon.h"
#include "devicetree/widgets/DeviceTreeController.h"
#include "devicetree/widgets/TrayMenuLock.h"
#include "discovery/widgets/DeviceLookupDialog.h"
#include "shell/ErrorReport.h"
#include "shell/Translators.h"
#include "shell/widgets/Actions.h"
#include "shell/widgets/PortalLinks.h"
#include "shell/widgets/RosterWindowChrome.h"
#include "shell/widgets/ShowHideController.h"
#include "shell/widgets/StartUp.h"
#include "shell/widgets/TrayAndStatusBarController.h"
#include "shell/widgets/UpdateCheckController.h"
#include "shell/widgets/WindowPlacement.h"
#include "ulxlog/log.h"
#include "wizard/widgets/SetupWizard.h"

namespace trovix {

namespace {

constexpr int kUpdatePeriodMs = 3600000;

// Texts set here are translated in the context of the class's plain name, as
// the desktop's forms are; the class's own tr() would add the namespace.
class Texts {
  Q_DECLARE_TR_FUNCTIONS(RosterWindow)
};

QString ProductName() { return QString::fromUtf8(trovix::kProductName); }

trovix::ApplicationSettings::Archive& DefaultArchive(trovix::ApplicationSettings& settings) {
  return settings.archives[trovix::DefaultArchiveId(settings)];
}

// The start-up has dealt with a file that does not load or holds values of
// the wrong type: the defaults stay then.
std::unique_ptr<ConfigurationStore> OpenConfiguration(const CommandLineSettings& commandLine) {
  auto store = std::make_unique<ConfigurationStore>(trovix::GetConfigPath(), commandLine.Overrides());
  store->ReadFile();
  return store;
}

void LogStyles() {
  std::string styles = "[ ";
  for (const QString& key : QStyleFactory::keys()) styles += key.toStdString() + " ";
  styles += "]";
  ULX_INFO(trovix) << "Current Style: " << QApplication::style()->objectName().toStdString()
                   << "; Available styles: " << styles;
}

}  // namespace

class RosterWindow::Private {
 public:
  Private(const CommandLineSettings& commandLine, std::unique_ptr<ConfigurationStore> store,
          const ServerWatchOptions& options)
      : options(options), store(std::move(store)), commandLine(commandLine) {}

  const ServerWatchOptions options;

  // The document and the settings; the device tree edits the settings.
  std::unique_ptr<ConfigurationStore> store;
  QTreeWidget* tree = nullptr;  // the central widget
  std::unique_ptr<trovix::DeviceTreeController> deviceTree;
  RosterWindowChrome* chrome = nullptr;  // the window's child
  std::unique_ptr<ShowHideController> showHide;
  std::unique_ptr<PortalLinks> links;
  std::unique_ptr<UpdateCheckController> updateCheck;
  QTranslator* applicationTranslator = nullptr;
  QTranslator* qtTranslator = nullptr;
  std::unique_ptr<ServerStateMachine> machine;
  bool quitting = false;
  CommandLineSettings commandLine;
};

RosterWindow::RosterWindow(const CommandLineSettings& commandLine, const ServerWatchOptions& options, QWidget* parent,
                           Qt::WindowFlags flags)
    : RosterWindow(commandLine, OpenConfiguration(commandLine), options, parent, flags) {}

RosterWindow::RosterWindow(const CommandLineSettings& commandLine, std::unique_ptr<ConfigurationStore> store,
                           const ServerWatchOptions& options, QWidget* parent, Qt::WindowFlags flags)
    : QMainWindow(parent, flags), d_(std::make_unique<Private>(commandLine, std::move(store), options)) {
  LogStyles();
  Build();
}

void RosterWindow::Build() {
  setObjectName(QStringLiteral("RosterWindow"));
  d_->tree = new QTreeWidget(this);
  trovix::DeviceTreeHost& treeHost = *this;
  d_->deviceTree = std::make_unique<trovix::DeviceTreeController>(treeHost, d_->store->Settings());
  d_->chrome = new RosterWindowChrome(
      *this, [this] { return GetSettings().localView; }, [this] { return IsAccountLinked(); },
      d_->options.statusBarRefreshPeriod);
  const RosterActions& actions = d_->chrome->Actions();
  d_->deviceTree->SetAddDeviceActions(actions.addIpCamera, actions.addDvr);
  d_->showHide =
      std::make_unique<ShowHideController>(*this, *actions.show, *d_->chrome->TrayController(), GetSettings());
  d_->links = std::make_unique<PortalLinks>(GetSettings(), *this);
  ConnectCommands();
  connect(this, &RosterWindow::ServerStateChanged, d_->deviceTree.get(), &trovix::DeviceTreeController::SetServerState);
  // A change of devices: the settings hold it already; the file is written
  // when it changes the document.
  connect(d_->deviceTree.get(), &trovix::DeviceTreeController::Changed, this, [this] { SaveSettings(); });
  ServerStateMachine::Host& host = *this;
  d_->machine = std::make_unique<ServerStateMachine>(host, d_->options);
  connect(d_->machine.get(), &ServerStateMachine::StateChanging, this, &RosterWindow::OnServerStateChanging);
  connect(d_->machine.get(), &ServerStateMachine::OnlineStatusChanged, this, &RosterWindow::ServerStatusChanged);
  connect(d_->machine.get(), &ServerStateMachine::UnexpectedStop, d_->chrome->TrayController(),
          &TrayAndStatusBarController::ShowUnexpectedStop);

  connect(d_->tree, &QTreeWidget::itemActivated, this, [this](QTreeWidgetItem* item, int) { ActivateTreeItem(item); });
  connect(d_->tree, &QTreeWidget::customContextMenuRequested, this, &RosterWindow::ShowContextMenu);
  setCentralWidget(d_->tree);

  setWindowIcon(trovix::GetAppIcon());
  setWindowTitle(ProductName());

  if (!GetSettings().geometry.isValid()) {
    // Only a first start lacks a saved geometry: laying the window out here
    // would be done again when it shows. At least 400 x 600, in the middle
    // of the screen and all on it.
    adjustSize();
    setGeometry(CentredWithin(QSize(std::max(width(), 400), std::max(height(), 600)), AvailableScreenArea(*this)));
  }
  ApplyGeometry();
  // What the window fills in itself (the analytics' defaults, a first
  // geometry) is no change of the user's: the document takes it now, and the
  // file with the next write.
  if (GetSettings().analytics.isNull() || GetSettings().analytics.empty()) {
    GetSettings().analytics = trovix::DefaultAnalyticsSettings();
  }
  try {
    d_->store->Merge();
  } catch (const std::exception& e) {  // Json::Exception too
    ULX_ERROR(trovix) << "Failed to merge the window's settings: " << e.what();
  }
  d_->deviceTree->Rebuild();

  d_->updateCheck =
      std::make_unique<UpdateCheckController>(kUpdatePeriodMs, GetSettings(), *actions.checkForUpdates, *this);

  d_->deviceTree->Refresh();
  FinishSetup();
  emit ServerStateChanged(GetServerState());
}

void RosterWindow::ConnectCommands() {
  const RosterActions& a = d_->chrome->Actions();
  connect(this, &RosterWindow::ServerStateChanged, d_->chrome, &RosterWindowChrome::ApplyServerState);
  connect(this, &RosterWindow::ServerStatusChanged, d_->chrome->TrayController(),
          &TrayAndStatusBarController::ServerStatusChanged);
  connect(a.startStop, &QAction::triggered, this, &RosterWindow::OnStartStop);
  connect(a.settings, &QAction::triggered, this, &RosterWindow::OnSettings);
  connect(a.setupWizard, &QAction::triggered, this, &RosterWindow::OnRunSetupWizard);
  connect(a.exit, &QAction::triggered, this, &RosterWindow::OnExit);
  connect(a.searchDevices, &QAction::triggered, this, &RosterWindow::OnSearchUPnP);
  const PortalLinks* links = d_->links.get();
  connect(a.account, &QAction::triggered, links, &PortalLinks::OnGoToPersonalCabinet);
  connect(a.aboutKorvane, &QAction::triggered, links, &PortalLinks::OnAboutKorvane);
  connect(a.about, &QAction::triggered, links, &PortalLinks::OnInfo);
}

RosterWindow::~RosterWindow() {
  // The update check and the control thread end before the window's parts
  // go; the device tree before the tree widget it fills.
  d_->updateCheck.reset();
  d_->machine.reset();
  d_->deviceTree.reset();
}

trovix::DeviceTreeController& RosterWindow::DeviceTree() const { return *d_->deviceTree; }

trovix::ApplicationSettings& RosterWindow::GetSettings() { return d_->store->Settings(); }

QTreeWidget* RosterWindow::GetTree() const { return d_->tree; }

trovix::DeviceTreeController::CategoryPtr RosterWindow::GetCategory(int index) const {
  return d_->deviceTree->GetCategory(index);
}

QMenu* RosterWindow::GetTrayMenu() const { return d_->chrome->TrayMenu(); }

TrayAndStatusBarController* RosterWindow::GetTrayController() const { return d_->chrome->TrayController(); }

PortalLinks* RosterWindow::GetPortalLinks() const { return d_->links.get(); }

RosterWindow::ServerState_t RosterWindow::GetServerState() const { return d_->machine->State(); }

RosterWindow::ServerOnlineStatus_t RosterWindow::GetServerOnlineStatus() const { return d_->machine->OnlineStatus(); }

bool RosterWindow::IsAccountLinked() const { return d_->store->Settings().account.uin > 0; }

bool RosterWindow::HasQuit() const { return d_->quitting; }

void RosterWindow::SetTranslators(QTranslator* applicationTranslator, QTranslator* qtTranslator) {
  d_->applicationTranslator = applicationTranslator;
  d_->qtTranslator = qtTranslator;
  if (applicationTranslator) applicationTranslator->setParent(this);
  if (qtTranslator) qtTranslator->setParent(this);
}

void RosterWindow::ShowInitially() { d_->showHide->ShowInitially(); }

// --- settings ---

void RosterWindow::ApplyGeometry() {
  trovix::ApplicationSettings& settings = GetSettings();
  if (!settings.geometry.isValid()) settings.geometry = geometry();
  // A geometry saved on a larger screen is brought onto this one.
  setGeometry(FitWithin(settings.geometry, AvailableScreenArea(*this)));
  if (settings.isMaximized) setWindowState(windowState() | Qt::WindowMaximized);
}

bool RosterWindow::SaveSettings(bool always) {
  trovix::ApplicationSettings& settings = GetSettings();
  settings.geometry = geometry();
  if (settings.analytics.isNull() || settings.analytics.empty()) {
    settings.analytics = trovix::DefaultAnalyticsSettings();
  }
  if (d_->store->Save(always)) return true;
  ShowErrorReport(SaveFailureHeadline(), SaveFailureReasons(d_->store->Path()));
  return false;
}

void RosterWindow::EnsureDefaultArchiveFolder() {
  trovix::ApplicationSettings::Archive& archive = DefaultArchive(GetSettings());
  if (archive.path.isEmpty()) archive.path = QStringLiteral("archive");
  // Relative paths lie in the data directory, the current one.
  const QString path = QDir::current().absoluteFilePath(archive.path);
  if (!QFileInfo::exists(path)) QDir().mkpath(path);
}

void RosterWindow::FinishSetup() {
  EnsureDefaultArchiveFolder();
  if (d_->commandLine.forceStartBroadcast) {
    ULX_INFO(trovix) << "Force start broadcast!";
    QMetaObject::invokeMethod(this, "OnStartStop", Qt::QueuedConnection);
  }
  QMetaObject::invokeMethod(d_->machine.get(), "UpdateCurrentServerStatus", Qt::QueuedConnection);
  QMetaObject::invokeMethod(d_->machine.get(), "CheckServiceStatus", Qt::QueuedConnection);
}

void RosterWindow::ReloadAfterWizard() {
  d_->deviceTree->Close();
  ApplyGeometry();
  d_->deviceTree->Rebuild();
  d_->deviceTree->Refresh();
  FinishSetup();
}

// --- server state ---

void RosterWindow::OnServerStateChanging(ServerState_t newState) {
  d_->tree->setEnabled(newState == trovix::ServerState::kStopped);
  emit ServerStateChanged(newState);
}

void RosterWindow::OnStartStop() { d_->machine->StartStop(); }

void RosterWindow::OnExit() { d_->machine->Exit(); }

void RosterWindow::closeEvent(QCloseEvent* event) {
  // The window never closes by itself: closing it is the Exit command, which
  // asks first while the service runs and does nothing while it starts or
  // stops.
  event->ignore();
  if (!d_->quitting) d_->machine->Exit();
}

bool RosterWindow::SaveBeforeStart() {
  // The service reads the file as it starts: it gets what the window shows,
  // whatever was done to the file meanwhile.
  d_->store->MarkUnwritten();
  return SaveAll();
}

void RosterWindow::OnServiceStopped() { d_->deviceTree->NotifyServerStopped(); }

void RosterWindow::OnStoppedStateEntered() { d_->deviceTree->Refresh(); }

void RosterWindow::ReportStartFailure(int errorCode) {
  trovix::ApplicationSettings& settings = GetSettings();
  ShowErrorReport(StartFailureHeadline(),
                  StartFailureReasons(errorCode, DefaultArchive(settings).useArchive, settings.localView.useLocalView));
}

void RosterWindow::ReportStopFailure(int errorCode) {
  ShowErrorReport(StopFailureHeadline(), StopFailureReasons(errorCode));
}

int RosterWindow::AskExitChoice(int buttons, const QString& text, bool warning) {
  QMessageBox box(warning ? QMessageBox::Warning : QMessageBox::Question, ProductName(), text, QMessageBox::NoButton,
                  this);
  std::vector<std::pair<QAbstractButton*, int>> choices;
  const auto add = [&](int bit, const QString& label) {
    if (buttons & bit) choices.emplace_back(box.addButton(label, QMessageBox::AcceptRole), bit);
  };
  add(kExitStopServer, Texts::tr("Stop the video server and exit"));
  add(kExitKeepServer, Texts::tr("Exit without stopping the video server"));
  add(kExitKeepRunning, Texts::tr("Keep video server running and exit"));
  box.addButton(QMessageBox::Cancel);
  box.exec();
  for (const auto& choice : choices) {
    if (box.clickedButton() == choice.first) return choice.second;
  }
  return 0;
}

void RosterWindow::Quit() {
  if (d_->quitting) return;
  d_->quitting = true;
  GetSettings().isHidden = isHidden();
  QApplication::closeAllWindows();
  d_->deviceTree->Close();
  SaveAll();
  QCoreApplication::quit();
}

void RosterWindow::ShowErrorReport(const QString& headline, const QStringList& reasons) {
  ShowMessage(BuildErrorReport(headline, reasons));
}

void RosterWindow::ShowMessage(const QString& text) {
  QMessageBox::critical(this, windowTitle(), text, QMessageBox::Ok);
}

// --- device tree host ---

bool RosterWindow::SaveAll() { return d_->deviceTree->Save(); }

QTreeWidget* RosterWindow::Tree() { return d_->tree; }

QWidget* RosterWindow::DialogParent() { return this; }

QMenu* RosterWindow::TrayMenu() { return d_->chrome->TrayMenu(); }

bool RosterWindow::AskYesNo(const QString& text) { return trovix::AskYesNoQuestion(this, text); }

bool RosterWindow::WriteSettings(trovix::ApplicationSettings&) { return SaveSettings(); }

// --- commands ---

void RosterWindow::ActivateTreeItem(QTreeWidgetItem* item) { d_->deviceTree->ActivateItem(item); }

void RosterWindow::ShowContextMenu(const QPoint& pos) { d_->deviceTree->ShowContextMenu(pos); }

void RosterWindow::OnSettings() {
  trovix::ApplicationSettings& settings = GetSettings();
  const QString language = settings.language;
  trovix::MainSettingsDialog dialog(this, trovix::QueryDiskSpace, d_->options.scripts);
  dialog.SetSettings(settings);
  bool accepted = false;
  {
    trovix::TrayMenuLock lock(GetTrayMenu());
    accepted = dialog.exec() == QDialog::Accepted;
  }
  if (accepted) {
    dialog.GetSettings(settings);
    d_->deviceTree->Rebuild();
    // A folder goes with its archive only once the settings without it are
    // written: the server never starts with an archive whose folder is gone.
    if (SaveAll()) trovix::DeleteRemovedArchiveFolders(dialog.RemovedFolders(), settings, this);
    d_->updateCheck->SetSettings(settings);
    if (settings.language != language) InstallLanguage();
    return;
  }
  trovix::ApplicationSettings::Account account;
  if (dialog.GetAccount(account)) {
    // Linked inside the dialog: the link holds even though the rest is cancelled.
    settings.account = account;
    SaveAll();
  }
}

void RosterWindow::OnRunSetupWizard() {
  trovix::ApplicationSettings& settings = GetSettings();
  settings.geometry = geometry();
  {
    trovix::TrayMenuLock lock(GetTrayMenu());
    trovix::SetupWizardOutcome outcome = trovix::RunSetupWizard(settings, d_->store->Document(), this);
    d_->commandLine.forceStartBroadcast = outcome.startServer;
    settings = std::move(outcome.settings);
    // An account linked by a cancelled run is in the document only: the
    // next save writes it.
    if (outcome.documentChanged) d_->store->MarkUnwritten();
    if (outcome.accepted && SaveSettings(true)) {
      trovix::DeleteRemovedArchiveFolders(outcome.removedArchiveFolders, settings, this);
    }
  }
  // The tree holds the wizard's settings already: nothing is read back from
  // the document they were just written into.
  ReloadAfterWizard();
}

void RosterWindow::OnSearchUPnP() {
  trovix::TrayMenuLock lock(GetTrayMenu());
  trovix::DeviceLookupDialog dialog(d_->deviceTree.get(), trovix::DeviceLookupDialog::kAllDevices);
  dialog.exec();
}

void RosterWindow::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  // The frame is known only now: the status bar must not end below the screen.
  KeepOnScreen(*this);
}

// --- language ---

void RosterWindow::InstallLanguage() {
  InstallTranslators(d_->applicationTranslator, d_->qtTranslator, GetSettings().language);
  d_->applicationTranslator->setParent(this);
  d_->qtTranslator->setParent(this);
}

void RosterWindow::changeEvent(QEvent* event) {
  if (event->type() == QEvent::LanguageChange && d_->machine) {
    d_->chrome->Retranslate();
    emit ServerStateChanged(GetServerState());
    d_->deviceTree->Retranslate();
  }
  QMainWindow::changeEvent(event);
}

}  // namespace trovix
