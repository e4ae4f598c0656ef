// The main window offscreen, in a temporary HOME, over fake service scripts
// and a fake cloud: its title, tree and chrome, the status bar in every
// server state, the reports of failed starts, stops and saves, closing and
// Exit in every state, the forced start, the commands its parts serve with
// its settings (the web pages, the update notice, show and hide) and a
// language switch. The parts on their own: roster_window_chrome_test,
// show_hide_controller_test, update_check_controller_test and
// portal_links_test.
#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTranslator>
#include <QTreeWidget>

#include <json/value.h>
#include <json/writer.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>

#include "appsettings/widgets/MainSettingsDialog.h"
#include "common/AppPaths.h"
#include "config/ApplicationSettingsJson.h"
#include "config/ServiceScripts.h"
#include "devicetree/widgets/RosterTreeIpcamCategory.h"
#include "env_guard.h"
#include "fake_cloud_server.h"
#include "fake_onvif_device.h"
#include "fake_service_scripts.h"
#include "log_capture.h"
#include "modal_answerer.h"
#include "platform/vscore/media/main_app.h"
#include "platform/vscore/media/simulated/webcam_grabber.h"
#include "qtest_main.h"
#include "shell/widgets/Actions.h"
#include "shell/widgets/PortalLinks.h"
#include "shell/widgets/RosterWindow.h"
#include "shell/widgets/TrayAndStatusBarController.h"
#include "shell/widgets/VersionInfoDialog.h"
#include "shell_test_util.h"
#include "test_paths.h"
#include "url_catcher.h"

namespace {

using test_support::FakeServiceScripts;
using test_support::ModalAnswer;

// Used for the three periods in init(): no timer comes due during a test, so status checks and
// refreshes happen only at start-up or when a test causes them.
constexpr std::chrono::hours kNever(1);

using shell_test::Entries;
using shell_test::FindAction;
using shell_test::IconImage;

// Receives the web pages the window opens.
const QLatin1String kNotLinked(" <span align=\"center\" style=\"color:#FF0000\"><i>(not linked to Korvane)</i></span>");

}  // namespace

// Each test shapes config_, scripts_, cloud_ and options_ first and then calls MakeWindow(),
// because the window takes its configuration from the file written there. Changes to config_ after
// that call do not reach a window that already exists.
class RosterWindowTest : public QObject {
  Q_OBJECT

 private slots:
  // Qt Test calls init() and cleanup() around every test function, and around every row of a test
  // with data, so each row starts with a new home folder, new scripts and a new cloud.
  void init();
  void cleanup();
  void TitleTreeAndChrome();
  void TheAddDeviceMenuSearchesForDevicesUnderTheTrayLock();
  void TheDeviceTreeShowsTheConfiguredDevices();
  void SettingsAcceptedRebuildsSavesAndSwitchesTheLanguage();
  void SettingsOkWritesTheFile();
  void SettingsCancelledKeepOnlyTheAccountLinkedInThem();
  void ARemovedArchivesFolderGoesOnlyWithTheSavedSettings();
  void TheSetupWizardStartsTheServerOnlyWhenAccepted();
  void AFolderRemovedInTheWizardGoesOnlyWithItsFinish_data();
  void AFolderRemovedInTheWizardGoesOnlyWithItsFinish();
  void StatusBarShowsStateAndCloud_data();
  void StatusBarShowsStateAndCloud();
  void AnUnexpectedStopIsReadWholeAtTheFirstSize_data();
  void AnUnexpectedStopIsReadWholeAtTheFirstSize();
  void StartFailureReports_data();
  void StartFailureReports();
  void StartFailureCausesAreNamed_data();
  void StartFailureCausesAreNamed();
  void AStopFailureWithoutPrivilegesNamesThem();
  void AFailedSaveIsReportedAndStartsNothing();
  void AnAdoptedServiceSavesNothing();
  void ADeviceEditWritesTheFileOnlyWhenItChangesIt_data();
  void ADeviceEditWritesTheFileOnlyWhenItChangesIt();
  void CloseAndExitInEveryState_data();
  void CloseAndExitInEveryState();
  void ExitWhileRunningStopsFirstAndMayKeepTheServiceRunning_data();
  void ExitWhileRunningStopsFirstAndMayKeepTheServiceRunning();
  void ExitWithoutStoppingLeavesTheServiceRunning_data();
  void ExitWithoutStoppingLeavesTheServiceRunning();
  void AForcedStartComesBeforeTheFirstStatusCheck();
  void TheWebPagesCarryTheWindowsLanguageAndEmail();
  void OpenLocalViewNeedsLocalViewAndTheServer();
  void TheUpdateNoticeFollowsTheWindowsSettings();
  void TheWindowLiesOnTheScreen_data();
  void TheWindowLiesOnTheScreen();
  void ShowAndHide();
  void ALanguageChangeTranslatesActionsMenusAndStatusBar();

 private:
  // The path of a file in the data folder of the temporary home. It needs home_, so it works only
  // between init() and cleanup().
  std::string Data(const std::string& name) const { return home_->Path() + "/.KorvaneServer/" + name; }
  std::unique_ptr<trovix::RosterWindow> MakeWindow(
      const trovix::CommandLineSettings& commandLine = trovix::CommandLineSettings());
  // A new window's Start, which fails: the report it shows (answered OK).
  test_support::ObservedDialog StartFailureReport();
  // A window that has adopted the running service (kStarted unless that failed).
  std::unique_ptr<trovix::RosterWindow> MakeStartedWindow();

  // The first five members build on each other: homeGuard_ points HOME at this folder and
  // currentDir_ stands inside it. cleanup() therefore releases them in the reverse order instead
  // of leaving that to the destructor.
  std::unique_ptr<test_support::TempDir> home_;
  std::unique_ptr<test_support::EnvGuard> homeGuard_;
  std::unique_ptr<test_support::CurrentDirGuard> currentDir_;
  std::unique_ptr<FakeServiceScripts> scripts_;
  std::unique_ptr<test_support::FakeCloudServer> cloud_;
  // The configuration as JSON, written to disk by MakeWindow(). init() sets only the cloud address
  // and the language, so keys found in the file beyond these and a test's own additions were
  // written by the window.
  Json::Value config_;
  std::string stateFile_;
  // What every window of the test runs by.
  trovix::ServerWatchOptions options_;
};

// Sets up the common case: the service is registered but not running, there are no webcams, the
// cloud is local and the language is English. Tests override single answers with further Plan()
// calls.
void RosterWindowTest::init() {
  home_ = std::make_unique<test_support::TempDir>();
  // HOME has to point at the temporary folder before any window is made, so that the window reads
  // and writes its configuration there and not in the home of whoever runs the tests.
  homeGuard_ = std::make_unique<test_support::EnvGuard>("HOME", home_->Path());
  std::filesystem::create_directory(home_->File(".KorvaneServer"));
  currentDir_ = std::make_unique<test_support::CurrentDirGuard>(home_->File(".KorvaneServer"));
  scripts_ = std::make_unique<FakeServiceScripts>();
  // Exit code 0 means the service is registered, so a start goes straight to serverctl.sh. With 6,
  // as in StartFailureCausesAreNamed(), the window would first try to register it.
  scripts_->Plan("install_services.sh", "is-service", 0);
  scripts_->Plan("serverctl.sh", "status", 3);  // not running
  // An empty list makes the simulated grabber report no webcam, so the results do not depend on
  // the cameras of the machine that runs the test.
  webcam_grabber::testing::SetWebcams({});
  cloud_ = std::make_unique<test_support::FakeCloudServer>();
  // The process number and a counter make the name unique. In process 4711 the first test gets
  // trovix-window-test-4711-0 and the next one ends in -1, so neither tests nor parallel runs
  // share a state file.
  static std::atomic<int> counter{0};
  stateFile_ = "trovix-window-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
  options_ = trovix::ServerWatchOptions();
  options_.serviceStatusPeriod = kNever;
  options_.cloudStatusPeriod = kNever;
  options_.statusBarRefreshPeriod = kNever;
  options_.stateFileName = stateFile_;
  // The registration script must belong to a trusted owner, normally root. The fake scripts belong
  // to the user running the test, so that user is named as the owner here. Otherwise each
  // registration would end as untrusted.
  options_.scripts.trustedOwner = ::getuid();
  config_ = Json::Value(Json::objectValue);
  // Sends the window's cloud requests, the update check among them, to the local fake instead of
  // the default cloud host.
  config_["network"]["korvaneApiUrl"] = cloud_->BaseUrl();
  // The tests compare visible texts in English, so the language is set and not left to the
  // machine's locale.
  config_["gui"]["desktop"]["language"] = "en";
}

void RosterWindowTest::cleanup() {
  // A window that quit has asked the application to quit, which makes every
  // later event loop (a dialog's among them) end at once; running the
  // application's loop once clears that again.
  QTimer::singleShot(0, qApp, &QCoreApplication::quit);
  // The timer set before has queued quit(), so this loop ends as soon as it runs. Without the
  // timer it would wait forever.
  QCoreApplication::exec();
  webcam_grabber::testing::Reset();
  // The reverse of init(): the cloud and the scripts go first, then the current directory and HOME
  // are put back, and only then is the folder both referred to removed.
  cloud_.reset();
  scripts_.reset();
  currentDir_.reset();
  homeGuard_.reset();
  home_.reset();
}

// Hands out a window that has read the present config_. The command line is empty unless a test
// passes its own.
std::unique_ptr<trovix::RosterWindow> RosterWindowTest::MakeWindow(const trovix::CommandLineSettings& commandLine) {
  // The stream is a temporary: it is flushed and closed at the end of this statement, before the
  // mode is changed and before the window reads the file. Mode 0600 leaves the file to its owner
  // alone.
  std::ofstream(Data("videoserverd.config")) << Json::StyledWriter().write(config_);
  ::chmod(Data("videoserverd.config").c_str(), 0600);
  return std::make_unique<trovix::RosterWindow>(commandLine, options_);
}

