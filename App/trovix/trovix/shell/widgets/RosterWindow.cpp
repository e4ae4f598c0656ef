#include "shell/widgets/RosterWindow.h"

#include "shell/widgets/RosterWindowPrivate.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QStyle>
#include <QStyleFactory>
#include <QSystemTrayIcon>
#include <QTranslator>
#include <QTreeWidget>
#include <QUrl>

#include <exception>
#include <functional>
#include <memory>

#include "analytics/AnalyticsDefaults.h"
#include "appsettings/widgets/MainSettingsDialog.h"
#include "common/AppPaths.h"
#include "common/PlatformHooks.h"
#include "common/PortalPage.h"
#include "common/ProductInfo.h"
#include "common/gui/AppIcon.h"
#include "config/ApplicationSettingsJson.h"
#include "devicetree/widgets/DeviceTreeController.h"
#include "devicetree/widgets/TrayMenuLock.h"
#include "discovery/widgets/DeviceLookupDialog.h"
#include "shell/ErrorReport.h"
#include "shell/LinkLanguage.h"
#include "shell/Translators.h"
#include "shell/UpdateManager.h"
#include "shell/widgets/StartUp.h"
#include "shell/widgets/TrayAndStatusBarController.h"
#include "shell/widgets/VersionInfoDialog.h"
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
  trovix::LoadJsonFile(store->Path(), store->Document());
  try {
    store->ReadSettings();
  } catch (const std::exception& e) {  // Json::Exception too; the start-up read the same document
    ULX_ERROR(trovix) << "Failed to read the settings: " << e.what();
  }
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
  CreateActions();
  CreateMenus();
  CreateToolBar();
  CreateTray();
  connect(this, &RosterWindow::ServerStateChanged, d_->deviceTree.get(), &trovix::DeviceTreeController::SetServerState);
  // A change of devices: the settings hold it already; the file is written
  // when it changes the document.
  connect(d_->deviceTree.get(), &trovix::DeviceTreeController::Changed, this, [this] { SaveSettings(); });
  ServerStateMachine::Host& host = *this;
  d_->machine = std::make_unique<ServerStateMachine>(host, d_->options);
  connect(d_->machine.get(), &ServerStateMachine::StateChanging, this, &RosterWindow::OnServerStateChanging);
  connect(d_->machine.get(), &ServerStateMachine::OnlineStatusChanged, this, &RosterWindow::ServerStatusChanged);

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

  d_->updateManager = std::make_unique<UpdateManager>(kUpdatePeriodMs, GetSettings());
  connect(d_->updateManager.get(), &UpdateManager::VersionReceived, this, &RosterWindow::CheckVersion);
  // The version dialog is made when first shown; until then the check's
  // latest word waits for it.
  connect(d_->updateManager.get(), &UpdateManager::VersionReceived, this,
          [this](unsigned major_, unsigned minor_, unsigned bugfix) {
            PassToVersionDialog(
                [major_, minor_, bugfix](VersionInfoDialog& dialog) { dialog.CheckVersion(major_, minor_, bugfix); });
          });
  connect(d_->updateManager.get(), &UpdateManager::InitiateVersionChecking, this,
          [this] { PassToVersionDialog([](VersionInfoDialog& dialog) { dialog.InitiateVersionChecking(); }); });
  connect(d_->updateManager.get(), &UpdateManager::VersionCheckFailed, this,
          [this] { PassToVersionDialog([](VersionInfoDialog& dialog) { dialog.OnCheckFailed(); }); });
  // The first check once the event loop runs: its worker loads the HTTP
  // library, which would hold up the libraries the window loads meanwhile.
  QMetaObject::invokeMethod(
      this, [this] { d_->updateManager->CheckVersion(); }, Qt::QueuedConnection);

  d_->deviceTree->Refresh();
  FinishSetup();
  emit ServerStateChanged(GetServerState());
}

RosterWindow::~RosterWindow() {
  // The update check and the control thread end before the window's parts
  // go; the device tree before the tree widget it fills.
  d_->updateManager.reset();
  d_->machine.reset();
  d_->deviceTree.reset();
}

trovix::DeviceTreeController& RosterWindow::DeviceTree() const { return *d_->deviceTree; }

trovix::ApplicationSettings& RosterWindow::GetSettings() { return d_->store->Settings(); }

QTreeWidget* RosterWindow::GetTree() const { return d_->tree; }

trovix::DeviceTreeController::CategoryPtr RosterWindow::GetCategory(int index) const {
  return d_->deviceTree->GetCategory(index);
}

QMenu* RosterWindow::GetTrayMenu() const { return d_->trayMenu; }

