// The main window's chrome on a plain window, offscreen: its menus, tool bar
// and tray menu with their entries, and the actions in every server state.
#include <QAction>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QSystemTrayIcon>
#include <QToolBar>
#include <QToolButton>
#include <QtTest>

#include <chrono>

#include "common/AppPaths.h"
#include "qtest_main.h"
#include "shell/widgets/Actions.h"
#include "shell/widgets/RosterWindowChrome.h"
#include "shell/widgets/TrayAndStatusBarController.h"
#include "shell_test_util.h"

namespace {

// An hour is far longer than a test function may run, so whatever the chrome does with this period
// cannot come due while a case is still comparing its results.
constexpr std::chrono::hours kNever(1);

using shell_test::Entries;
using shell_test::FindAction;
using shell_test::IconImage;

// A window with the chrome on it; local view is off.
struct Window {
  // The chrome gets its inputs through callbacks, so constants can stand in for the real main
  // window: the first returns default-made local view settings on each call, the second a plain
  // false.
  Window()
      : chrome(
            window, [] { return trovix::ApplicationSettings::LocalView(); }, [] { return false; }, kNever) {}

  // Must stay declared before chrome: members are constructed in this order and destroyed in
  // reverse, so the window exists when the chrome receives it and outlives it.
  QMainWindow window;
  trovix::RosterWindowChrome chrome;
};

}  // namespace

// Qt Test runs the private slots as test functions. A slot whose name ends in _data is not a test
// itself but fills the table for the slot of the same name.
class RosterWindowChromeTest : public QObject {
  Q_OBJECT

 private slots:
  void MenusToolBarAndTrayMenu();
  void ActionsFollowTheServerState_data();
  void ActionsFollowTheServerState();
};