// Reaches the started state by adoption, not by a start: the status script reports a running
// service, and the window takes that over at its first check. No start is run and nothing is saved
// on the way.
std::unique_ptr<trovix::RosterWindow> RosterWindowTest::MakeStartedWindow() {
  scripts_->Plan("serverctl.sh", "status", 0);
  auto window = MakeWindow();
  // The first status check is queued: it runs once events are processed.
  if (!QTest::qWaitFor([&] { return window->GetServerState() == trovix::ServerState::kStarted; })) {
    // QVERIFY needs a function that returns void, so a failed wait is only logged here. The caller
    // still gets the window and fails at its own check of the state.
    qWarning("the window did not adopt the running service");
  }
  // Forgets the status call made while adopting the service, so a test that looks at the calls
  // afterwards sees only what it caused itself.
  scripts_->ClearCalls();
  return window;
}

// The chrome is on the window and follows the state the window started in.
void RosterWindowTest::TitleTreeAndChrome() {
  const auto window = MakeWindow();
  QCOMPARE(window->windowTitle(), QStringLiteral("Korvane Server"));
  QCOMPARE(Entries(window->menuBar()->actions()), (QStringList{QStringLiteral("&General"), QStringLiteral("&Help")}));
  QVERIFY(window->findChild<QToolBar*>() != nullptr);
  QSystemTrayIcon* tray = window->GetTrayController()->TrayIcon();
  QVERIFY(tray->isVisible());
  QCOMPARE(tray->toolTip(), QStringLiteral("Korvane Server [Stopped]"));
  QCOMPARE(tray->contextMenu(), window->GetTrayMenu());
  auto* startStop = window->findChild<trovix::ActionStartStop*>();
  QCOMPARE(startStop->text(), QStringLiteral("&Start"));  // the constructor emitted kStopped
  QCOMPARE(IconImage(startStop->icon()), IconImage(QIcon(trovix::GetResourcePath(QStringLiteral("play.png")))));
  // Signals are public in Qt, so a test can emit the window's own one. The chrome follows it as
  // after a real start, with no script run.
  emit window->ServerStateChanged(trovix::ServerState::kStarted);
  QCOMPARE(startStop->text(), QStringLiteral("&Stop"));
  QVERIFY(!FindAction(*window, QStringLiteral("Se&ttings..."))->isEnabled());

  QTreeWidget* tree = window->GetTree();
  QCOMPARE(window->centralWidget(), tree);
  QVERIFY(tree->isHeaderHidden());
  QVERIFY(tree->isAnimated());
  // With this policy the tree does not build a context menu itself but emits
  // customContextMenuRequested, so the window decides what the menu holds.
  QCOMPARE(tree->contextMenuPolicy(), Qt::CustomContextMenu);
}

// Goes the user's way, from the tool button through its menu to the dialog, and checks that the
// tray menu is disabled for as long as the dialog is open.
void RosterWindowTest::TheAddDeviceMenuSearchesForDevicesUnderTheTrayLock() {
  const auto window = MakeWindow();
  window->show();
  QVERIFY(QTest::qWaitForWindowExposed(window.get()));
  // The search the dialog starts goes to a loopback responder, never to the
  // multicast group.
  test_support::FakeWsDiscoveryResponder responder;
  const auto discovery = CMainApp::GetDiscoveryManager();
  // Must come before the click, since the dialog starts its search as it opens and would otherwise
  // use the default probe settings.
  discovery->SetProbeSettings(responder.LoopbackProbe());
  test_support::ModalAnswerer answerer;
  // Answers are queued before the step that opens the dialog: a modal dialog runs its own event
  // loop, so code after that step runs only once the dialog is gone.
  answerer.EnqueueMenu({QStringLiteral("Search for devices...")});
  bool trayMenuLocked = false;
  answerer.Enqueue(ModalAnswer::Call([&](QDialog* dialog) {
    // Read inside the answer because the lock exists only while the dialog is open. After reject()
    // the menu has to be enabled again, which the last check covers.
    trayMenuLocked = !window->GetTrayMenu()->isEnabled();
    dialog->reject();
  }));
  auto* bar = window->findChild<QToolBar*>();
  // A click on this button opens its menu at once, so a single mouse click is enough to reach the
  // entries.
  QTest::mouseClick(bar->widgetForAction(FindAction(*window, QStringLiteral("Add device"))), Qt::LeftButton);
  QVERIFY(answerer.WaitForDialogs(1));
  QCOMPARE(answerer.SeenMenus()[0].Texts(),
           (QStringList{QStringLiteral("Add IP camera..."), QStringLiteral("Add DVR/NVR..."),
                        QStringLiteral("Search for devices...")}));
  QCOMPARE(answerer.Seen()[0].title, QStringLiteral("Device discovery"));
  QVERIFY(trayMenuLocked);
  QVERIFY(window->GetTrayMenu()->isEnabled());
}

// Builds the tree from a data file, then runs one start and one stop to see the tree locked and
// opened again, and at last reads back what the start saved.
void RosterWindowTest::TheDeviceTreeShowsTheConfiguredDevices() {
  QVERIFY(trovix::LoadJsonFile(QString::fromStdString(test_support::DataPath("devicetree/devices.config")), config_));
  // The desktop reads the API address only beside its own section; without
  // it the update check would look up the default cloud host.
  config_["network"]["korvaneApiUrl"] = cloud_->BaseUrl();
  // The file was loaded into config_ itself, so the values init() had put there are set once more
  // after the load.
  config_["gui"]["desktop"]["language"] = "en";
  const auto window = MakeWindow();
  QTreeWidget* tree = window->GetTree();
  QCOMPARE(tree->topLevelItemCount(), 3);
  QCOMPARE(tree->topLevelItem(0)->text(0), QStringLiteral("IP cameras"));
  QCOMPARE(tree->topLevelItem(0)->childCount(), 2);
  QCOMPARE(tree->topLevelItem(1)->child(0)->text(0), QStringLiteral("Hall"));
  // The tree is locked while the service runs and open again once it stopped.
  scripts_->Plan("serverctl.sh", "start", 0);
  // The same command starts or stops, depending on the state. The lock is checked right after it,
  // before events run, so it has to hold from the starting state on and not only once the server
  // is up.
  window->OnStartStop();
  QVERIFY(!tree->isEnabled());
  // The script runs in the background. QTRY_COMPARE keeps processing events until the state
  // arrives or the time is up, where a plain comparison would still see the starting state.
  QTRY_COMPARE(window->GetServerState(), trovix::ServerState::kStarted);
  window->OnStartStop();
  QTRY_COMPARE(window->GetServerState(), trovix::ServerState::kStopped);
  QVERIFY(tree->isEnabled());
  // The start saved every device once.
  Json::Value saved;
  QVERIFY(trovix::LoadJsonFile(QString::fromStdString(Data("videoserverd.config")), saved));
  // Guards against both lost and doubled devices: a save that appended to the lists already in the
  // file would give 12 cameras and 2 recorders instead of 6 and 1.
  QCOMPARE(saved["cameras"].size(), 6u);
  QCOMPARE(saved["dvrs"].size(), 1u);
}

// Accepts the Settings dialog twice, first with the language unchanged and then with German, to
// show that the settings are saved either way but texts are translated anew only when the language
// differs.
void RosterWindowTest::SettingsAcceptedRebuildsSavesAndSwitchesTheLanguage() {
  std::filesystem::create_directory(scripts_->ProgramDir() + "/Resources");
  // The translation has to lie in the Resources folder of the program directory before the second
  // accept, because the window loads the file for a newly chosen language from there.
  std::filesystem::copy_file(TROVIX_TEST_GERMAN_QM, scripts_->ProgramDir() + "/Resources/trovix_de.qm");
  const auto window = MakeWindow();
  test_support::ModalAnswerer answerer;
  bool trayMenuLocked = false;
  // Makes an answer that runs later, inside the dialog. The language is therefore copied into it,
  // since the parameter is gone by then, while the window and the flag outlive the answer and are
  // used by reference.
  const auto accept = [&](const QString& language) {
    return ModalAnswer::Call([&, language](QDialog* dialog) {
      trayMenuLocked = !window->GetTrayMenu()->isEnabled();
      auto* settingsDialog = qobject_cast<trovix::MainSettingsDialog*>(dialog);
      trovix::ApplicationSettings settings;
      // Reads all the dialog's settings, changes the language alone and puts them back, so the
      // remaining values go through the accept just as the dialog showed them.
      settingsDialog->GetSettings(settings);
      settings.language = language;
      settingsDialog->SetSettings(settings);
      dialog->accept();
    });
  };
  // A language change makes the window emit its state again so that state-dependent texts are
  // renewed. Counting this signal therefore tells whether a translation took place.
  QSignalSpy retranslated(window.get(), &trovix::RosterWindow::ServerStateChanged);
  answerer.Enqueue(accept(QStringLiteral("en")));
  window->OnSettings();
  QCOMPARE(answerer.Seen()[0].title, QStringLiteral("Settings"));
  QVERIFY(trayMenuLocked);
  // A language change arrives as a posted event. Without this call the count would be 0 merely
  // because nothing had been delivered yet.
  QCoreApplication::processEvents();
  QCOMPARE(retranslated.count(), 0);  // the same language: no translation loaded
  // The file written by MakeWindow() has no geometry, so finding the key proves that accepting the
  // dialog saved the settings even with the language unchanged.
  QVERIFY(test_support::ReadFile(Data("videoserverd.config")).find("\"geometry\"") != std::string::npos);

  answerer.Enqueue(accept(QStringLiteral("de")));
  window->OnSettings();
  QTRY_COMPARE(window->menuBar()->actions()[0]->text(), QStringLiteral("&Allgemein"));
  QCOMPARE(window->findChild<trovix::ActionStartStop*>()->text(), QStringLiteral("&Starten"));
  QVERIFY(retranslated.count() > 0);
  QVERIFY(window->GetTrayController()->TrayIcon()->isVisible());
}