VersionInfoDialog* RosterWindow::GetVersionDialog() {
  if (d_->versionDialog == nullptr) {
    d_->versionDialog = new VersionInfoDialog(this, [this] { return LinkLanguage(&GetSettings()); });
    // Each word of the check sets the whole dialog, so the latest one is
    // all it needs to catch up.
    if (d_->versionNews) d_->versionNews(*d_->versionDialog);
  }
  return d_->versionDialog;
}

void RosterWindow::PassToVersionDialog(std::function<void(VersionInfoDialog&)> news) {
  d_->versionNews = std::move(news);
  if (d_->versionDialog != nullptr) d_->versionNews(*d_->versionDialog);
}

TrayAndStatusBarController* RosterWindow::GetTrayController() const { return d_->trayController; }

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

void RosterWindow::ShowInitially() {
  if (GetSettings().isMaximized) {
    showMaximized();
  } else {
    show();
  }
  if (GetSettings().hideMainWindow) {
    showMinimized();
    hide();
  }
}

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

QMenu* RosterWindow::TrayMenu() { return d_->trayMenu; }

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
    SaveAll();
    d_->updateManager->SetSettings(settings);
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
    if (outcome.accepted) SaveSettings(true);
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

void RosterWindow::OnGoToPersonalCabinet() {
  const trovix::ApplicationSettings& settings = GetSettings();
  QDesktopServices::openUrl(trovix::PortalLoginPage(LinkLanguage(&settings), settings.account.email));
}

void RosterWindow::OnAboutKorvane() {
  QDesktopServices::openUrl(trovix::PortalPage(QStringLiteral("site"), LinkLanguage(&GetSettings())));
}

void RosterWindow::OnInfo() {
  const QUrl site = trovix::PortalPage(QStringLiteral("site"), LinkLanguage(&GetSettings()));
  QMessageBox::about(
      this, Texts::tr("About..."),
      QStringLiteral("<p align=\"center\">%1 %2<br/><a href=\"%3\">%4</a></p>")
          .arg(ProductName().toHtmlEscaped(), QString::fromUtf8(trovix::kVersionText),
               site.toString(QUrl::FullyEncoded).toHtmlEscaped(), QString::fromUtf8(trovix::kWebSiteHost)));
}

void RosterWindow::CheckForUpdates() {
  if (!d_->updateManager) return;
  d_->updateManager->CheckVersion();
  VersionInfoDialog* dialog = GetVersionDialog();
  dialog->show();
  dialog->activateWindow();
}

void RosterWindow::CheckVersion(unsigned major_, unsigned minor_, unsigned build) {
  VersionCheckResult result;
  BuildVersionCheckResult(major_, minor_, build, result, LinkLanguage(&GetSettings()));
  d_->actions.checkForUpdates->setIcon(QIcon(result.iconPath));
  const trovix::ApplicationSettings& settings = GetSettings();
  if (result.status == kNewVersionAvailable && !d_->updateNoticeShown && !settings.isHiddenMode &&
      settings.notifyUpdates) {
    CheckForUpdates();
    d_->updateNoticeShown = true;
  }
}

// --- show, hide, language ---

void RosterWindow::OnShowHide() {
  if (IsWindowShown()) {
    HideWindow();
  } else {
    ShowWindow();
  }
}

void RosterWindow::TrayMessageClicked() { ShowWindow(); }

bool RosterWindow::IsWindowShown() const { return isVisible() && !isMinimized(); }

void RosterWindow::HideWindow() {
  hide();
  GetSettings().isHidden = true;
}

void RosterWindow::ShowWindow() {
  if (isMaximized()) {
    showMaximized();
  } else {
    showNormal();
  }
  raise();
  activateWindow();
  GetSettings().isHidden = false;
}

void RosterWindow::showEvent(QShowEvent* event) {
  UpdateShowHideText();
  QMainWindow::showEvent(event);
  // The frame is known only now: the status bar must not end below the screen.
  KeepOnScreen(*this);
}

void RosterWindow::hideEvent(QHideEvent* event) {
  UpdateShowHideText();
  QMainWindow::hideEvent(event);
}

void RosterWindow::UpdateShowHideText() {
  d_->actions.show->setText(!isVisible() || isMinimized() ? Texts::tr("&Show") : Texts::tr("&Hide"));
}

void RosterWindow::InstallLanguage() {
  InstallTranslators(d_->applicationTranslator, d_->qtTranslator, GetSettings().language);
  d_->applicationTranslator->setParent(this);
  d_->qtTranslator->setParent(this);
}

void RosterWindow::changeEvent(QEvent* event) {
  if (event->type() == QEvent::LanguageChange && d_->machine) {
    SetActionTexts();
    emit ServerStateChanged(GetServerState());
    if (d_->generalMenu) d_->generalMenu->setTitle(Texts::tr("&General"));
    if (d_->helpMenu) d_->helpMenu->setTitle(Texts::tr("&Help"));
    d_->deviceTree->Retranslate();
  }
  QMainWindow::changeEvent(event);
}

}  // namespace trovix
