// Showing and hiding the main window, offscreen, on a plain window: the
// Show/Hide command and its text, the tray icon's double click and message,
// a minimized window brought back, the settings' hidden flag, and the first
// show as the settings ask.
#include <QAction>
#include <QMainWindow>
#include <QMenu>
#include <QStatusBar>
#include <QtTest>

#include <chrono>

#include "qtest_main.h"
#include "shell/widgets/ShowHideController.h"
#include "shell/widgets/TrayAndStatusBarController.h"

namespace {

constexpr std::chrono::hours kNever(1);

// A window with its Show/Hide command and tray icon, as the main window has
// them.
struct Window {
  explicit Window(trovix::ApplicationSettings& settings)
      : command(QStringLiteral("&Show"), &window),
        tray(
            window.statusBar(), &trayMenu, [] { return true; }, kNever, &window),
        controller(window, command, tray, settings) {}

  QMainWindow window;
  QMenu trayMenu;
  QAction command;
  trovix::TrayAndStatusBarController tray;
  trovix::ShowHideController controller;
};

}  // namespace

class ShowHideControllerTest : public QObject {
  Q_OBJECT

 private slots:
  void ShowAndHide();
  void AMinimizedWindowComesBack();
  void TheFirstShowFollowsTheSettings_data();
  void TheFirstShowFollowsTheSettings();
};

void ShowHideControllerTest::ShowAndHide() {
  trovix::ApplicationSettings settings;
  Window w(settings);
  w.command.trigger();
  QVERIFY(w.window.isVisible());
  QCOMPARE(w.command.text(), QStringLiteral("&Hide"));
  QVERIFY(!settings.isHidden);
  w.command.trigger();
  QVERIFY(!w.window.isVisible());
  QCOMPARE(w.command.text(), QStringLiteral("&Show"));
  QVERIFY(settings.isHidden);
  emit w.tray.MessageClicked();
  QVERIFY(w.window.isVisible());
  QVERIFY(!settings.isHidden);
  emit w.tray.DoubleClick();
  QVERIFY(!w.window.isVisible());
  emit w.tray.DoubleClick();
  QVERIFY(w.window.isVisible());
}

void ShowHideControllerTest::AMinimizedWindowComesBack() {
  trovix::ApplicationSettings settings;
  Window w(settings);
  w.window.showMinimized();
  QVERIFY(!w.controller.IsWindowShown());
  QCOMPARE(w.command.text(), QStringLiteral("&Show"));
  w.command.trigger();
  QVERIFY(w.controller.IsWindowShown());
  QVERIFY(!w.window.isMinimized());
  QVERIFY(!settings.isHidden);
}

void ShowHideControllerTest::TheFirstShowFollowsTheSettings_data() {
  QTest::addColumn<bool>("maximized");
  QTest::addColumn<bool>("hidden");
  QTest::newRow("normal") << false << false;
  QTest::newRow("maximized") << true << false;
  QTest::newRow("hidden") << false << true;
}

void ShowHideControllerTest::TheFirstShowFollowsTheSettings() {
  QFETCH(bool, maximized);
  QFETCH(bool, hidden);
  trovix::ApplicationSettings settings;
  settings.isMaximized = maximized;
  settings.hideMainWindow = hidden;
  Window w(settings);
  w.controller.ShowInitially();
  QCOMPARE(w.window.isVisible(), !hidden);
  QCOMPARE(w.window.isMaximized(), maximized);
  QCOMPARE(w.command.text(), hidden ? QStringLiteral("&Show") : QStringLiteral("&Hide"));
  // The settings' flag is the command's to set.
  QVERIFY(!settings.isHidden);
}

TROVIX_QTEST_MAIN(ShowHideControllerTest)
#include "show_hide_controller_test.moc"