void RosterWindowTest::SettingsOkWritesTheFile() {
  // Exit code 0 makes the box for starting with the system agree with what is installed, so that
  // pressing OK has nothing to change there.
  scripts_->Plan("install_services.sh", "check", 0);  // the server starts with the system, as the box says
  const auto window = MakeWindow();
  test_support::ModalAnswerer answerer;
  // The disk of the default archive may be too small for its limit: then OK asks first.
  answerer.SetDefaultAnswer(ModalAnswer::ByStandardButton(QMessageBox::Yes));
  // The widgets are found by object name. Renaming one in the dialog makes findChild() return
  // null, and the test then crashes instead of failing with a message.
  answerer.Enqueue(ModalAnswer::Call([](QDialog* dialog) {
    dialog->findChild<QCheckBox*>(QStringLiteral("notifyUpdatesCheck"))->setChecked(false);
    dialog->findChild<QGroupBox*>(QStringLiteral("httpProxyGB"))->setChecked(true);
    dialog->findChild<QLineEdit*>(QStringLiteral("httpProxyAddress"))->setText(QStringLiteral("proxy.test"));
    // Clicks the real button rather than calling accept(), so the dialog's own checks run as well.
    // One of them may ask about disk space, which the default answer deals with.
    dialog->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"))->button(QDialogButtonBox::Ok)->click();
  }));
  window->OnSettings();
  // The setting is looked at twice, in memory and in the file, because a dialog could update one
  // and miss the other.
  QVERIFY(!window->GetSettings().notifyUpdates);
  Json::Value saved;
  QVERIFY(trovix::LoadJsonFile(QString::fromStdString(Data("videoserverd.config")), saved));
  QCOMPARE(saved["gui"]["desktop"]["notifyUpdates"], Json::Value(false));
  // Only the host was typed in, while the saved value is a whole URL, so the test looks for the
  // host inside it.
  QVERIFY(saved["network"]["httpProxyUrl"].asString().find("proxy.test") != std::string::npos);
}

// Cancel normally drops all changes, but a linked account already exists on the cloud's side. Its
// number, email and server name must survive, while the unticked box in the same dialog must not.
void RosterWindowTest::SettingsCancelledKeepOnlyTheAccountLinkedInThem() {
  Json::Value linked;
  linked["uin"] = 777;
  linked["password"] = "server-secret";
  cloud_->On("POST", "public/roster", test_support::FakeCloudServer::Success(linked));
  const auto window = MakeWindow();
  test_support::ModalAnswerer answerer;
  // Here the answers nest: the click on the attach button returns only when the linking is over,
  // so its dialogs consume the next two answers before Cancel is pressed.
  answerer.Enqueue(ModalAnswer::Call([](QDialog* dialog) {
    dialog->findChild<QCheckBox*>(QStringLiteral("notifyUpdatesCheck"))->setChecked(false);
    dialog->findChild<QPushButton*>(QStringLiteral("attachButton"))->click();
    dialog->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"))->button(QDialogButtonBox::Cancel)->click();
  }));
  answerer.Enqueue(ModalAnswer::Call([](QDialog* link) {
    link->findChild<QLineEdit*>(QStringLiteral("emailEdit"))->setText(QStringLiteral("owner@example.org"));
    link->findChild<QLineEdit*>(QStringLiteral("serverNameEdit"))->setText(QStringLiteral("Garage"));
    link->findChild<QDialogButtonBox*>()->buttons().first()->click();  // Link
  }));
  answerer.Enqueue(ModalAnswer::ByRole(QMessageBox::AcceptRole));  // linked
  window->OnSettings();
  QCOMPARE(answerer.Seen().size(), 3u);
  QCOMPARE(answerer.Seen()[1].title, QStringLiteral("Personalization"));
  // The answer unticked this box before it cancelled, so true shows that the dialog's change was
  // thrown away. The check of the file below shows the same for the save that stored the account.
  QVERIFY(window->GetSettings().notifyUpdates);  // the rest is cancelled
  QCOMPARE(window->GetSettings().account.uin, std::int64_t(777));
  Json::Value saved;
  QVERIFY(trovix::LoadJsonFile(QString::fromStdString(Data("videoserverd.config")), saved));
  QCOMPARE(saved["account"]["uin"].asInt64(), Json::Int64(777));
  QCOMPARE(saved["account"]["email"], Json::Value("owner@example.org"));
  QCOMPARE(saved["account"]["serverName"], Json::Value("Garage"));
  QCOMPARE(saved["gui"]["desktop"]["notifyUpdates"], Json::Value(true));
}

// An archive removed "with its folder" in the archive manager: Cancel in
// the Settings dialog keeps the archive and its folder; OK saves the
// settings without the archive and only then deletes its folder.
void RosterWindowTest::ARemovedArchivesFolderGoesOnlyWithTheSavedSettings() {
  // Same reason as in SettingsOkWritesTheFile(): the second round presses OK, and the start with
  // the system must need no change.
  scripts_->Plan("install_services.sh", "check", 0);
  std::filesystem::create_directories(home_->File("main"));
  std::filesystem::create_directories(home_->File("other"));
  // A file inside makes the folder non-empty, so its disappearance later shows that the folder is
  // deleted along with its contents.
  std::ofstream(home_->File("other/recorded.daxo")) << "recorded";
  // Archive 1 is the main one and has its own section, while further archives, here number 5, go
  // into the archives list. Both folders exist, so only the removal can make one disappear.
  config_["archive"]["id"] = 1;
  config_["archive"]["path"] = home_->File("main");
  config_["archive"]["useArchive"] = true;
  config_["archive"]["sizeLimit"] = 1024;
  Json::Value other;
  other["id"] = 5;
  other["name"] = "Other";
  other["path"] = home_->File("other");
  other["useArchive"] = true;
  other["sizeLimit"] = 1024;
  config_["archives"].append(other);
  const auto window = MakeWindow();
  // Confirms that the window really loaded archive 5. Otherwise the checks for its removal at the
  // end would pass without anything having been removed.
  QCOMPARE(window->GetSettings().archives.count(utils::EntityId::FromInt(5)), 1u);
  // Opens the archive manager from the Settings dialog and then presses the given button. The
  // button is copied into the answer, because that runs long after this lambda has returned.
  const auto removeInManager = [](QDialogButtonBox::StandardButton settingsButton) {
    return ModalAnswer::Call([settingsButton](QDialog* settings) {
      settings->findChild<QPushButton*>(QStringLiteral("pbAdvancedArchive"))->click();
      settings->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"))->button(settingsButton)->click();
    });
  };
  const auto manager = ModalAnswer::Call([](QDialog* dialog) {
    auto* table = dialog->findChild<QTableView*>();
    // Row 0 is the main archive and row 1 is Other. Selecting the whole row as well as making it
    // current gives the delete button the same situation as a user's click.
    table->selectionModel()->setCurrentIndex(table->model()->index(1, 0),
                                             QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    // This click does not return until the question about the folder is answered, so OK is pressed
    // in a manager whose list already lacks the archive.
    dialog->findChild<QPushButton*>(QStringLiteral("pbDelete"))->click();
    dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
  });
  const auto removeWithFolder = ModalAnswer::Call([](QDialog* question) {
    question->findChild<QCheckBox*>(QStringLiteral("removeCheckBox"))->setChecked(true);
    question->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Yes)->click();
  });
  // Reads the file anew at every call, so the counts compared below are those on disk at that
  // moment and not the window's own.
  const auto savedArchives = [this] {
    Json::Value saved;
    trovix::LoadJsonFile(QString::fromStdString(Data("videoserverd.config")), saved);
    return saved["archives"].size();
  };

  test_support::ModalAnswerer answerer;
  // The disk of the archives may be too small for their limits: then OK asks first.
  answerer.SetDefaultAnswer(ModalAnswer::ByStandardButton(QMessageBox::Yes));
  // Queued from the outside in: the Settings dialog takes the first answer, the manager it opens
  // the second and the question the third. This round confirms the removal in the manager but
  // cancels the settings.
  for (const auto& answer : {removeInManager(QDialogButtonBox::Cancel), manager, removeWithFolder}) {
    answerer.Enqueue(answer);
  }
  window->OnSettings();
  QCOMPARE(answerer.Seen()[1].title, QStringLiteral("Local archive manager"));
  // After Cancel nothing may have changed in any of the three places: the recording on disk, the
  // archive in memory and the entry in the file.
  QVERIFY(std::filesystem::exists(home_->File("other/recorded.daxo")));
  QCOMPARE(window->GetSettings().archives.count(utils::EntityId::FromInt(5)), 1u);
  QCOMPARE(savedArchives(), 1u);

  // The same three steps again, ending with OK. This works only because the first round left
  // archive 5 in place, again in row 1.
  for (const auto& answer : {removeInManager(QDialogButtonBox::Ok), manager, removeWithFolder}) {
    answerer.Enqueue(answer);
  }
  window->OnSettings();
  QCOMPARE(window->GetSettings().archives.count(utils::EntityId::FromInt(5)), 0u);
  QCOMPARE(savedArchives(), 0u);
  // The deletion must hit the removed archive alone, so the main archive's folder is checked too.
  QVERIFY(!std::filesystem::exists(home_->File("other")));
  QVERIFY(std::filesystem::exists(home_->File("main")));
}