// Compares the texts of whole lists, so a moved, added or lost entry fails here. An empty string
// in an expected list is an entry without text, as a separator has.
void RosterWindowChromeTest::MenusToolBarAndTrayMenu() {
  Window w;
  const QMainWindow& window = w.window;
  QCOMPARE(window.menuBar()->contextMenuPolicy(), Qt::PreventContextMenu);
  // The next comparison leaves the function when it fails, so menus[0] and menus[1] are used below
  // only when both menus are there, General first and Help second.
  const QList<QAction*> menus = window.menuBar()->actions();
  QCOMPARE(Entries(menus), (QStringList{QStringLiteral("&General"), QStringLiteral("&Help")}));
  QCOMPARE(Entries(menus[0]->menu()->actions()),
           (QStringList{QStringLiteral("&Start"), QStringLiteral("Open local view"), QStringLiteral(""),
                        QStringLiteral("Add device"), QStringLiteral(""), QStringLiteral("Se&ttings..."),
                        QStringLiteral("Setup &wizard..."), QStringLiteral(""), QStringLiteral("&Account..."),
                        QStringLiteral(""), QStringLiteral("&Exit")}));
  QCOMPARE(Entries(menus[1]->menu()->actions()),
           (QStringList{QStringLiteral("Check for &updates..."), QStringLiteral(""),
                        QStringLiteral("About &Korvane..."), QStringLiteral("&About...")}));
  QAction* addDevice = FindAction(window, QStringLiteral("Add device"));
  QCOMPARE(Entries(addDevice->menu()->actions()),
           (QStringList{QStringLiteral("Add IP camera..."), QStringLiteral("Add DVR/NVR..."),
                        QStringLiteral("Search for devices...")}));

  auto* bar = window.findChild<QToolBar*>();
  QCOMPARE(Entries(bar->actions()),
           (QStringList{QStringLiteral("&Start"), QStringLiteral(""), QStringLiteral("Add device"), QStringLiteral(""),
                        QStringLiteral("Se&ttings..."), QStringLiteral(""), QStringLiteral("&Account..."),
                        QStringLiteral(""), QStringLiteral("&Exit")}));
  QVERIFY(!bar->isMovable());
  QVERIFY(!bar->isFloatable());
  QCOMPARE(bar->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
  QCOMPARE(bar->contextMenuPolicy(), Qt::PreventContextMenu);
  // widgetForAction() finds a button only for an action that is on the bar itself, so this also
  // shows that the menu entry and the tool button are one shared QAction, not two with the same
  // text.
  auto* addButton = qobject_cast<QToolButton*>(bar->widgetForAction(addDevice));
  // InstantPopup opens the submenu on any click, as Add device has no command of its own. The
  // settings button below uses MenuButtonPopup instead: a click runs Settings and only the arrow
  // opens the menu with the wizard.
  QCOMPARE(addButton->popupMode(), QToolButton::InstantPopup);
  QCOMPARE(addButton->styleSheet(),  // the offscreen tests' style is neither windows, macintosh nor gtk+
           QStringLiteral("QToolButton::menu-indicator { subcontrol-position: center right; width: 10px; }"));
  auto* settingsButton =
      qobject_cast<QToolButton*>(bar->widgetForAction(FindAction(window, QStringLiteral("Se&ttings..."))));
  QCOMPARE(settingsButton->popupMode(), QToolButton::MenuButtonPopup);
  QCOMPARE(Entries(settingsButton->menu()->actions()),
           (QStringList{QStringLiteral("Se&ttings..."), QStringLiteral("Setup &wizard...")}));

  // The tray icon shows from the start, with the server's state.
  QSystemTrayIcon* tray = w.chrome.TrayController()->TrayIcon();
  QVERIFY(tray->isVisible());
  QVERIFY(!tray->icon().isNull());
  QCOMPARE(tray->toolTip(), QStringLiteral("Korvane Server [Stopped]"));
  QCOMPARE(tray->contextMenu(), w.chrome.TrayMenu());
  QCOMPARE(Entries(tray->contextMenu()->actions()),
           (QStringList{QStringLiteral("&Show"), QStringLiteral(""), QStringLiteral("&Start"),
                        QStringLiteral("Check for &updates..."), QStringLiteral("&About..."), QStringLiteral(""),
                        QStringLiteral("&Account..."), QStringLiteral(""), QStringLiteral("&Exit")}));
  QVERIFY(FindAction(window, QStringLiteral("&Show"))->font().bold());
  QCOMPARE(FindAction(window, QStringLiteral("&Account..."))->toolTip(), QStringLiteral("Go to your Korvane account"));
  QVERIFY(!FindAction(window, QStringLiteral("Check for &updates..."))->icon().isNull());
  // Compares pointers, not texts: the struct returned by Actions() must hand out the very action
  // that the menus show, or changing its icon there would leave the menus as they were.
  QCOMPARE(w.chrome.Actions().checkForUpdates, FindAction(window, QStringLiteral("Check for &updates...")));
}

// One row per server state. Editing is allowed only while stopped. Exit is allowed in the two
// settled states, stopped and started, and refused in the three transitions. States travel as int
// and are cast back in the test.
void RosterWindowChromeTest::ActionsFollowTheServerState_data() {
  QTest::addColumn<int>("state");
  QTest::addColumn<bool>("editable");  // Settings, Setup wizard and Add device
  QTest::addColumn<bool>("exit");
  QTest::addColumn<QString>("startStopText");
  QTest::addColumn<QString>("startStopIcon");  // empty: the animation
  QTest::addColumn<QString>("tray");
  QTest::newRow("stopped") << int(trovix::ServerState::kStopped) << true << true << "&Start"
                           << "play.png"
                           << "Stopped";
  QTest::newRow("starting") << int(trovix::ServerState::kStarting) << false << false << "&Starting"
                            << ""
                            << "Starting";
  // No cloud status is given to the chrome in this test, so the started state has to read as
  // having no cloud connection.
  QTest::newRow("started") << int(trovix::ServerState::kStarted) << false << true << "&Stop"
                           << "stop.png"
                           << "Started | No cloud connection";
  QTest::newRow("stopping") << int(trovix::ServerState::kStopping) << false << false << "&Stopping"
                            << ""
                            << "Stopping";
  QTest::newRow("stopping for exit") << int(trovix::ServerState::kStoppingForExit) << false << false << "&Stopping"
                                     << ""
                                     << "Stopping";
}

// Each row builds a fresh Window, so the state applied for one row cannot carry over into the
// next.
void RosterWindowChromeTest::ActionsFollowTheServerState() {
  QFETCH(int, state);
  QFETCH(bool, editable);
  QFETCH(bool, exit);
  QFETCH(QString, startStopText);
  QFETCH(QString, startStopIcon);
  QFETCH(QString, tray);
  Window w;
  const QMainWindow& window = w.window;
  auto* startStop = window.findChild<trovix::ActionStartStop*>();
  QCOMPARE(startStop, w.chrome.Actions().startStop);
  w.chrome.ApplyServerState(static_cast<trovix::ServerState::State_t>(state));
  for (const char* text : {"Se&ttings...", "Setup &wizard...", "Add device"}) {
    QCOMPARE(FindAction(window, QLatin1String(text))->isEnabled(), editable);
  }
  QCOMPARE(FindAction(window, QStringLiteral("&Exit"))->isEnabled(), exit);
  // These commands do not depend on the server and stay enabled even in the transitions. QVERIFY2
  // prints the text, since a failure inside the loop would otherwise not say which action was
  // greyed.
  for (const char* text :
       {"&Show", "&About...", "About &Korvane...", "Check for &updates...", "&Account...", "Search for devices..."}) {
    QVERIFY2(FindAction(window, QLatin1String(text))->isEnabled(), text);
  }
  // Local view is off: greyed whatever the state.
  QVERIFY(!w.chrome.Actions().openLocalView->isEnabled());
  QVERIFY(startStop->isEnabled());
  QCOMPARE(startStop->text(), startStopText);
  if (startStopIcon.isEmpty()) {
    // An animation has no fixed picture to compare with. It is enough that an icon is there and
    // that it is no longer play.png, the icon of the stopped state.
    QVERIFY(!startStop->icon().isNull());
    QVERIFY(IconImage(startStop->icon()) != IconImage(QIcon(trovix::GetResourcePath(QStringLiteral("play.png")))));
  } else {
    // QIcon has no equality operator, so both icons are turned into images and their pixels
    // compared.
    QCOMPARE(IconImage(startStop->icon()), IconImage(QIcon(trovix::GetResourcePath(startStopIcon))));
  }
  // The status bar and the tray icon follow too.
  QCOMPARE(w.chrome.TrayController()->TrayIcon()->toolTip(), QStringLiteral("Korvane Server [%1]").arg(tray));
}

// The include below brings in the meta-object code for the Q_OBJECT class defined in this source
// file. Without it the test does not link.
TROVIX_QTEST_MAIN(RosterWindowChromeTest)
#include "roster_window_chrome_test.moc"
