/*
 * Builds a main window's actions, menus, tool bar, tray menu and tray controller once, in the
 * constructor, and afterwards only updates them. One action object stands behind a command
 * wherever it appears, so a new text or enabled state shows in the menus, the tool bar and the
 * tray menu together. Two calls bring later changes: ApplyServerState passes the server's state to
 * the registered actions and then to the tray controller, and Retranslate sets the texts again.
 */
#include "shell/widgets/RosterWindowChrome.h"

#include <QAction>
#include <QApplication>
#include <QFont>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>

#include <utility>
#include <vector>

#include "shell/widgets/Actions.h"
#include "shell/widgets/TrayAndStatusBarController.h"

namespace trovix {

namespace {

// Texts set here are translated in the context of the window's plain name, as
// the desktop's forms are; a class's own tr() would add the namespace.
class Texts {
  Q_DECLARE_TR_FUNCTIONS(RosterWindow)
};

}  // namespace

RosterWindowChrome::RosterWindowChrome(QMainWindow& window, std::function<ApplicationSettings::LocalView()> localView,
                                       std::function<bool()> accountLinked,
                                       std::chrono::milliseconds statusBarRefreshPeriod)
    : QObject(&window), window_(window) {
  // The actions come first: the menus and the tool bar take their pointers from actions_, which
  // are null until this has run.
  CreateActions(std::move(localView));
  CreateMenus();
  CreateToolBar();
  const RosterActions& a = actions_;
  trayMenu_ = new QMenu(&window_);
  trayMenu_->addAction(a.show);
  trayMenu_->addSeparator();
  trayMenu_->addAction(a.startStop);
  trayMenu_->addAction(a.checkForUpdates);
  trayMenu_->addAction(a.about);
  trayMenu_->addSeparator();
  trayMenu_->addAction(a.account);
  trayMenu_->addSeparator();
  trayMenu_->addAction(a.exit);
  // Made last, as it is handed the filled tray menu. ApplyServerState needs it, so no state may
  // arrive before the constructor ends; RosterWindow::Build connects its signal afterwards.
  trayController_ = new TrayAndStatusBarController(window_.statusBar(), trayMenu_, std::move(accountLinked),
                                                   statusBarRefreshPeriod, &window_);
}

// Deletes nothing itself: the actions, menus and tray controller have the window as their parent,
// and it deletes them.
RosterWindowChrome::~RosterWindowChrome() = default;

void RosterWindowChrome::CreateActions(std::function<ApplicationSettings::LocalView()> localView) {
  RosterActions& a = actions_;
  QMainWindow* window = &window_;
  a.show = new ActionSimple(QString(), window);
  QFont bold = a.show->font();
  bold.setBold(true);
  a.show->setFont(bold);
  // Registers an action for ApplyServerState and returns it as an ActionServerBase pointer. That
  // fits the QAction fields, but startStop and openLocalView have fields of derived types, so
  // those two are assigned first and registered separately.
  const auto follower = [this](ActionServerBase* action) {
    stateFollowers_.push_back(action);
    return action;
  };
  a.startStop = new ActionStartStop(QString(), window);
  follower(a.startStop);
  a.openLocalView = new ActionOpenLocalView(std::move(localView), window);
  follower(a.openLocalView);
  a.settings = follower(new ActionOnStopped(QStringLiteral("settings.png"), QString(), window));
  a.setupWizard = follower(new ActionOnStopped(QStringLiteral("settings_wizard.png"), QString(), window));
  a.aboutKorvane = new ActionSimple(QString(), window);
  a.about = new ActionSimple(QStringLiteral("info.png"), QString(), window);
  a.exit = follower(new ActionOnStartedStopped(QStringLiteral("exit.png"), QString(), window));
  a.checkForUpdates = new ActionSimple(QStringLiteral("update-error.png"), QString(), window);
  a.account = new ActionSimple(QStringLiteral(":/customization/go-to-personal-cabinet.png"), QString(), window);
  a.addIpCamera = new QAction(window);
  a.addDvr = new QAction(window);
  a.searchDevices = new ActionSimple(QString(), window);
  a.addDevice = follower(new ActionOnStopped(QStringLiteral("add-device.png"), QString(), window));
  auto* addMenu = new QMenu(window);
  addMenu->addAction(a.addIpCamera);
  addMenu->addAction(a.addDvr);
  addMenu->addAction(a.searchDevices);
  // Set on the action itself, so the same menu serves as a submenu in the General menu and as the
  // tool button's popup.
  a.addDevice->setMenu(addMenu);
  SetActionTexts();
}

void RosterWindowChrome::ApplyServerState(trovix::ServerState::State_t state) {
  for (ActionServerBase* follower : stateFollowers_) follower->ApplyServerState(state);
  trayController_->ServerStateChanged(state);
}

void RosterWindowChrome::Retranslate() {
  SetActionTexts();
  generalMenu_->setTitle(Texts::tr("&General"));
  helpMenu_->setTitle(Texts::tr("&Help"));
}

void RosterWindowChrome::SetActionTexts() {
  RosterActions& a = actions_;
  a.show->setText(Texts::tr("&Show"));
  // Set whatever the server is doing, so the action reads Start until the next ApplyServerState.
  // RosterWindow::changeEvent brings that call by emitting ServerStateChanged straight after
  // Retranslate.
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

void RosterWindowChrome::CreateMenus() {
  const RosterActions& a = actions_;
  generalMenu_ = window_.menuBar()->addMenu(Texts::tr("&General"));
  generalMenu_->addAction(a.startStop);
  generalMenu_->addAction(a.openLocalView);
  // A greyed entry's tool tip says why it is greyed, as of now: the settings
  // may have changed since the server's state last did.
  generalMenu_->setToolTipsVisible(true);
  connect(generalMenu_, &QMenu::aboutToShow, a.openLocalView, &ActionOpenLocalView::Retranslate);
  generalMenu_->addSeparator();
  generalMenu_->addAction(a.addDevice);
  generalMenu_->addSeparator();
  generalMenu_->addAction(a.settings);
  generalMenu_->addAction(a.setupWizard);
  generalMenu_->addSeparator();
  generalMenu_->addAction(a.account);
  generalMenu_->addSeparator();
  generalMenu_->addAction(a.exit);
  helpMenu_ = window_.menuBar()->addMenu(Texts::tr("&Help"));
  helpMenu_->addAction(a.checkForUpdates);
  helpMenu_->addSeparator();
  helpMenu_->addAction(a.aboutKorvane);
  helpMenu_->addAction(a.about);
  // Otherwise a right-click would reach QMainWindow, whose own context menu offers to hide the
  // tool bar.
  window_.menuBar()->setContextMenuPolicy(Qt::PreventContextMenu);
}

void RosterWindowChrome::CreateToolBar() {
  const RosterActions& a = actions_;
  QToolBar* bar = window_.addToolBar(QStringLiteral("main"));
  bar->setObjectName(QStringLiteral("mainToolBar"));
  bar->setContextMenuPolicy(Qt::PreventContextMenu);
  bar->setFloatable(false);
  bar->setMovable(false);
  bar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  bar->addAction(a.startStop);
  bar->addSeparator();
  bar->addAction(a.addDevice);
  // widgetForAction finds a button only for an action already on the bar and returns null
  // otherwise, so addAction has to come first.
  auto* addButton = qobject_cast<QToolButton*>(bar->widgetForAction(a.addDevice));
  // InstantPopup opens the menu on a press without triggering addDevice, so the commands are the
  // menu's entries.
  addButton->setPopupMode(QToolButton::InstantPopup);
  // The whole lowercased name is compared: "Fusion" becomes "fusion" and takes the last branch
  // with its 10px indicator, and so does "windowsvista", which is not "windows". Only gtk+ gets no
  // style sheet. The style is read once, when the bar is built.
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
  auto* settingsMenu = new QMenu(&window_);
  settingsMenu->addAction(a.settings);
  settingsMenu->addAction(a.setupWizard);
  auto* settingsButton = qobject_cast<QToolButton*>(bar->widgetForAction(a.settings));
  // Set on the button, not on the action, so Settings stays a plain entry in the General menu.
  settingsButton->setMenu(settingsMenu);
  // The button's main part triggers settings; its arrow opens the menu that also holds the wizard.
  settingsButton->setPopupMode(QToolButton::MenuButtonPopup);
  bar->addSeparator();
  bar->addAction(a.account);
  bar->addSeparator();
  bar->addAction(a.exit);
}

}  // namespace trovix