void RosterWindowTest::TheSetupWizardStartsTheServerOnlyWhenAccepted() {
  scripts_->Plan("serverctl.sh", "start", 0);
  const auto window = MakeWindow();
  // Kept only to be compared after the wizard: getting a different object then shows that the
  // device categories were rebuilt.
  const auto categories = window->GetCategory(trovix::DeviceTreeController::kIpcamCategory);
  test_support::ModalAnswerer answerer;
  answerer.Enqueue(ModalAnswer::Reject());
  answerer.Enqueue(ModalAnswer::ByStandardButton(QMessageBox::Yes));  // "Stop the setup process?"
  window->OnRunSetupWizard();
  // Gives a start that had been queued by mistake the chance to run, so the stopped state below
  // means that none was requested.
  QCoreApplication::processEvents();
  QCOMPARE(window->GetServerState(), trovix::ServerState::kStopped);
  QVERIFY(window->GetCategory(trovix::DeviceTreeController::kIpcamCategory) != categories);  // rebuilt all the same
  QCOMPARE(answerer.Seen().size(), 2u);
  // Rejecting the wizard opens this question from within that very call. The question is finished
  // first and recorded at 0, the wizard that caused it at 1, although the wizard was on the screen
  // earlier.
  QCOMPARE(answerer.Seen()[0].text, QStringLiteral("Stop the setup process?"));
  QCOMPARE(answerer.Seen()[1].className, QStringLiteral("trovix::SetupWizard"));
  QCOMPARE(answerer.Seen()[1].title, QStringLiteral("Korvane Server setup wizard"));

  answerer.Enqueue(ModalAnswer::Accept());
  window->OnRunSetupWizard();
  // Accepting the wizard is enough to get the server running: the test itself does not call
  // OnStartStop() here.
  QTRY_COMPARE(window->GetServerState(), trovix::ServerState::kStarted);
  QCOMPARE(answerer.Seen()[2].className, QStringLiteral("trovix::SetupWizard"));
}

void RosterWindowTest::AFolderRemovedInTheWizardGoesOnlyWithItsFinish_data() {
  QTest::addColumn<bool>("finished");
  QTest::newRow("finished") << true;
  QTest::newRow("cancelled") << false;
}

// The wizard's archive page hands the folders to delete to the window, which
// deletes them once the wizard's settings, without their archives, are saved.
void RosterWindowTest::AFolderRemovedInTheWizardGoesOnlyWithItsFinish() {
  QFETCH(bool, finished);
  // Finishing the wizard starts the server, so that row needs a start that succeeds. A cancelled
  // wizard makes no use of it.
  scripts_->Plan("serverctl.sh", "start", 0);
  std::filesystem::create_directories(home_->File("main"));
  std::filesystem::create_directories(home_->File("other"));
  std::ofstream(home_->File("other/recorded.daxo")) << "recorded";
  config_["archive"]["id"] = 1;
  config_["archive"]["path"] = home_->File("main");
  Json::Value other;
  other["id"] = 5;
  other["name"] = "Other";
  other["path"] = home_->File("other");
  config_["archives"].append(other);
  const auto window = MakeWindow();
  test_support::ModalAnswerer answerer;
  // The helper supplies the answers for the wizard, the manager and the question. The callback
  // passed in decides only how the wizard itself ends once the archive has been removed.
  for (const auto& answer : shell_test::RemoveAnArchiveWithItsFolderInTheWizard(
           [finished](QDialog* wizard) { finished ? wizard->accept() : wizard->reject(); })) {
    answerer.Enqueue(answer);
  }
  // Cancelling asks for confirmation, which takes one more answer. When finishing there is no such
  // question, and an answer queued for it would be left over.
  if (!finished) answerer.Enqueue(ModalAnswer::ByStandardButton(QMessageBox::Yes));  // "Stop the setup process?"
  window->OnRunSetupWizard();
  QCOMPARE(answerer.Seen()[1].title, QStringLiteral("Local archive manager"));
  Json::Value saved;
  trovix::LoadJsonFile(QString::fromStdString(Data("videoserverd.config")), saved);
  QCOMPARE(saved["archives"].size(), finished ? 0u : 1u);
  QCOMPARE(std::filesystem::exists(home_->File("other/recorded.daxo")), !finished);
  QVERIFY(std::filesystem::exists(home_->File("main")));
}

// The cloud status matters only while started: the stopped row is given online and still expects
// plain Stopped. Unknown is shown just like offline, with the same text and the same icon.
void RosterWindowTest::StatusBarShowsStateAndCloud_data() {
  QTest::addColumn<int>("state");
  QTest::addColumn<int>("status");
  QTest::addColumn<QString>("text");
  QTest::addColumn<QString>("icon");  // empty: the animation
  QTest::newRow("stopped") << int(trovix::ServerState::kStopped) << int(trovix::ServerState::kOnline) << "Stopped"
                           << ":/customization/mobile-phone-bw.png";
  QTest::newRow("starting") << int(trovix::ServerState::kStarting) << int(trovix::ServerState::kUnknown) << "Starting"
                            << "";
  QTest::newRow("started online") << int(trovix::ServerState::kStarted) << int(trovix::ServerState::kOnline)
                                  << "Started | Connected to the cloud"
                                  << ":/customization/mobile-phone.png";
  QTest::newRow("started offline") << int(trovix::ServerState::kStarted) << int(trovix::ServerState::kOffline)
                                   << "Started | No cloud connection"
                                   << ":/customization/mobile-phone-error.png";
  QTest::newRow("started unknown") << int(trovix::ServerState::kStarted) << int(trovix::ServerState::kUnknown)
                                   << "Started | No cloud connection"
                                   << ":/customization/mobile-phone-error.png";
  QTest::newRow("stopping") << int(trovix::ServerState::kStopping) << int(trovix::ServerState::kOnline) << "Stopping"
                            << "";
  QTest::newRow("stopping for exit") << int(trovix::ServerState::kStoppingForExit) << int(trovix::ServerState::kOnline)
                                     << "Stopping"
                                     << "";
}

void RosterWindowTest::StatusBarShowsStateAndCloud() {
  QFETCH(int, state);
  QFETCH(int, status);
  QFETCH(QString, text);
  QFETCH(QString, icon);
  const auto window = MakeWindow();
  trovix::TrayAndStatusBarController* controller = window->GetTrayController();
  QCOMPARE(controller->StatusText(), QStringLiteral("Stopped") + kNotLinked);  // at start-up
  // Emits both signals by hand, so that each pair of state and cloud status can be tried without a
  // server, even pairs such as stopped and online.
  emit window->ServerStatusChanged(static_cast<trovix::ServerState::OnlineStatus_t>(status));
  emit window->ServerStateChanged(static_cast<trovix::ServerState::State_t>(state));
  QCOMPARE(controller->StatusText(), text + kNotLinked);
  // The tool tip carries the same state text but not the red note, which is HTML and belongs to
  // the status bar alone.
  QCOMPARE(controller->TrayIcon()->toolTip(), QStringLiteral("Korvane Server [%1]").arg(text));
  const QImage shown = controller->StatusIconLabel()->pixmap(Qt::ReturnByValue).toImage();
  QCOMPARE(shown.size(), QSize(16, 16));
  if (icon.isEmpty()) {
    // As for the start button, an animation frame has no fixed picture. It must only differ from
    // the grey phone shown since the window started.
    QVERIFY(shown != IconImage(QIcon(QStringLiteral(":/customization/mobile-phone-bw.png"))));
  } else {
    QCOMPARE(shown, IconImage(QIcon(icon)));
  }
  // Linking the account takes the red note away at the next refresh.
  window->GetSettings().account.uin = 42;
  controller->Update();
  QCOMPARE(controller->StatusText(), text);
}

void RosterWindowTest::AnUnexpectedStopIsReadWholeAtTheFirstSize_data() {
  QTest::addColumn<int>("notice");
  QTest::newRow("stopped") << int(trovix::kStoppedUnexpectedly);
  QTest::newRow("restarted") << int(trovix::kRestartedAfterStop);
  QTest::newRow("not restarted") << int(trovix::kNotRestarted);
}

// The notice shares the status bar with the longest state text, in a window
// of the size a first start gives it: every line it needs is there.
void RosterWindowTest::AnUnexpectedStopIsReadWholeAtTheFirstSize() {
  QFETCH(int, notice);
  const auto window = MakeWindow();
  window->show();
  QVERIFY(QTest::qWaitForWindowExposed(window.get()));
  // Started without the cloud, together with the note on the missing link, is the widest state
  // text, so it leaves the notice the least room.
  emit window->ServerStateChanged(trovix::ServerState::kStarted);
  trovix::TrayAndStatusBarController* controller = window->GetTrayController();
  QCOMPARE(controller->StatusText(), QStringLiteral("Started | No cloud connection") + kNotLinked);
  const auto* state = window->statusBar()->findChild<QLabel*>(QStringLiteral("serverStatusText"));
  // Layouts are recalculated by posted events. These have to be delivered before the width and the
  // size are read, or the values remembered for comparison would be outdated.
  QCoreApplication::sendPostedEvents();
  const int stateWidth = state->width();
  const QSize firstSize = window->size();
  controller->ShowUnexpectedStop(static_cast<trovix::UnexpectedStopNotice_t>(notice));
  const auto* label = window->statusBar()->findChild<QLabel*>(QStringLiteral("serverNotice"));
  QVERIFY(label != nullptr);
  QCOMPARE(label->text(), trovix::UnexpectedStopText(static_cast<trovix::UnexpectedStopNotice_t>(notice)));
  QCoreApplication::sendPostedEvents();  // the layouts' requests
  QTRY_VERIFY(label->isVisible());
  const QRect room = label->contentsRect();
  // Lays the text out in the label's width with word wrap and returns the space it takes, which
  // may exceed the room. A label 32 pixels high whose text wraps to three lines of 16 gets 48 back
  // and fails the check below.
  const QRect needed = label->fontMetrics().boundingRect(room, Qt::TextWordWrap, label->text());
  const QString sizes = QStringLiteral("window %1x%2, notice %3x%4, text %5x%6")
                            .arg(window->width())
                            .arg(window->height())
                            .arg(room.width())
                            .arg(room.height())
                            .arg(needed.width())
                            .arg(needed.height());
  QCOMPARE(window->size(), firstSize);  // not a window grown to fit
  QVERIFY2(needed.width() <= room.width() && needed.height() <= room.height(), qPrintable(sizes));
  // All of it is inside the window, and the state keeps its room.
  const QRect shown(label->mapTo(window.get(), room.topLeft()), room.size());
  QVERIFY2(window->rect().contains(shown), qPrintable(sizes));
  QCOMPARE(state->width(), stateWidth);
}

