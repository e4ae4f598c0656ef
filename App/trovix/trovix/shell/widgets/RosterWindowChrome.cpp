// The main window's actions, menus, tool bar and tray.
#include "shell/widgets/RosterWindow.h"

#include "shell/widgets/RosterWindowPrivate.h"

#include <QAction>
#include <QApplication>
#include <QFont>
#include <QMenu>
#include <QMenuBar>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>

#include "shell/widgets/Actions.h"
#include "shell/widgets/TrayAndStatusBarController.h"

namespace trovix {

namespace {

// Texts set here are translated in the context of the class's plain name, as
// the desktop's forms are; the class's own tr() would add the namespace.
class Texts {
  Q_DECLARE_TR_FUNCTIONS(RosterWindow)
};

}  // namespace

void RosterWindow::CreateActions() {
  RosterActions& a = d_->actions;
  // A command of the window; a server-state action also follows the state.
  const auto command = [this](QAction* action, void (RosterWindow::*slot)()) {
    if (slot != nullptr) connect(action, &QAction::triggered, this, slot);
    if (auto* follower = qobject_cast<ActionServerBase*>(action)) {
      connect(this, &RosterWindow::ServerStateChanged, follower, &ActionServerBase::ApplyServerState);
    }
    return action;
  };
  a.show = command(new ActionSimple(QString(), this), &RosterWindow::OnShowHide);
  QFont bold = a.show->font();
  bold.setBold(true);
  a.show->setFont(bold);
  a.startStop = new ActionStartStop(QString(), this);
  command(a.startStop, &RosterWindow::OnStartStop);
  a.openLocalView = new ActionOpenLocalView([this] { return GetSettings().localView; }, this);
  command(a.openLocalView, nullptr);
  a.settings = command(new ActionOnStopped(QStringLiteral("settings.png"), QString(), this), &RosterWindow::OnSettings);
  a.setupWizard = command(new ActionOnStopped(QStringLiteral("settings_wizard.png"), QString(), this),
                          &RosterWindow::OnRunSetupWizard);
  a.aboutKorvane = command(new ActionSimple(QString(), this), &RosterWindow::OnAboutKorvane);
  a.about = command(new ActionSimple(QStringLiteral("info.png"), QString(), this), &RosterWindow::OnInfo);
  a.exit = command(new ActionOnStartedStopped(QStringLiteral("exit.png"), QString(), this), &RosterWindow::OnExit);
  a.checkForUpdates =
      command(new ActionSimple(QStringLiteral("update-error.png"), QString(), this), &RosterWindow::CheckForUpdates);
  a.account = command(new ActionSimple(QStringLiteral(":/customization/go-to-personal-cabinet.png"), QString(), this),
                      &RosterWindow::OnGoToPersonalCabinet);
  a.addIpCamera = new QAction(this);
  a.addDvr = new QAction(this);
  a.searchDevices = command(new ActionSimple(QString(), this), &RosterWindow::OnSearchUPnP);
  a.addDevice = command(new ActionOnStopped(QStringLiteral("add-device.png"), QString(), this), nullptr);
  auto* addMenu = new QMenu(this);
  addMenu->addAction(a.addIpCamera);
  addMenu->addAction(a.addDvr);
  addMenu->addAction(a.searchDevices);
  a.addDevice->setMenu(addMenu);
  d_->deviceTree->SetAddDeviceActions(a.addIpCamera, a.addDvr);
  SetActionTexts();
}

void RosterWindow::SetActionTexts() {
  RosterActions& a = d_->actions;
  a.show->setText(Texts::tr("&Show"));
  a.startStop->setText(Texts::tr("&Start"));
  a.openLocalView->Retranslate();
  a.settings->setText(Texts::tr("Se&ttings..."));
  a.setupWizard->setText(Texts::tr("Setup &wizard..."));
  a.aboutKorvane->setText(Texts::tr("About &Korvane..."));
  a.about->setText(Texts::tr("&About..."));
  a.exit->setText(Texts::tr("&Exit"));
  a.checkForUpdates->setText(Texts::tr("Check for &updates..."));
  a.account->setText(Texts::tr("&Account..."));
  a.account->setToolTip(Texts::tr("Go to your Korvane account"));
  a.addIpCamera->setText(Texts::tr("Add IP camera..."));
  a.addDvr->setText(Texts::tr("Add DVR/NVR..."));
  a.searchDevices->setText(Texts::tr("Search for devices..."));
  a.addDevice->setText(Texts::tr("Add device"));
}

void RosterWindow::CreateMenus() {
  const RosterActions& a = d_->actions;
  d_->generalMenu = menuBar()->addMenu(Texts::tr("&General"));
  d_->generalMenu->addAction(a.startStop);
  d_->generalMenu->addAction(a.openLocalView);
  // A greyed entry's tool tip says why it is greyed, as of now: the settings
  // may have changed since the server's state last did.
  d_->generalMenu->setToolTipsVisible(true);
  connect(d_->generalMenu, &QMenu::aboutToShow, a.openLocalView, &ActionOpenLocalView::Retranslate);
  d_->generalMenu->addSeparator();
  d_->generalMenu->addAction(a.addDevice);
  d_->generalMenu->addSeparator();
  d_->generalMenu->addAction(a.settings);
  d_->generalMenu->addAction(a.setupWizard);
  d_->generalMenu->addSeparator();
  d_->generalMenu->addAction(a.account);
  d_->generalMenu->addSeparator();
  d_->generalMenu->addAction(a.exit);
  d_->helpMenu = menuBar()->addMenu(Texts::tr("&Help"));
  d_->helpMenu->addAction(a.checkForUpdates);
  d_->helpMenu->addSeparator();
  d_->helpMenu->addAction(a.aboutKorvane);
  d_->helpMenu->addAction(a.about);
  menuBar()->setContextMenuPolicy(Qt::PreventContextMenu);
}

void RosterWindow::CreateToolBar() {
  const RosterActions& a = d_->actions;
  QToolBar* bar = addToolBar(QStringLiteral("main"));
  bar->setObjectName(QStringLiteral("mainToolBar"));
  bar->setContextMenuPolicy(Qt::PreventContextMenu);
  bar->setFloatable(false);
  bar->setMovable(false);
  bar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  bar->addAction(a.startStop);
  bar->addSeparator();
  bar->addAction(a.addDevice);
  auto* addButton = qobject_cast<QToolButton*>(bar->widgetForAction(a.addDevice));
  addButton->setPopupMode(QToolButton::InstantPopup);
  const QString style = QApplication::style()->objectName().toLower();
  if (style == QLatin1String("windows")) {
    addButton->setStyleSheet(
        QStringLiteral("QToolButton::menu-indicator { subcontrol-position: center right; width: 12px; }"));
  } else if (style == QLatin1String("macintosh")) {
    addButton->setStyleSheet(
        QStringLiteral("QToolButton::menu-indicator { subcontrol-position: center right; width: 10px; top: 6px; }"));
  } else if (style != QLatin1String("gtk+")) {
    addButton->setStyleSheet(
        QStringLiteral("QToolButton::menu-indicator { subcontrol-position: center right; width: 10px; }"));
  }
  bar->addSeparator();
  bar->addAction(a.settings);
  auto* settingsMenu = new QMenu(this);
  settingsMenu->addAction(a.settings);
  settingsMenu->addAction(a.setupWizard);
  auto* settingsButton = qobject_cast<QToolButton*>(bar->widgetForAction(a.settings));
  settingsButton->setMenu(settingsMenu);
  settingsButton->setPopupMode(QToolButton::MenuButtonPopup);
  bar->addSeparator();
  bar->addAction(a.account);
  bar->addSeparator();
  bar->addAction(a.exit);
}

void RosterWindow::CreateTray() {
  const RosterActions& a = d_->actions;
  d_->trayMenu = new QMenu(this);
  d_->trayMenu->addAction(a.show);
  d_->trayMenu->addSeparator();
  d_->trayMenu->addAction(a.startStop);
  d_->trayMenu->addAction(a.checkForUpdates);
  d_->trayMenu->addAction(a.about);
  d_->trayMenu->addSeparator();
  d_->trayMenu->addAction(a.account);
  d_->trayMenu->addSeparator();
  d_->trayMenu->addAction(a.exit);
  d_->trayController = new TrayAndStatusBarController(
      statusBar(), d_->trayMenu, [this] { return IsAccountLinked(); }, d_->options.statusBarRefreshPeriod, this);
  connect(this, &RosterWindow::ServerStateChanged, d_->trayController, &TrayAndStatusBarController::ServerStateChanged);
  connect(this, &RosterWindow::ServerStatusChanged, d_->trayController,
          &TrayAndStatusBarController::ServerStatusChanged);
  connect(d_->trayController, &TrayAndStatusBarController::MessageClicked, this, &RosterWindow::TrayMessageClicked);
  connect(d_->trayController, &TrayAndStatusBarController::DoubleClick, this, &RosterWindow::OnShowHide);
}

}  // namespace trovix