// Exit code 1 says nothing about the cause, so the report lists guesses: the archive if one is
// used, the ports if local view is on, and the firewall in any case. Exit code 4 names the
// privileges alone, even with both options on. The heading is singular when there is one reason.
void RosterWindowTest::StartFailureReports_data() {
  QTest::addColumn<int>("exitCode");
  QTest::addColumn<bool>("archiveInUse");
  QTest::addColumn<bool>("localView");
  QTest::addColumn<QString>("list");
  const QString firewall = QStringLiteral("<li>A firewall or some antivirus software is blocking Korvane Server.</li>");
  QTest::newRow("three reasons") << 1 << true << true
                                 << QStringLiteral(
                                        "Most likely reasons:<ul><li>The video archive path is incorrect or "
                                        "the archive folder is not writable.</li><li>Another program is "
                                        "using the network ports required for local viewing.</li>") +
                                        firewall + QStringLiteral("</ul>");
  QTest::newRow("one reason") << 1 << false << false
                              << QStringLiteral("Most likely reason:<ul>") + firewall + QStringLiteral("</ul>");
  QTest::newRow("no privileges")
      << 4 << true << true
      << "Most likely reason:<ul><li>You do not have sufficient privileges to start the service.</li></ul>";
}

// Returns an empty dialog when no report came or the window did not go back to stopped. QVERIFY
// cannot be used in a function with a result, so the failure shows up in the caller's comparison
// of title or text.
test_support::ObservedDialog RosterWindowTest::StartFailureReport() {
  const auto window = MakeWindow();
  test_support::ModalAnswerer answerer;
  answerer.Enqueue(ModalAnswer::ByStandardButton(QMessageBox::Ok));
  window->OnStartStop();
  // The script fails in the background, after OnStartStop() has returned, so the report has to be
  // waited for.
  if (!answerer.WaitForDialogs(1)) return test_support::ObservedDialog();
  if (window->GetServerState() != trovix::ServerState::kStopped) return test_support::ObservedDialog();
  return answerer.Seen()[0];
}

void RosterWindowTest::StartFailureReports() {
  QFETCH(int, exitCode);
  QFETCH(bool, archiveInUse);
  QFETCH(bool, localView);
  QFETCH(QString, list);
  // Has to be set before StartFailureReport() is called, since that function makes the window and
  // so fixes the configuration.
  config_["archive"]["useArchive"] = archiveInUse;
  config_["localView"]["useLocalView"] = localView;
  scripts_->Plan("serverctl.sh", "start", exitCode);
  const auto report = StartFailureReport();
  QCOMPARE(report.title, QStringLiteral("Korvane Server"));
  QCOMPARE(report.icon, QMessageBox::Critical);
  QCOMPARE(report.buttonTexts, QStringList{QStringLiteral("OK")});
  // Compares the complete HTML, so one reason too many, a wrong order or a plural heading over a
  // single reason fails.
  QCOMPARE(report.text,
           QStringLiteral("<html><head><style type=\"text/css\">ul {margin-top: 0.25em;padding-left: 0;margin-left: "
                          "-1em;}li {margin-left: 0;padding-left: 0;line-height: 120%;}</style></head><body>"
                          "<h4>Cannot start Korvane Server.</h4>") +
               list + QStringLiteral("</body></html>"));
}

// A missing script or server program, and the rights that could not be had
// to register the service, are the one reason given, not the archive or
// firewall guesses. "P" stands for the program directory.
void RosterWindowTest::StartFailureCausesAreNamed_data() {
  // The setup column holds a keyword that the test turns into exit codes, removed files or changed
  // modes. The reason column holds the sentence expected in the report.
  QTest::addColumn<QString>("setup");
  QTest::addColumn<QString>("reason");
  QTest::newRow("videoserverd missing") << "no videoserverd"
                                        << "The server program P/videoserverd is missing.";
  QTest::newRow("serverctl.sh missing") << "no serverctl"
                                        << "The service script P/serverctl.sh is missing.";
  QTest::newRow("registration script missing") << "no register"
                                               << "The service script P/register_video_service is missing.";
  QTest::newRow("registration script writable by others")
      << "untrusted"
      << "The service script P/register_video_service is not trusted to run as root: it and its folder must "
         "belong to root and must not be writable by group or others.";
  QTest::newRow("pkexec not installed")
      << "no pkexec"
      << "The service cannot be registered: pkexec, which asks for the administrator's rights, is not installed.";
  QTest::newRow("prompt dismissed")
      << "dismissed"
      << "The service cannot be registered: the request for the administrator's rights was dismissed.";
  QTest::newRow("not authorized")
      << "refused"
      << "The service cannot be registered: the administrator's rights were refused or could not be asked for.";
}

void RosterWindowTest::StartFailureCausesAreNamed() {
  QFETCH(QString, setup);
  QFETCH(QString, reason);
  config_["archive"]["useArchive"] = true;
  config_["localView"]["useLocalView"] = true;
  // Adding 1 gives a user other than root whoever runs the test: root's 0 becomes 1 and 1000
  // becomes 1001. As root the window would not need pkexec, and the last three rows would test
  // nothing.
  options_.scripts.effectiveUser = ::getuid() + 1;  // a user who is not root: pkexec asks
  if (setup == QStringLiteral("no videoserverd")) {
    // The script itself reports the missing program with exit code 5. The file does not have to be
    // removed for that.
    scripts_->Plan("serverctl.sh", "start", 5);
  } else if (setup == QStringLiteral("no serverctl")) {
    scripts_->Remove("serverctl.sh");
  } else {
    // Exit code 6 from both scripts says that the service is not registered, so the window has to
    // try the registration. The lines below then make that attempt fail in the way the row asks
    // for.
    scripts_->Plan("install_services.sh", "is-service", 6);
    scripts_->Plan("serverctl.sh", "start", 6);
    if (setup == QStringLiteral("no register")) scripts_->Remove("register_video_service");
    // Mode 0777 lets group and others write, which is enough to make the script untrusted although
    // its owner is right.
    if (setup == QStringLiteral("untrusted")) ::chmod(scripts_->ScriptPath("register_video_service").c_str(), 0777);
    if (setup == QStringLiteral("no pkexec")) scripts_->RemovePkexec();
    // 126 and 127 are the codes pkexec itself returns: 126 when the user dismisses the prompt, 127
    // when the authorization fails or cannot be obtained.
    if (setup == QStringLiteral("dismissed")) scripts_->Plan("register_video_service", "register", 126);
    if (setup == QStringLiteral("refused")) scripts_->Plan("register_video_service", "register", 127);
  }
  const QString text = StartFailureReport().text;
  // The expected piece runs from the heading through a single list item to the closing body tag.
  // Any further reason, such as the archive or the firewall, would stand in between and break the
  // match.
  const QString expected = QStringLiteral("<h4>Cannot start Korvane Server.</h4>Most likely reason:<ul><li>") +
                           reason.replace(QStringLiteral("P/"), QString::fromStdString(scripts_->ProgramDir() + "/")) +
                           QStringLiteral("</li></ul></body>");
  QVERIFY2(text.contains(expected), qPrintable(text));
}

void RosterWindowTest::AStopFailureWithoutPrivilegesNamesThem() {
  const auto window = MakeStartedWindow();
  // The first stop ends with 4, the second with 1. Only 4 has a known cause, so the first report
  // names the privileges while the second one has no list of reasons at all.
  scripts_->PlanSequence("serverctl.sh", "stop", {"4", "1"});
  test_support::ModalAnswerer answerer;
  answerer.SetDefaultAnswer(ModalAnswer::ByStandardButton(QMessageBox::Ok));
  window->OnStartStop();
  QVERIFY(answerer.WaitForDialogs(1));
  QVERIFY(answerer.Seen()[0].text.contains(
      QStringLiteral("<h4>Cannot stop Korvane Server.</h4>Most likely reason:<ul><li>You do not have sufficient "
                     "privileges to stop the service.</li></ul></body>")));
  // A failed stop leaves the server running. The state must be started again, also because the
  // next OnStartStop() would otherwise not be a second stop.
  QCOMPARE(window->GetServerState(), trovix::ServerState::kStarted);
  window->OnStartStop();
  QVERIFY(answerer.WaitForDialogs(2));
  QVERIFY(answerer.Seen()[1].text.contains(QStringLiteral("<h4>Cannot stop Korvane Server.</h4></body>")));
}

// A start saves the settings first. When that fails, the user gets a report and the start script
// must not run, or the server would work with an outdated file.
void RosterWindowTest::AFailedSaveIsReportedAndStartsNothing() {
  const auto window = MakeWindow();
  // A directory where the file goes: no write can replace it.
  std::filesystem::remove(Data("videoserverd.config"));
  std::filesystem::create_directory(Data("videoserverd.config"));
  test_support::LogCapture log;
  test_support::ModalAnswerer answerer;
  answerer.Enqueue(ModalAnswer::ByStandardButton(QMessageBox::Ok));
  window->OnStartStop();
  // No waiting is needed here: the save fails inside OnStartStop() itself, before any script is
  // involved.
  QCOMPARE(answerer.Seen().size(), 1u);
  QVERIFY(answerer.Seen()[0].text.contains(
      QStringLiteral("<h4>Cannot save the settings.</h4>Most likely reason:<ul><li>The configuration file ")));
  QVERIFY(log.Contains("Failed to save configuration file: " + Data("videoserverd.config")));
  QCOMPARE(window->GetServerState(), trovix::ServerState::kStopped);
  // The first status check is queued and may run while the report is open, so this one call is
  // accepted. A start or any other call fails the test.
  QVERIFY(scripts_->Calls().empty() || scripts_->CallLines() == std::vector<std::string>{"serverctl.sh status"});
}

void RosterWindowTest::AnAdoptedServiceSavesNothing() {
  // Written by the same writer from the same values as in MakeWindow(), so comparing the text byte
  // for byte detects any save, even one that would store equal settings.
  const std::string before = Json::StyledWriter().write(config_);
  const auto window = MakeStartedWindow();
  QCOMPARE(test_support::ReadFile(Data("videoserverd.config")), before);
  QVERIFY(!window->GetTree()->isEnabled());
}

// Three cases: repeating the last edit leaves the file alone, a different edit writes it, and
// repeating an edit whose write failed does write it, because the file still lacks the change.
void RosterWindowTest::ADeviceEditWritesTheFileOnlyWhenItChangesIt_data() {
  QTest::addColumn<bool>("failFirst");
  QTest::addColumn<bool>("sameAgain");
  QTest::addColumn<bool>("written");
  QTest::newRow("the same edit again") << false << true << false;
  QTest::newRow("another edit") << false << false << true;
  QTest::newRow("the same edit after a failed write") << true << true << true;
}

void RosterWindowTest::ADeviceEditWritesTheFileOnlyWhenItChangesIt() {
  QFETCH(bool, failFirst);
  QFETCH(bool, sameAgain);
  QFETCH(bool, written);
  QVERIFY(trovix::LoadJsonFile(QString::fromStdString(test_support::DataPath("devicetree/devices.config")), config_));
  config_["network"]["korvaneApiUrl"] = cloud_->BaseUrl();
  config_["gui"]["desktop"]["language"] = "en";
  const auto window = MakeWindow();
  const std::string path = Data("videoserverd.config");
  // The cast to a reference throws when the category has another type, so the test stops there
  // instead of going on with a null pointer.
  auto& ipcams = dynamic_cast<trovix::RosterTreeIpcamCategory&>(
      *window->GetCategory(trovix::DeviceTreeController::kIpcamCategory));
  QTreeWidgetItem* parking = window->GetTree()->topLevelItem(0)->child(1);
  QCOMPARE(parking->text(0), QStringLiteral("Parking"));
  // The edit commands act on the current item of the tree, so the camera has to be made current
  // before the first of them.
  window->GetTree()->setCurrentItem(parking);
  // The first edit sets the starting point for all rows: the camera is in use, and that has been
  // written.
  ipcams.OnCameraUse();
  test_support::ModalAnswerer answerer;
  if (failFirst) {
    // A directory where the file goes: the write fails and is reported.
    std::filesystem::remove(path);
    std::filesystem::create_directory(path);
    answerer.Enqueue(ModalAnswer::ByStandardButton(QMessageBox::Ok));
    // The edit itself takes effect in memory, only its write fails. From here on the window's
    // devices and the file on disk differ.
    ipcams.OnCameraNotUse();
    QCOMPARE(answerer.Seen().size(), 1u);
    // Clears the way again, so that the next edit can create the file.
    std::filesystem::remove(path);
  } else {
    // Replaces the file behind the window's back. If these two braces are still there after the
    // next edit, nothing was written.
    std::ofstream(path) << "{}";
  }
  // The last edit was use without a failure and not-use with one. So the same edit again is use =
  // true in the first row and use = false in the third, while another edit in the second row gives
  // false.
  const bool use = failFirst ? !sameAgain : sameAgain;
  if (use) {
    ipcams.OnCameraUse();
  } else {
    ipcams.OnCameraNotUse();
  }
  if (!written) {
    QCOMPARE(test_support::ReadFile(path), std::string("{}"));
    return;
  }
  Json::Value saved;
  QVERIFY(trovix::LoadJsonFile(QString::fromStdString(path), saved));
  bool found = false;
  for (const Json::Value& camera : saved["cameras"]) {
    if (camera["name"] != Json::Value("Parking")) continue;
    found = true;
    QCOMPARE(camera["useCamera"].asBool(), use);
  }
  // Without this a saved file that had lost the camera would pass, since the comparison in the
  // loop would not have run.
  QVERIFY(found);
}

// Only a stopped server lets the window quit at once. In the transitions both ways are refused
// without a question, because a script is still at work.
void RosterWindowTest::CloseAndExitInEveryState_data() {
  QTest::addColumn<int>("state");
  QTest::addColumn<bool>("byExit");
  QTest::addColumn<bool>("quits");
  QTest::newRow("close: stopped") << int(trovix::ServerState::kStopped) << false << true;
  QTest::newRow("close: starting") << int(trovix::ServerState::kStarting) << false << false;
  QTest::newRow("close: stopping") << int(trovix::ServerState::kStopping) << false << false;
  QTest::newRow("close: stopping for exit") << int(trovix::ServerState::kStoppingForExit) << false << false;
  // Exit and close while started ask first: ExitWhileRunningStopsFirstAndMayKeepTheServiceRunning.
  QTest::newRow("exit: stopped") << int(trovix::ServerState::kStopped) << true << true;
  QTest::newRow("exit: starting") << int(trovix::ServerState::kStarting) << true << false;
  QTest::newRow("exit: stopping") << int(trovix::ServerState::kStopping) << true << false;
  QTest::newRow("exit: stopping for exit") << int(trovix::ServerState::kStoppingForExit) << true << false;
}

void RosterWindowTest::CloseAndExitInEveryState() {
  QFETCH(int, state);
  QFETCH(bool, byExit);
  QFETCH(bool, quits);
  std::unique_ptr<trovix::RosterWindow> window;
  test_support::ModalAnswerer answerer;
  // Brings the window into the state by real commands instead of emitted signals, since closing
  // depends on the window's own state. A script planned with kGate hangs until it is released,
  // which holds the transition still.
  if (state == trovix::ServerState::kStopped || state == trovix::ServerState::kStarting) {
    scripts_->Plan("serverctl.sh", "start", FakeServiceScripts::kGate);
    window = MakeWindow();
    if (state == trovix::ServerState::kStarting) window->OnStartStop();
  } else {
    window = MakeStartedWindow();
    scripts_->Plan("serverctl.sh", "stop", FakeServiceScripts::kGate);
    if (state == trovix::ServerState::kStopping) window->OnStartStop();
    // This state can only be reached through the question on exit, so here one dialog has been
    // seen before the actual test begins.
    if (state == trovix::ServerState::kStoppingForExit) {
      answerer.Enqueue(ModalAnswer::ByText(QStringLiteral("Stop the video server and exit")));
      window->OnExit();
      QCOMPARE(answerer.Seen()[0].buttonTexts,
               (QStringList{QStringLiteral("Stop the video server and exit"),
                            QStringLiteral("Exit without stopping the video server"), QStringLiteral("Cancel")}));
    }
  }
  QCOMPARE(int(window->GetServerState()), state);
  window->show();
  QVERIFY(QTest::qWaitForWindowExposed(window.get()));
  // Remembers how many dialogs the preparation took, 1 for stopping for exit and 0 otherwise, so
  // that a new question can be told from the old one.
  const std::size_t questionsBefore = answerer.Seen().size();
  if (byExit) {
    window->OnExit();
  } else {
    window->close();
  }
  QCOMPARE(answerer.Seen().size(), questionsBefore);  // nothing asked
  QCOMPARE(window->HasQuit(), quits);
  if (quits) {
    // Quitting must not be stored as hiding. Otherwise the next start would bring up no window.
    QVERIFY(window->GetSettings().isHidden == false);
    QVERIFY(test_support::ReadFile(Data("videoserverd.config")).find("\"geometry\"") != std::string::npos);
    // A running service keeps running.
    for (const auto& line : scripts_->CallLines()) QVERIFY(line != "serverctl.sh stop");
  } else {
    QCOMPARE(int(window->GetServerState()), state);
    // Lets the waiting script end with success, and then waits for the state to move on, so that
    // no script is left hanging when the window is destroyed.
    scripts_->ReleaseGate(0);
    QTRY_VERIFY(window->GetServerState() != state);
  }
}

void RosterWindowTest::ExitWhileRunningStopsFirstAndMayKeepTheServiceRunning_data() {
  QTest::addColumn<bool>("byClose");
  QTest::newRow("the Exit action") << false;
  QTest::newRow("closing the window") << true;
}

// Tries to leave three times with the same window: cancelled at the question, cancelled after a
// failed stop, and at last leaving although the stop failed. The dialogs add up to 1, 4 and 7.
void RosterWindowTest::ExitWhileRunningStopsFirstAndMayKeepTheServiceRunning() {
  QFETCH(bool, byClose);
  const auto window = MakeStartedWindow();
  window->show();
  QVERIFY(QTest::qWaitForWindowExposed(window.get()));
  const auto exit = [&window, byClose] {
    if (byClose) {
      window->close();
    } else {
      window->OnExit();
    }
  };
  test_support::ModalAnswerer answerer;
  answerer.Enqueue(ModalAnswer::ByStandardButton(QMessageBox::Cancel));
  exit();
  QCOMPARE(window->GetServerState(), trovix::ServerState::kStarted);
  QVERIFY(!window->HasQuit());
  QVERIFY(window->isVisible());
  QCOMPARE(answerer.Seen()[0].icon, QMessageBox::Question);
  QCOMPARE(answerer.Seen()[0].title, QStringLiteral("Korvane Server"));
  QCOMPARE(answerer.Seen()[0].text,
           QStringLiteral("The video server is currently running. Do you want to stop it before you exit?"));
  QCOMPARE(answerer.Seen()[0].buttonTexts,
           (QStringList{QStringLiteral("Stop the video server and exit"),
                        QStringLiteral("Exit without stopping the video server"), QStringLiteral("Cancel")}));

  // Exit code 4 makes every stop from here on fail for lack of privileges. That leads from the
  // question to the report and then to the offer to exit with the server still running.
  scripts_->Plan("serverctl.sh", "stop", 4);
  answerer.Enqueue(ModalAnswer::ByText(QStringLiteral("Stop the video server and exit")));
  answerer.Enqueue(ModalAnswer::ByStandardButton(QMessageBox::Ok));  // "Cannot stop"
  answerer.Enqueue(ModalAnswer::ByStandardButton(QMessageBox::Cancel));
  exit();
  // The stop runs in the background, so its report and the warning come after exit() has returned.
  // Four dialogs are one from the first attempt and three from this one.
  QVERIFY(answerer.WaitForDialogs(4));
  const auto& seen = answerer.Seen();
  // The numbers run on over all attempts: 0 is the question of the first one, 1 that of the
  // second, 2 the failure report and 3 the warning.
  QVERIFY(seen[2].text.contains(QStringLiteral("You do not have sufficient privileges to stop the service.")));
  QCOMPARE(seen[3].icon, QMessageBox::Warning);
  QCOMPARE(seen[3].buttonTexts,
           (QStringList{QStringLiteral("Keep video server running and exit"), QStringLiteral("Cancel")}));
  QCOMPARE(seen[3].text,
           QStringLiteral("<p align=\"center\"><b>Note:</b> The video server will continue running in the "
                          "background after you exit the application.</p>"));
  // After Cancel the failed exit must leave no trace: the state is started again and the intention
  // to quit is forgotten, so the third attempt begins with the question as before.
  QCOMPARE(window->GetServerState(), trovix::ServerState::kStarted);
  QVERIFY(!window->HasQuit());

  answerer.Enqueue(ModalAnswer::ByText(QStringLiteral("Stop the video server and exit")));
  answerer.Enqueue(ModalAnswer::ByStandardButton(QMessageBox::Ok));
  answerer.Enqueue(ModalAnswer::ByText(QStringLiteral("Keep video server running and exit")));
  exit();
  QVERIFY(answerer.WaitForDialogs(7));
  QVERIFY(window->HasQuit());
}

// "Exit without stopping the video server" quits at once and leaves the
// service running, from the Exit action and from closing the window alike.
void RosterWindowTest::ExitWithoutStoppingLeavesTheServiceRunning_data() {
  // Uses the same two rows, since leaving by the Exit action and by closing the window have to
  // behave alike here too.
  ExitWhileRunningStopsFirstAndMayKeepTheServiceRunning_data();
}

void RosterWindowTest::ExitWithoutStoppingLeavesTheServiceRunning() {
  QFETCH(bool, byClose);
  const auto window = MakeStartedWindow();
  window->show();
  QVERIFY(QTest::qWaitForWindowExposed(window.get()));
  test_support::ModalAnswerer answerer;
  answerer.Enqueue(ModalAnswer::ByText(QStringLiteral("Exit without stopping the video server")));
  if (byClose) {
    window->close();
  } else {
    window->OnExit();
  }
  // Exactly one dialog: this choice already says that the server stays, so the warning that it
  // continues in the background is not shown.
  QCOMPARE(answerer.Seen().size(), 1u);
  QVERIFY(window->HasQuit());
  for (const auto& line : scripts_->CallLines()) QVERIFY(line != "serverctl.sh stop");
}

void RosterWindowTest::AForcedStartComesBeforeTheFirstStatusCheck() {
  scripts_->Plan("serverctl.sh", "status", 0);  // would adopt a running service
  scripts_->Plan("serverctl.sh", "start", 0);
  test_support::LogCapture log;
  trovix::CommandLineSettings commandLine;
  commandLine.forceStartBroadcast = true;
  const auto window = MakeWindow(commandLine);
  // The forced start is queued by the constructor and not run in it, so a spy attached afterwards
  // still records both changes, starting and started.
  QSignalSpy states(window.get(), &trovix::RosterWindow::ServerStateChanged);
  QTRY_COMPARE(states.count(), 2);
  QCOMPARE(states[0][0].toInt(), int(trovix::ServerState::kStarting));
  QCOMPARE(states[1][0].toInt(), int(trovix::ServerState::kStarted));
  // The whole list of calls is compared. With a status check in between, the window would have
  // adopted the running service and the start would have been skipped.
  QCOMPARE(scripts_->CallLines(),
           (std::vector<std::string>{"install_services.sh is-service korvane-server", "serverctl.sh start"}));
  QVERIFY(log.Contains("Force start broadcast!"));
}

// Walks one window through the reasons why local view cannot be opened, in the order they are
// given: switched off, no password, server not running. Then come the ways to open it: a browser,
// an address to copy, running as root and HTTPS.
void RosterWindowTest::OpenLocalViewNeedsLocalViewAndTheServer() {
  const auto window = MakeWindow();
  auto* open = window->findChild<trovix::ActionOpenLocalView*>();
  QVERIFY(open != nullptr);
  open->SetRunsAsRoot([] { return false; });  // whoever runs the test
  QVERIFY(!open->isEnabled());
  QCOMPARE(open->toolTip(), QStringLiteral("Local view is off: turn it on in Settings, on the Local view tab."));
  // The settings are edited in place, so the signal is emitted after each edit to make the action
  // look at them again.
  emit window->ServerStateChanged(trovix::ServerState::kStarted);
  QVERIFY(!open->isEnabled());  // running, but local view is off

  window->GetSettings().localView.useLocalView = true;
  window->GetSettings().localView.streamerPort = 9000;
  // Without a password the server keeps the local view off: nothing answers there.
  emit window->ServerStateChanged(trovix::ServerState::kStarted);
  QVERIFY(!open->isEnabled());
  QCOMPARE(open->toolTip(), QStringLiteral("Local view is off because no password is set: set one in Settings, on "
                                           "the Local view tab."));
  window->GetSettings().localView.passwordHash = "5eb65d433a752f20d1da4eb86c784c8a";  // an older file's MD5
  emit window->ServerStateChanged(trovix::ServerState::kStopped);
  QVERIFY(!open->isEnabled());
  QCOMPARE(open->toolTip(), QStringLiteral("The server is not running: start it to open the local view."));
  test_support::UrlCatcher catcher;
  QDesktopServices::setUrlHandler(QStringLiteral("http"), &catcher, "Open");
  open->trigger();  // greyed: opens nothing
  emit window->ServerStateChanged(trovix::ServerState::kStarted);
  QVERIFY(open->isEnabled());
  QCOMPARE(open->toolTip(), QStringLiteral("Open the local view in the web browser"));
  open->trigger();
  QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
  // Exactly one address was caught although trigger() was called twice, so the first call, on the
  // disabled action, opened nothing.
  QCOMPARE(catcher.opened, (QList<QUrl>{QUrl(QStringLiteral("http://127.0.0.1:9000/"))}));

  // Without a browser the address is given, to be copied.
  open->SetOpener([](const QUrl&) { return false; });
  test_support::ModalAnswerer answerer;
  answerer.Enqueue(ModalAnswer::ByText(QStringLiteral("Copy address")));
  // The same address is copied several times in this test. Clearing the clipboard first makes sure
  // that the text found later comes from this step.
  QGuiApplication::clipboard()->clear();
  open->trigger();
  QCOMPARE(answerer.Seen().size(), 1u);
  QVERIFY(answerer.Seen()[0].text.contains(QStringLiteral("No web browser could be started")));
  QCOMPARE(answerer.Seen()[0].informativeText, QStringLiteral("http://127.0.0.1:9000/"));
  QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("http://127.0.0.1:9000/"));

  // As root no browser is started, whatever the opener would say: the
  // address is given at once.
  int opened = 0;
  // Counts the calls and would report success, so a count of 0 below shows that the opener was not
  // even asked when running as root.
  open->SetOpener([&opened](const QUrl&) {
    ++opened;
    return true;
  });
  open->SetRunsAsRoot([] { return true; });
  answerer.Enqueue(ModalAnswer::ByText(QStringLiteral("Copy address")));
  QGuiApplication::clipboard()->clear();
  open->trigger();
  QCOMPARE(opened, 0);
  QCOMPARE(answerer.Seen().size(), 2u);
  QCOMPARE(answerer.Seen()[1].text, QStringLiteral("This program runs as root, and web browsers do not run as root. "
                                                   "Open this address in a web browser:"));
  QCOMPARE(answerer.Seen()[1].informativeText, QStringLiteral("http://127.0.0.1:9000/"));
  QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("http://127.0.0.1:9000/"));

  // With a certificate the server answers HTTPS only: that address is offered.
  window->GetSettings().localView.sslCertFile = "/etc/korvane/cert.pem";
  window->GetSettings().localView.sslKeyFile = "/etc/korvane/key.pem";
  open->SetRunsAsRoot([] { return false; });
  QDesktopServices::setUrlHandler(QStringLiteral("https"), &catcher, "Open");
  // Restores an opener that goes through QDesktopServices, so the handler registered for https
  // catches the address and no browser is started.
  open->SetOpener([](const QUrl& url) { return QDesktopServices::openUrl(url); });
  open->trigger();
  QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
  // The catcher still holds the http address from before, hence only the last one is compared.
  QCOMPARE(catcher.opened.last(), QUrl(QStringLiteral("https://127.0.0.1:9000/")));
  open->SetOpener([](const QUrl&) { return false; });
  answerer.Enqueue(ModalAnswer::ByText(QStringLiteral("Copy address")));
  open->trigger();
  QCOMPARE(answerer.Seen().size(), 3u);
  QCOMPARE(answerer.Seen()[2].informativeText, QStringLiteral("https://127.0.0.1:9000/"));

  // The menu shows the reason as of the settings now.
  window->GetSettings().localView.useLocalView = false;
  // Emitted by hand in place of opening the menu. No state signal follows the change above, so the
  // action can only have been updated by the menu's own signal.
  emit window->menuBar()->actions()[0]->menu()->aboutToShow();
  QVERIFY(!open->isEnabled());
  // Qt menus do not show tool tips by default. Without this property the reason why the entry is
  // greyed would stay invisible.
  QVERIFY(window->menuBar()->actions()[0]->menu()->toolTipsVisible());
}

// The account and site pages and the About box from the window's commands,
// in the configuration's language.
void RosterWindowTest::TheWebPagesCarryTheWindowsLanguageAndEmail() {
  // Only the setting is German here: no translation is placed in the program directory, so the
  // actions are still found by their English texts while the addresses carry lang=de.
  config_["gui"]["desktop"]["language"] = "de";
  config_["account"]["email"] = "owner@example.org";
  const auto window = MakeWindow();
  window->GetPortalLinks()->SetRunsAsRoot([] { return false; });  // whoever runs the test
  test_support::UrlCatcher catcher;
  QDesktopServices::setUrlHandler(QStringLiteral("https"), &catcher, "Open");
  FindAction(*window, QStringLiteral("&Account..."))->trigger();
  FindAction(*window, QStringLiteral("About &Korvane..."))->trigger();
  QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
  QStringList urls;
  // The fully encoded form shows the email as it is sent, with %40 for the at sign. The site page
  // gets the language but not the email.
  for (const QUrl& url : catcher.opened) urls << url.toString(QUrl::FullyEncoded);
  QCOMPARE(urls, (QStringList{QStringLiteral("https://my.korvane.invalid/login?lang=de&login=owner%40example.org"),
                              QStringLiteral("https://my.korvane.invalid/site?lang=de")}));
  test_support::ModalAnswerer answerer;
  answerer.Enqueue(ModalAnswer::Accept());
  FindAction(*window, QStringLiteral("&About..."))->trigger();
  QCOMPARE(answerer.Seen().size(), 1u);
  QCOMPARE(answerer.Seen()[0].title, QStringLiteral("About..."));
}

// The window's cloud address and wish to be told: a newer version opens the
// window's version dialog by itself, and the check command's icon says so.
void RosterWindowTest::TheUpdateNoticeFollowsTheWindowsSettings() {
  Json::Value version;
  version["version"] = "3.13.0";
  // Has to be answered before the window is made, because the window checks for updates by itself
  // after it starts.
  cloud_->On("GET", "public/version/server", test_support::FakeCloudServer::Success(version));
  config_["gui"]["desktop"]["notifyUpdates"] = true;
  const auto window = MakeWindow();
  // The dialog appears only after the cloud has answered. Until then findChild() returns null, so
  // each poll tests the pointer before asking for visibility.
  QTRY_VERIFY(window->findChild<trovix::VersionInfoDialog*>() != nullptr &&
              window->findChild<trovix::VersionInfoDialog*>()->isVisible());
  QAction* check = FindAction(*window, QStringLiteral("Check for &updates..."));
  QCOMPARE(IconImage(check->icon()), IconImage(QIcon(trovix::GetResourcePath(QStringLiteral("update-important.png")))));
  // Hides the dialog that opened by itself, so that being visible again afterwards can only be the
  // work of the check command.
  window->findChild<trovix::VersionInfoDialog*>()->hide();
  check->trigger();
  QVERIFY(window->findChild<trovix::VersionInfoDialog*>()->isVisible());
}

// The four numbers are x, y, width and height. A width of 0 makes the second geometry unusable,
// the third is bigger than the test's screen, and only the last one may be restored as it is.
void RosterWindowTest::TheWindowLiesOnTheScreen_data() {
  QTest::addColumn<QList<int>>("saved");  // empty: none saved
  QTest::addColumn<bool>("kept");
  QTest::newRow("none saved") << QList<int>() << false;
  QTest::newRow("an invalid one") << QList<int>({10, 20, 0, 700}) << false;
  QTest::newRow("one of a larger screen") << QList<int>({300, 400, 1600, 1200}) << false;
  QTest::newRow("one on this screen") << QList<int>({10, 20, 500, 400}) << true;
}

// Whatever was saved, the window (its status bar included) is on the screen;
// without a usable geometry it is at least 400 x 600 where the screen allows.
void RosterWindowTest::TheWindowLiesOnTheScreen() {
  QFETCH(QList<int>, saved);
  QFETCH(bool, kept);
  if (!saved.isEmpty()) {
    config_["gui"]["desktop"]["geometry"] = Json::Value(Json::arrayValue);
    for (int value : saved) config_["gui"]["desktop"]["geometry"].append(value);
  }
  const auto window = MakeWindow();
  window->show();
  QVERIFY(QTest::qWaitForWindowExposed(window.get()));
  const QRect area = window->screen()->availableGeometry();
  // Uses the frame geometry, which includes the title bar and borders, because a window whose
  // frame hangs over the edge does not lie on the screen.
  QVERIFY2(area.contains(window->frameGeometry()), qPrintable(QStringLiteral("%1,%2 %3x%4")
                                                                  .arg(window->frameGeometry().x())
                                                                  .arg(window->frameGeometry().y())
                                                                  .arg(window->frameGeometry().width())
                                                                  .arg(window->frameGeometry().height())));
  const QStatusBar* status = window->statusBar();
  QVERIFY(area.contains(QRect(status->mapToGlobal(QPoint()), status->size())));
  if (kept) {
    QCOMPARE(window->geometry(), QRect(saved[0], saved[1], saved[2], saved[3]));
  } else if (saved.size() == 4 && saved[2] > 0) {
    QVERIFY(window->frameGeometry().width() >= area.width() - 1);
  } else {
    // The smaller of the two values counts, so a screen 320 wide asks for 320 and one 1024 wide
    // for 400. The height is allowed to fall short by up to 8 pixels.
    QVERIFY(window->geometry().width() >= std::min(400, area.width()));
    QVERIFY(window->geometry().height() >= std::min(600, area.height()) - 8);
  }
}

// The Show/Hide command and the tray icon's message, with the window's
// settings.
void RosterWindowTest::ShowAndHide() {
  const auto window = MakeWindow();
  QAction* show = FindAction(*window, QStringLiteral("&Show"));
  show->trigger();
  QVERIFY(window->isVisible());
  QCOMPARE(show->text(), QStringLiteral("&Hide"));
  // Hiding is remembered in the settings, and each use of the command has to update it along with
  // its own text.
  QVERIFY(!window->GetSettings().isHidden);
  show->trigger();
  QVERIFY(!window->isVisible());
  QCOMPARE(show->text(), QStringLiteral("&Show"));
  QVERIFY(window->GetSettings().isHidden);
  // Emitted while the window is hidden: a click on the tray message must bring it back, just as
  // the command would.
  emit window->GetTrayController()->MessageClicked();
  QVERIFY(window->isVisible());
}

void RosterWindowTest::ALanguageChangeTranslatesActionsMenusAndStatusBar() {
  const auto window = MakeWindow();
  QTranslator translator;
  // Loads the translation straight from its build path, not by way of the settings, so only the
  // window's reaction to a new translator is tested.
  QVERIFY(translator.load(QStringLiteral(TROVIX_TEST_GERMAN_QM)));
  QCoreApplication::installTranslator(&translator);  // the change reaches the window as a posted event
  QTRY_COMPARE(window->menuBar()->actions()[0]->text(), QStringLiteral("&Allgemein"));
  QCOMPARE(window->menuBar()->actions()[1]->text(), QStringLiteral("&Hilfe"));
  QVERIFY(FindAction(*window, QStringLiteral("&Einstellungen...")) != nullptr);
  QCOMPARE(FindAction(*window, QStringLiteral("&Account..."))->toolTip(), QStringLiteral("Zu Ihrem Korvane-Konto"));
  QCOMPARE(window->findChild<trovix::ActionStartStop*>()->text(), QStringLiteral("&Starten"));
  // The status text is put together by code and is not the fixed text of a widget. It therefore
  // has to be built again on a language change, the note on the missing link included.
  QCOMPARE(window->GetTrayController()->StatusText(),
           QStringLiteral("Angehalten <span align=\"center\" style=\"color:#FF0000\"><i>(nicht mit Korvane "
                          "verbunden)</i></span>"));
  // Removing the translator is a language change as well. The return of the English menu shows
  // that texts are made anew from their source each time, and the local translator is no longer
  // installed when it goes out of scope.
  QCoreApplication::removeTranslator(&translator);
  QTRY_COMPARE(window->menuBar()->actions()[0]->text(), QStringLiteral("&General"));
}

// As the test class is defined in this source file, its meta-object code is included right after
// this line.
TROVIX_QTEST_MAIN(RosterWindowTest)
#include "roster_window_test.moc"
