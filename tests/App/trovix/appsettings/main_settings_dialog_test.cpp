// The application settings dialog over fake service scripts, a scripted media
// core and a disk whose figures the test sets: tabs, the values it shows and
// collects, an unedited round trip, its notices, the password and port
// resets, OK with the service scripts, the archive manager, the GPU test
// that keeps the dialog open and runs without a preview.
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QToolButton>
#include <QtTest>

#include <json/reader.h>
#include <unistd.h>

#include <filesystem>

#include "analytics/AnalyticsModules.h"
#include "appsettings/widgets/MainSettingsDialog.h"
#include "config/ApplicationSettingsJson.h"
#include "config/ServiceScripts.h"
#include "env_guard.h"
#include "fake_disk.h"
#include "fake_service_scripts.h"
#include "modal_answerer.h"
#include "platform/vscore/localview/local_view_password.h"
#include "platform/vscore/media/main_app.h"
#include "preview_core_watch.h"
#include "qtest_main.h"
#include "test_paths.h"

using test_support::FakeServiceScripts;
using test_support::ModalAnswer;
using trovix::MainSettingsDialog;

namespace {

// A disk of 100 GB with 50 GB free.
trovix::DiskSpaceQuery Disk() { return test_support::FakeDisk::Fixed(100, 50); }

// The fake scripts are trusted, and changes go through the fake pkexec.
trovix::ServiceScriptPolicy Scripts() {
  trovix::ServiceScriptPolicy policy;
  // Owner and effective user are given different ids on purpose. With uid 1000 the policy says
  // owner 1000, effective user 1001; run as root it says 0 and 1, so the effective user is not
  // root even then. OkAppliesTheServicesAndAsksAboutTheArchive depends on it: it looks for a call
  // line that starts with pkexec.
  policy.trustedOwner = ::getuid();
  policy.effectiveUser = ::getuid() + 1;
  return policy;
}

// Takes a complete JSON document. The return value of parse is not looked at, so if a test reads
// odd values, check its literal first.
Json::Value Parse(const std::string& text) {
  Json::Value value;
  Json::Reader().parse(text, value);
  return value;
}

// Finds a widget by type and object name at any depth below the given one. The names used in the
// tests are therefore a contract with the dialog's form: after a rename there, the lookup gives
// null. Callers mostly use the result without a check, so the warning is the last hint before the
// crash.
template <class T>
T* Child(QWidget& dialog, const char* name) {
  T* child = dialog.findChild<T*>(QString::fromLatin1(name));
  if (child == nullptr) qWarning("no child %s", name);
  return child;
}

// Picks the button by its standard role and not by its label, so the tests do not depend on how
// the platform or a translation words OK and Cancel.
QPushButton* Button(QWidget& dialog, QDialogButtonBox::StandardButton which) {
  return Child<QDialogButtonBox>(dialog, "buttonBox")->button(which);
}

// Collects the labels from left to right, so a comparison with a list checks the order and the
// number of the tabs as well as their texts.
QStringList TabTexts(QWidget& dialog) {
  auto* tabs = Child<QTabWidget>(dialog, "tabWidget");
  QStringList texts;
  for (int i = 0; i < tabs->count(); ++i) texts << tabs->tabText(i);
  return texts;
}

utils::EntityId Id(int n) { return utils::EntityId::FromInt(n); }

}  // namespace

// Qt Test calls init before and cleanup after each test function, and for data-driven tests around
// each row, so no row sees the home folder or script calls of another. A slot whose name ends in
// _data fills the table for the test of the same name.
class MainSettingsDialogTest : public QObject {
  Q_OBJECT

 private slots:
  void init();
  void cleanup();
  void TabsByModules();
  void BuildingRunsNoScriptAndNoCore();
  void AnUnchangedRoundTripKeepsTheSettings();
  void ValuesShownAndCollected_data();
  void ValuesShownAndCollected();
  void WithoutADefaultArchive();
  void AccountLabelsAndTheSignUpLink();
  void SignUpLinkLanguage_data();
  void SignUpLinkLanguage();
  void NoticesAndLinks();
  void PasswordAndPortResets();
  void TheStreamerPortTakesOnly1To65535_data();
  void TheStreamerPortTakesOnly1To65535();
  void ALocalViewWithoutAPasswordIsSaidToStayOff_data();
  void ALocalViewWithoutAPasswordIsSaidToStayOff();
  void TheNetworkWithoutHttpsIsWarnedOf_data();
  void TheNetworkWithoutHttpsIsWarnedOf();
  void OkAppliesTheServicesAndAsksAboutTheArchive();
  void TheDefaultArchivesFolderIsNoOtherArchives();
  void AFailedRemoteAssistanceChangeIsReported();
  void TheArchiveManagerMovesTheDefaultsWebcamValues();
  void AGpuTestKeepsTheDialogOpenUntilItEnds();
  void TheGpuTestRunsWithoutAPreview();
  void WithoutAUsableGpuTheTestSaysSo();

 private:
  // Only builds the path below the temporary home. The folder exists only if init or the test has
  // created it: init makes ".KorvaneServer/archive" and "other", and a test that needs a third one
  // makes it itself.
  QString Folder(const char* name) const { return QString::fromStdString(home_->File(name)); }
  // Settings read from a configuration document, as the program has them.
  trovix::ApplicationSettings FromJson(const std::string& text) const;
  // A second local archive, id 5, in the folder "other".
  void AddOtherArchive(trovix::ApplicationSettings& settings, const QString& name) const {
    trovix::ApplicationSettings::Archive other;
    other.id = Id(5);
    other.name = name;
    other.path = Folder("other");
    other.sizeLimit = 3;
    other.isLocal = true;
    // The key in the map and the id inside the archive must be the same. The id also goes to the
    // generator, so that the generator and the map agree on which ids are taken.
    settings.archives[Id(5)] = other;
    settings.archiveIdGenerator.AddId(Id(5));
  }

  // The order of these members matters: they are destroyed from the last to the first, which is
  // also the order cleanup uses. What homeGuard_ has set for HOME thus goes before the folder it
  // points to.
  std::unique_ptr<test_support::TempDir> home_;
  std::unique_ptr<test_support::EnvGuard> homeGuard_;
  std::unique_ptr<FakeServiceScripts> scripts_;
  // Null unless a test makes a core itself. Tests that let the dialog create its own core use a
  // PreviewCoreWatch instead.
  std::shared_ptr<CMainApp> core_;
};

// Everything a dialog may look up must be in place before a test builds one: HOME points to an
// empty temporary folder, the two archive folders exist, the service scripts are fakes and the
// analytics modules are off. A test that wants something else changes it after this and before it
// builds its dialog.
void MainSettingsDialogTest::init() {
  home_ = std::make_unique<test_support::TempDir>();
  homeGuard_ = std::make_unique<test_support::EnvGuard>("HOME", home_->Path());
  std::filesystem::create_directories(home_->File(".KorvaneServer/archive"));
  std::filesystem::create_directories(home_->File("other"));
  scripts_ = std::make_unique<FakeServiceScripts>();
  trovix::SetAnalyticsModulesForTesting(false);
}

// Runs after a failed test too. A failing QCOMPARE or QVERIFY returns from the test function at
// once, so whatever a test switches on globally has to be undone here and not at its own end.
void MainSettingsDialogTest::cleanup() {
  // The registration is taken back before core_ lets go of the core, so that the next test does
  // not find a core left from this one.
  VideoServer::SetMainApp(nullptr);
  core_.reset();
  // TabsByModules and BuildingRunsNoScriptAndNoCore end with the modules switched on.
  trovix::SetAnalyticsModulesForTesting(false);
  scripts_.reset();
  homeGuard_.reset();
  home_.reset();
}

// The document is read over default-constructed settings, so keys that are missing keep what the
// reader gives them. An empty object is not the same as a bare ApplicationSettings: with "{}" the
// dialog shows its archive box checked, as NoticesAndLinks verifies, while bare settings hold no
// default archive, as in WithoutADefaultArchive.
trovix::ApplicationSettings MainSettingsDialogTest::FromJson(const std::string& text) const {
  trovix::ApplicationSettings settings;
  trovix::ApplicationSettingsFromJson(Parse(text), settings);
  return settings;
}

void MainSettingsDialogTest::TabsByModules() {
  {
    // The module switch has to be set before a dialog is built to count for it. The first dialog
    // lives in its own block, so it is gone when the switch changes and the second one is built
    // with five tabs instead of three.
    MainSettingsDialog dialog(nullptr, Disk(), Scripts());
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Settings"));
    QCOMPARE(TabTexts(dialog),
             (QStringList{QStringLiteral("General"), QStringLiteral("Local view"), QStringLiteral("Advanced")}));
    QVERIFY(!(dialog.windowFlags() & Qt::WindowContextHelpButtonHint));
    // The dialog is not shown here, so isVisible would be false for each of its children. isHidden
    // is true only for a widget that was itself hidden, which is what the tests on unshown dialogs
    // ask about.
    QVERIFY(Child<QCheckBox>(dialog, "hiddenModeCheck")->isHidden());
    QCOMPARE(Child<QCheckBox>(dialog, "startWithWindowsCheck")->text(),
             QStringLiteral("Start Korvane Server at system startup"));
  }
  trovix::SetAnalyticsModulesForTesting(true);
  MainSettingsDialog dialog(nullptr, Disk(), Scripts());
  QCOMPARE(TabTexts(dialog),
           (QStringList{QStringLiteral("General"), QStringLiteral("Local view"), QStringLiteral("Advanced"),
                        QStringLiteral("Local events"), QStringLiteral("Analytics")}));
  QVERIFY(Child<QWidget>(dialog, "localEventsTab") != nullptr);
  QVERIFY(Child<QWidget>(dialog, "analyticsExpTab") != nullptr);
}

// Opening the dialog must cost nothing: no script process and no call to the media core before
// settings are loaded. The test builds it once without and once with the analytics modules, and
// reads from it in both cases.
void MainSettingsDialogTest::BuildingRunsNoScriptAndNoCore() {
  core_ = std::make_shared<CMainApp>(CMainApp::Params());
  {
    MainSettingsDialog dialog(nullptr, Disk(), Scripts());
    QVERIFY(dialog.GetAnalyticsSettings().isNull());  // no module, no defaults
    trovix::ApplicationSettings::Account account;
    QVERIFY(!dialog.GetAccount(account));  // nothing loaded yet
  }
  trovix::SetAnalyticsModulesForTesting(true);
  MainSettingsDialog dialog(nullptr, Disk(), Scripts());
  // The result does not matter here. The call is made so that the empty call lists below also
  // cover collecting analytics settings while the modules are present.
  dialog.GetAnalyticsSettings();
  QVERIFY(scripts_->Calls().empty());
  QVERIFY(core_->Calls().empty());
}

void MainSettingsDialogTest::AnUnchangedRoundTripKeepsTheSettings() {
  // For "check", exit code 3 stands for not enabled and 0 for enabled. The stored setting says
  // true and the script says 3, so the dialog collects false: the state of the service wins over
  // the file.
  scripts_->Plan("install_services.sh", "check", 3);  // the server does not start with the system
  // Most sections hold values unlike the defaults, so that a field the dialog forgets to show or
  // collect turns up as a difference. The keys "unknown" and "future" stand for entries the dialog
  // has no widget for and must hand back untouched. The raw string is closed and reopened twice to
  // put in the folders of this run.
  const std::string config = R"({
    "gui": {"desktop": {"language": "ja", "notifyUpdates": false, "useSecureConnection": false,
                        "isHiddenMode": true, "startWithWindows": true}},
    "account": {"uin": 42, "password": "srv", "email": "a@b.c", "serverName": "Shed", "uid": "{u}"},
    "archive": {"id": 0, "path": ")" +
                             Folder(".KorvaneServer/archive").toStdString() + R"(", "name": "Main",
                "sizeLimit": 7168, "useEventLog": true, "maxEventLogSize": 77,
                "webcamBitRate": 3072, "webcamFrameRate": 15, "webcamVideoFormat": 0, "webcamResolution": 1},
    "archives": [{"id": 3, "path": ")" +
                             Folder("other").toStdString() + R"(", "name": "Other", "sizeLimit": 2048}],
    "localView": {"useLocalView": true, "isNetworkEnabled": false, "streamerPort": 8091,
                  "passwordHash": "5eb65d433a752f20d1da4eb86c784c8a"},
    "network": {"httpProxyUrl": "http://user:pw@proxy.test:3129"},
    "hwaccel": {"useHwAccel": false, "capabilities": {"27": {"vaapi": 8}}},
    "analytics": {"faces": {"enabled": true}, "unknown": [1, 2]},
    "localEvents": {"keepDays": 3, "future": "x"}
  })";
  const trovix::ApplicationSettings in = FromJson(config);
  // The watch and its script must be there before the dialog loads the settings. Without support
  // for GPU transcoding the stored "hwaccel" block would not be collected again, as
  // WithoutAUsableGpuTheTestSaysSo shows, and the round trip would fail.
  test_support::PreviewCoreWatch cores;  // a media core that supports GPU transcoding
  CMainApp::HwAccelScript gpu;
  gpu.supported = true;
  cores.ScriptHwAccel(gpu);
  MainSettingsDialog dialog(nullptr, Disk(), Scripts());
  dialog.SetSettings(in);
  // The settings are collected into a fresh object, so nothing can match merely because the caller
  // had passed it in.
  trovix::ApplicationSettings out;
  dialog.GetSettings(out);
  // Both sides are written out as JSON and compared as text. That covers each field the writer
  // knows in one comparison, and a failure prints the two documents.
  Json::Value before;
  Json::Value after;
  trovix::ApplicationSettingsToJson(in, before);
  trovix::ApplicationSettingsToJson(out, after);
  // What differs: only the start with the system, which shows the service's state.
  QCOMPARE(after["gui"]["desktop"]["startWithWindows"], Json::Value(false));
  // The one expected difference is put back in the copy, so the rest can be compared as a whole
  // and any second difference fails.
  after["gui"]["desktop"]["startWithWindows"] = true;
  QCOMPARE(after.toStyledString(), before.toStyledString());
  QCOMPARE(out.analytics, in.analytics);
  QCOMPARE(out.localEvents, in.localEvents);
  QCOMPARE(out.hwaccel, in.hwaccel);
}

// Each row says which setting is loaded, the stored value as text, the text the widget must show
// and the value collected without an edit. The last two differ from the first where the dialog has
// no matching entry and falls back to a fixed one. A new kind of member needs a branch in both
// halves of the test below.
void MainSettingsDialogTest::ValuesShownAndCollected_data() {
  QTest::addColumn<QString>("member");
  QTest::addColumn<QString>("stored");
  QTest::addColumn<QString>("shown");
  QTest::addColumn<QString>("collected");
  // Language codes are matched by letter case: "PT-BR" is treated like the unknown "xx" and
  // becomes English, while "pt-br" in the next row is found.
  QTest::newRow("language in capitals") << "language"
                                        << "PT-BR"
                                        << "English"
                                        << "en";
  QTest::newRow("language") << "language"
                            << "pt-br"
                            << "Português (Brasil)"
                            << "pt-br";
  QTest::newRow("unknown language") << "language"
                                    << "xx"
                                    << "English"
                                    << "en";
  // An entry's value is its text times 1024, so "4" gives 4096 and "0.5" gives 512. A rate without
  // an entry goes to the fixed entry "4" and not to a near one: 1500 lies closer to 1024 and to
  // 3072, and other tests show that both of these are kept.
  QTest::newRow("bit rate between entries") << "bitRate"
                                            << "1500"
                                            << "4"
                                            << "4096";
  QTest::newRow("half a megabit") << "bitRate"
                                  << "512"
                                  << "0.5"
                                  << "512";
  // The same fallback for frame rates: 12 becomes 30, although 10 and 15 are nearer and are kept
  // when stored.
  QTest::newRow("frame rate between entries") << "frameRate"
                                              << "12"
                                              << "30"
                                              << "30";
  QTest::newRow("frame rate") << "frameRate"
                              << "5"
                              << "5"
                              << "5";
  // Here the entry's number differs from its text: 1 is H.264 and 0 is MPEG-4. An unknown number
  // ends at 1, whereas an unknown resolution ends at 0, so the fallback is not simply the first
  // number in both cases.
  QTest::newRow("video format 7") << "videoFormat"
                                  << "7"
                                  << "H.264"
                                  << "1";
  QTest::newRow("video format 0") << "videoFormat"
                                  << "0"
                                  << "MPEG-4"
                                  << "0";
  QTest::newRow("unknown resolution") << "resolution"
                                      << "5"
                                      << "High"
                                      << "0";
  QTest::newRow("low resolution") << "resolution"
                                  << "2"
                                  << "Low"
                                  << "2";
  // The button treats this digest as no password at all, but the dialog gives it back as it was.
  // Showing and storing are separate, and only the reset button changes the stored hash.
  QTest::newRow("password of the empty text") << "password"
                                              << "d41d8cd98f00b204e9800998ecf8427e"
                                              << "Set password..."
                                              << "d41d8cd98f00b204e9800998ecf8427e";
  QTest::newRow("a password") << "password"
                              << "5eb65d433a752f20d1da4eb86c784c8a"
                              << "Change password..."
                              << "5eb65d433a752f20d1da4eb86c784c8a";
  QTest::newRow("no password") << "password"
                               << ""
                               << "Set password..."
                               << "";
}

void MainSettingsDialogTest::ValuesShownAndCollected() {
  QFETCH(QString, member);
  QFETCH(QString, stored);
  QFETCH(QString, shown);
  QFETCH(QString, collected);
  trovix::ApplicationSettings settings = FromJson("{}");
  // A reference into the map, so the branches below change the archive inside the settings. It
  // must be filled in before SetSettings is called, since the dialog is given the whole object
  // there.
  trovix::ApplicationSettings::Archive& archive = settings.archives[trovix::DefaultArchiveId(settings)];
  // Stays null for the password rows, which have a button and no combo box. The check after
  // SetSettings uses this to decide which widget to read.
  QComboBox* combo = nullptr;
  MainSettingsDialog dialog(nullptr, Disk(), Scripts());
  if (member == QLatin1String("language")) {
    settings.language = stored;
    combo = Child<QComboBox>(dialog, "languageCB");
  } else if (member == QLatin1String("bitRate")) {
    archive.webcamBitRate = stored.toUInt();
    combo = Child<QComboBox>(dialog, "webcamBitRateCB");
  } else if (member == QLatin1String("frameRate")) {
    archive.webcamFrameRate = stored.toUInt();
    combo = Child<QComboBox>(dialog, "webcamFrameRateCB");
  } else if (member == QLatin1String("videoFormat")) {
    archive.webcamVideoFormat = stored.toInt();
    combo = Child<QComboBox>(dialog, "webcamVideoFormatCB");
  } else if (member == QLatin1String("resolution")) {
    archive.webcamResolution = stored.toInt();
    combo = Child<QComboBox>(dialog, "webcamResolutionCB");
  } else {
    settings.localView.passwordHash = stored.toStdString();
  }
  dialog.SetSettings(settings);
  if (combo != nullptr) {
    QCOMPARE(combo->currentText(), shown);
  } else {
    QCOMPARE(Child<QPushButton>(dialog, "localViewResetPasswordBtn")->text(), shown);
  }
  trovix::ApplicationSettings out;
  dialog.GetSettings(out);
  // The default archive is looked up anew in the collected settings, with at, so a missing entry
  // throws instead of quietly adding an empty archive.
  const trovix::ApplicationSettings::Archive& result = out.archives.at(trovix::DefaultArchiveId(out));
  QString value;
  if (member == QLatin1String("language")) value = out.language;
  if (member == QLatin1String("bitRate")) value = QString::number(result.webcamBitRate);
  if (member == QLatin1String("frameRate")) value = QString::number(result.webcamFrameRate);
  if (member == QLatin1String("videoFormat")) value = QString::number(result.webcamVideoFormat);
  if (member == QLatin1String("resolution")) value = QString::number(result.webcamResolution);
  if (member == QLatin1String("password")) value = QString::fromStdString(out.localView.passwordHash);
  QCOMPARE(value, collected);
}

void MainSettingsDialogTest::WithoutADefaultArchive() {
  // Bare settings on purpose: FromJson would bring in a default archive, and this test is about a
  // map that holds only archive 4.
  trovix::ApplicationSettings settings;
  trovix::ApplicationSettings::Archive other;
  other.id = Id(4);
  other.path = Folder("other");
  other.isLocal = true;
  settings.archives[Id(4)] = other;
  settings.archiveIdGenerator.AddId(Id(4));
  MainSettingsDialog dialog(nullptr, Disk(), Scripts());
  dialog.SetSettings(settings);
  QVERIFY(!Child<QGroupBox>(dialog, "archiveBox")->isChecked());
  QVERIFY(Child<QLineEdit>(dialog, "arcPathEdit")->text().isEmpty());
  // With no archive to show, the size field stands at 1, and that is what the new archive gets as
  // its limit below.
  QCOMPARE(Child<QSpinBox>(dialog, "arcSizeSpin")->value(), 1);
  // Typing a folder while the box stays unchecked is enough to have the default archive created on
  // collecting. One archive goes in and two come out: the new one has the typed path, a limit of 1
  // and useArchive false, and archive 4 keeps its folder.
  Child<QLineEdit>(dialog, "arcPathEdit")->setText(Folder(".KorvaneServer/archive"));
  trovix::ApplicationSettings out;
  dialog.GetSettings(out);
  QCOMPARE(out.archives.size(), 2u);
  const trovix::ApplicationSettings::Archive& zero = out.archives.at(trovix::kDefaultArchiveId);
  QCOMPARE(zero.id, trovix::kDefaultArchiveId);
  QCOMPARE(zero.path, Folder(".KorvaneServer/archive"));
  QCOMPARE(zero.sizeLimit, 1u);
  QVERIFY(!zero.useArchive);
  QVERIFY(zero.isLocal);
  QCOMPARE(out.archives.at(Id(4)).path, Folder("other"));
}

void MainSettingsDialogTest::AccountLabelsAndTheSignUpLink() {
  trovix::ApplicationSettings settings = FromJson("{}");
  settings.language = QStringLiteral("de");
  MainSettingsDialog dialog(nullptr, Disk(), Scripts());
  dialog.SetSettings(settings);
  QCOMPARE(Child<QLabel>(dialog, "personalizationLabel")->text(),
           QStringLiteral("<p align=\"center\" style=\"color:#FF0000\">This server is not linked to any account.</p>"));
  QCOMPARE(Child<QPushButton>(dialog, "attachButton")->text(), QStringLiteral("Link server to my account..."));
  const QString link = Child<QLabel>(dialog, "regLinkLabel")->text();
  // The language of the link comes from the loaded settings, "de" here, and not from the locale of
  // the machine that runs the test.
  QVERIFY2(link.contains(QLatin1String("href=\"https://my.korvane.invalid/sign_up?lang=de\"")), qPrintable(link));
  QVERIFY(link.contains(QLatin1String("color:#0000ff")) && link.contains(QLatin1String("underline")) &&
          link.contains(QLatin1String(">Create one.<")));
  QCOMPARE(Child<QLabel>(dialog, "haveAccountLabel")->text(), QStringLiteral("Don't have a Korvane account?"));
  trovix::ApplicationSettings::Account account;
  // True means that settings have been loaded, not that an account is linked: there is none at
  // this point. Before the first SetSettings the same call returns false, as
  // BuildingRunsNoScriptAndNoCore checks.
  QVERIFY(dialog.GetAccount(account));

  settings.account.uin = 12;
  // The address and the server name contain characters that mean something in HTML. The label is
  // rich text, so they must arrive escaped; otherwise part of the name would be read as a tag and
  // vanish from the display.
  settings.account.email = QStringLiteral("o<w>n&r@example.org");
  settings.account.serverName = QStringLiteral("<Shed>");
  // Settings are loaded into the same dialog a second time, so the red notice and the button text
  // from the first load must be replaced.
  dialog.SetSettings(settings);
  QCOMPARE(
      Child<QLabel>(dialog, "personalizationLabel")->text(),
      QStringLiteral("<p align=\"center\">This server is linked to <b>o&lt;w&gt;n&amp;r@example.org</b><br/>under the "
                     "name <b>&lt;Shed&gt;</b>.</p>"));
  QCOMPARE(Child<QPushButton>(dialog, "attachButton")->text(), QStringLiteral("Link server to another account..."));
  QVERIFY(dialog.GetAccount(account));
  QCOMPARE(account.email, settings.account.email);
}

// A language the settings do not name (a C locale's "C") links to the
// English page.
void MainSettingsDialogTest::SignUpLinkLanguage_data() {
  QTest::addColumn<QString>("language");
  QTest::addColumn<QString>("href");
  QTest::newRow("a language") << "ja"
                              << "https://my.korvane.invalid/sign_up?lang=ja";
  QTest::newRow("C locale") << "C"
                            << "https://my.korvane.invalid/sign_up?lang=en";
  QTest::newRow("none") << ""
                        << "https://my.korvane.invalid/sign_up?lang=en";
}

void MainSettingsDialogTest::SignUpLinkLanguage() {
  QFETCH(QString, language);
  QFETCH(QString, href);
  trovix::ApplicationSettings settings = FromJson("{}");
  settings.language = language;
  MainSettingsDialog dialog(nullptr, Disk(), Scripts());
  dialog.SetSettings(settings);
  const QString link = Child<QLabel>(dialog, "regLinkLabel")->text();
  // The closing quote belongs to the comparison. Without it, a link that ends in a longer code
  // than "en" would also pass.
  QVERIFY2(link.contains(QStringLiteral("href=\"%1\"").arg(href)), qPrintable(link));
}

void MainSettingsDialogTest::NoticesAndLinks() {
  const trovix::ApplicationSettings settings = FromJson("{}");
  MainSettingsDialog dialog(nullptr, Disk(), Scripts());
  dialog.SetSettings(settings);
  test_support::ModalAnswerer answerer;
  auto* resolution = Child<QComboBox>(dialog, "webcamResolutionCB");
  // One answer is enough for the three signals that follow: the loaded entry asks nothing, entry 2
  // brings the message, and entry 1 comes after the dialog has already said it. The signals are
  // emitted directly because activated stands for a choice by the user, which setCurrentIndex does
  // not report.
  answerer.Enqueue(ModalAnswer::ByRole(QMessageBox::AcceptRole));
  emit resolution->activated(0);  // the loaded entry again: nothing
  QVERIFY(answerer.Seen().empty());
  emit resolution->activated(2);
  emit resolution->activated(1);  // once per dialog
  QCOMPARE(answerer.Seen().size(), 1u);
  QCOMPARE(answerer.Seen()[0].title, QStringLiteral("Restart required"));
  QCOMPARE(answerer.Seen()[0].text, QStringLiteral("The change will take effect after you restart Korvane Server."));

  answerer.Enqueue(ModalAnswer::ByRole(QMessageBox::AcceptRole));
  // The two clicks together bring one more message, so the count goes from 1 to 2.
  emit Child<QGroupBox>(dialog, "localViewNetworkGB")->clicked(true);
  emit Child<QGroupBox>(dialog, "localViewNetworkGB")->clicked(false);
  QCOMPARE(answerer.Seen().size(), 2u);
  QCOMPARE(answerer.Seen()[1].text,
           QStringLiteral("Note: Only change these settings if you know exactly what you are doing."));
  QCOMPARE(answerer.Seen()[1].title, QStringLiteral("Korvane Server"));

  // Switching the archive off switches every local archive off and says why
  // the event log cannot be set.
  auto* archiveBox = Child<QGroupBox>(dialog, "archiveBox");
  QVERIFY(archiveBox->isChecked());
  archiveBox->setChecked(false);
  QVERIFY(!Child<QGroupBox>(dialog, "analyticsMdLogCB")->isEnabled());
  QVERIFY(!Child<QLabel>(dialog, "analyticsWarnLabel")->isHidden());
  trovix::ApplicationSettings out;
  dialog.GetSettings(out);
  // Checked for the whole map, since the box on the General tab governs the local archives
  // together and not just the default one.
  for (const auto& entry : out.archives) QVERIFY(!entry.second.useArchive);
  auto* tabs = Child<QTabWidget>(dialog, "tabWidget");
  // Starts away from the first tab, so that landing on index 0 can only come from the link.
  tabs->setCurrentIndex(2);
  emit Child<QLabel>(dialog, "analyticsWarnLabel")->linkActivated(QStringLiteral("tab.General"));
  QCOMPARE(tabs->currentIndex(), 0);
  dialog.GoToPage(QStringLiteral("tab.Advanced"));
  QCOMPARE(tabs->currentWidget()->objectName(), QStringLiteral("advancedTab"));
  // Neither of these two names may move the dialog. The Advanced tab was opened just before, and
  // it must still be the current one after both calls.
  dialog.GoToPage(QStringLiteral("tab.Analytics"));  // the legacy page is never shown
  dialog.GoToPage(QStringLiteral("tab.localview"));  // letter case counts
  QCOMPARE(tabs->currentWidget()->objectName(), QStringLiteral("advancedTab"));
}

void MainSettingsDialogTest::PasswordAndPortResets() {
  trovix::ApplicationSettings settings = FromJson("{}");
  settings.localView.passwordHash = "5eb65d433a752f20d1da4eb86c784c8a";
  settings.localView.streamerPort = 9000;
  // An unchecked group box disables what is inside it, and click on a disabled button does
  // nothing. Without these two lines the test would wait for dialogs that never open.
  settings.localView.useLocalView = true;  // the buttons are in these groups
  settings.localView.isNetworkEnabled = true;
  MainSettingsDialog dialog(nullptr, Disk(), Scripts());
  dialog.SetSettings(settings);
  test_support::ModalAnswerer answerer;
  // Cancelling the input must leave the stored hash as it was.
  answerer.Enqueue(ModalAnswer::Reject());
  Child<QPushButton>(dialog, "localViewResetPasswordBtn")->click();
  QCOMPARE(answerer.Seen().size(), 1u);
  trovix::ApplicationSettings out;
  dialog.GetSettings(out);
  QCOMPARE(out.localView.passwordHash, std::string("5eb65d433a752f20d1da4eb86c784c8a"));
  QCOMPARE(answerer.Seen()[0].title, QStringLiteral("Korvane Server"));

  QString label;
  bool echoesPassword = false;
  // The callback runs while click is still inside the modal input dialog. It only notes what it
  // sees, and the comparisons follow after click has returned: a failing QCOMPARE in the callback
  // would leave just the callback, with the input dialog still open.
  answerer.Enqueue(ModalAnswer::Call([&](QDialog* input) {
    auto* box = qobject_cast<QInputDialog*>(input);
    label = box->labelText();
    echoesPassword = box->textEchoMode() == QLineEdit::Password;
    box->accept();  // the empty text
  }));
  Child<QPushButton>(dialog, "localViewResetPasswordBtn")->click();
  QCOMPARE(label, QStringLiteral("New password"));
  QVERIFY(echoesPassword);
  // Accepting the empty text takes the password away: the button goes back to its wording for no
  // password, although a hash was loaded.
  QCOMPARE(Child<QPushButton>(dialog, "localViewResetPasswordBtn")->text(), QStringLiteral("Set password..."));
  answerer.Enqueue(ModalAnswer::Call([](QDialog* input) {
    qobject_cast<QInputDialog*>(input)->setTextValue(QStringLiteral("secret"));
    input->accept();
  }));
  Child<QPushButton>(dialog, "localViewResetPasswordBtn")->click();
  QCOMPARE(Child<QPushButton>(dialog, "localViewResetPasswordBtn")->text(), QStringLiteral("Change password..."));
  dialog.GetSettings(out);
  // The password is checked through VerifyPassword and not against a fixed digest, so the test
  // does not depend on how new passwords are hashed.
  QVERIFY(local_view::VerifyPassword("secret", out.localView.passwordHash));

  QCOMPARE(Child<QLineEdit>(dialog, "localViewStreamerPortEdit")->text(), QStringLiteral("9000"));
  // The reset button puts in the default port, 8080, and does not return to the loaded 9000.
  Child<QToolButton>(dialog, "resetLocalViewStreamerPortBtn")->click();
  QCOMPARE(Child<QLineEdit>(dialog, "localViewStreamerPortEdit")->text(), QStringLiteral("8080"));
  // An empty proxy port is collected as 0, while the streamer port above goes through as a normal
  // number.
  Child<QLineEdit>(dialog, "httpProxyPort")->setText(QString());
  dialog.GetSettings(out);
  QCOMPARE(out.localView.streamerPort, 8080u);
  QCOMPARE(out.httpProxy.port, 0u);  // no number
}

void MainSettingsDialogTest::TheStreamerPortTakesOnly1To65535_data() {
  QTest::addColumn<bool>("editable");  // the local view on: the port is its own, whoever may watch
  QTest::addColumn<bool>("network");
  QTest::addColumn<QString>("text");  // typed; put in as a file gives it where the field cannot be edited
  QTest::addColumn<bool>("accepted");
  QTest::addColumn<uint>("saved");
  // In the rows that are refused the last column is not read, since the test returns before it
  // collects anything. The 0 is only a filler.
  QTest::newRow("70000") << true << true << QStringLiteral("70000") << false << 0u;
  QTest::newRow("0") << true << false << QStringLiteral("0") << false << 0u;
  QTest::newRow("empty") << true << false << QString() << false << 0u;
  QTest::newRow("1") << true << true << QStringLiteral("1") << true << 1u;
  QTest::newRow("65535") << true << false << QStringLiteral("65535") << true << 65535u;
  QTest::newRow("9000, this machine only") << true << false << QStringLiteral("9000") << true << 9000u;
  // Switched off, the field cannot be edited: what was loaded is kept (the
  // server says what it does with it).
  QTest::newRow("70000, not editable") << false << true << QStringLiteral("70000") << true << 8091u;
}

// A port beyond 1-65535 is refused at OK with a message, on the Local view
// tab (the field's validator lets 70000 be typed: it has a port's digits).
// The port goes with the local view: changing it opens nothing to the network.
void MainSettingsDialogTest::TheStreamerPortTakesOnly1To65535() {
  QFETCH(bool, editable);
  QFETCH(bool, network);
  QFETCH(QString, text);
  QFETCH(bool, accepted);
  QFETCH(uint, saved);
  scripts_->Plan("install_services.sh", "check", 0);
  trovix::ApplicationSettings settings = FromJson("{}");
  settings.localView.useLocalView = editable;
  settings.localView.isNetworkEnabled = network;
  settings.localView.streamerPort = 8091;
  MainSettingsDialog dialog(nullptr, Disk(), Scripts());
  dialog.SetSettings(settings);
  // With the archive switched off OK has no question about the archive, so a message box in this
  // test can only be about the port.
  Child<QGroupBox>(dialog, "archiveBox")->setChecked(false);
  dialog.show();
  auto* port = Child<QLineEdit>(dialog, "localViewStreamerPortEdit");
  // Whether the field can be edited depends on the local view alone. The rows combine it with both
  // network states to show that the network switch has no say.
  QCOMPARE(port->isEnabled(), editable);
  if (editable) {
    Child<QTabWidget>(dialog, "tabWidget")->setCurrentWidget(Child<QWidget>(dialog, "localViewTab"));
    port->clear();
    // No more digits than a port has, and nothing but digits.
    QTest::keyClicks(port, QStringLiteral("-700000"));
    // Traced key by key: the minus sign is rejected, 7 and four zeros are taken, and the fifth
    // zero is rejected as a sixth digit. What remains is 70000, which is over the limit but has
    // the length of a port.
    QCOMPARE(port->text(), QStringLiteral("70000"));
    port->clear();
    QTest::keyClicks(port, text);
    QCOMPARE(port->text(), text);
    // Leaves the Local view tab, so that the check for the current tab further down proves that
    // the refusal itself brought the user back to the field.
    Child<QTabWidget>(dialog, "tabWidget")->setCurrentIndex(0);
  } else {
    // setText does not go through the validator or the disabled state, so it can place a text that
    // no user could type here.
    port->setText(text);
  }
  test_support::ModalAnswerer answerer;
  // A default answer suits both kinds of row: a refused port opens one box, an accepted one opens
  // none, and an answer in the queue would fit only the first.
  answerer.SetDefaultAnswer(ModalAnswer::ByRole(QMessageBox::AcceptRole));
  Button(dialog, QDialogButtonBox::Ok)->click();
  // The dialog stays open exactly when the port is refused.
  QCOMPARE(dialog.isVisible(), !accepted);
  if (!accepted) {
    QCOMPARE(answerer.Seen().size(), 1u);
    QCOMPARE(answerer.Seen()[0].text, QStringLiteral("The streamer port must be a number from 1 to 65535."));
    QCOMPARE(Child<QTabWidget>(dialog, "tabWidget")->currentWidget()->objectName(), QStringLiteral("localViewTab"));
    return;
  }
  QCOMPARE(answerer.Seen().size(), 0u);
  trovix::ApplicationSettings out;
  dialog.GetSettings(out);
  QCOMPARE(out.localView.streamerPort, std::uint32_t(saved));
  QCOMPARE(out.localView.isNetworkEnabled, network);
}

void MainSettingsDialogTest::ALocalViewWithoutAPasswordIsSaidToStayOff_data() {
  // The first column is only the value of the "localView" key. The test wraps it in a document, so
  // that the rows pass through the same reader as a configuration file.
  QTest::addColumn<QString>("localView");
  QTest::addColumn<bool>("said");
  QTest::addColumn<QString>("button");
  const QString set = QStringLiteral("Set password...");
  const QString change = QStringLiteral("Change password...");
  QTest::newRow("no password") << R"({"useLocalView": true})" << true << set;
  const QString emptyDigest = QStringLiteral(R"("passwordHash": "d41d8cd98f00b204e9800998ecf8427e")");
  QTest::newRow("the empty password's digest")
      << QStringLiteral(R"({"useLocalView": true, )") + emptyDigest + QLatin1Char('}') << true << set;
  QTest::newRow("a password") << R"({"useLocalView": true, "passwordHash": "5ebe2294ecd0e0f08eab7690d2a6ee69"})"
                              << false << change;
  QTest::newRow("an older file's password in the clear")
      << R"({"useLocalView": true, "password": "secret"})" << false << change;
  QTest::newRow("a stored digest comes first")
      << QStringLiteral(R"({"useLocalView": true, "password": "secret", )") + emptyDigest + QLatin1Char('}') << true
      << set;
  // No password and yet no notice, because the local view is off. The button still offers to set
  // one, which the test uses to tell this row from those with a password.
  QTest::newRow("off") << R"({"useLocalView": false})" << false << set;
}

// The server keeps the local view off without a password and says so only in
// its log: the tab says it where the local view is switched on.
void MainSettingsDialogTest::ALocalViewWithoutAPasswordIsSaidToStayOff() {
  QFETCH(QString, localView);
  QFETCH(bool, said);
  QFETCH(QString, button);
  MainSettingsDialog dialog(nullptr, Disk(), Scripts());
  dialog.SetSettings(FromJson(R"({"localView": )" + localView.toStdString() + "}"));
  auto* line = Child<QLabel>(dialog, "localViewPasswordWarnLabel");
  QCOMPARE(line->text(),
           QStringLiteral("Without a password the local view stays off: set one with \"Set password...\"."));
  QCOMPARE(!line->isHidden(), said);
  QCOMPARE(Child<QPushButton>(dialog, "localViewResetPasswordBtn")->text(), button);
  auto* viewBox = Child<QGroupBox>(dialog, "localViewBox");
  // Taken from the button's text and not from the "said" column. In the row "off" that column is
  // false although there is no password, and once the box is checked the notice must appear there
  // too.
  const bool hasPassword = button == QLatin1String("Change password...");
  viewBox->setChecked(false);
  QVERIFY(line->isHidden());
  viewBox->setChecked(true);
  QCOMPARE(!line->isHidden(), !hasPassword);
  test_support::ModalAnswerer answerer;
  answerer.Enqueue(ModalAnswer::Call([](QDialog* input) {
    qobject_cast<QInputDialog*>(input)->setTextValue(QStringLiteral("secret"));
    input->accept();
  }));
  // The box is checked at this point, so the button is enabled. Setting a password must remove the
  // notice at once, without reloading the settings.
  Child<QPushButton>(dialog, "localViewResetPasswordBtn")->click();
  QVERIFY(line->isHidden());
}

void MainSettingsDialogTest::TheNetworkWithoutHttpsIsWarnedOf_data() {
  QTest::addColumn<QString>("localView");
  QTest::addColumn<bool>("warned");
  QTest::newRow("loopback only") << R"({"useLocalView": true})" << false;
  // In these rows the network switch sits under gui and desktop inside the local view section.
  QTest::newRow("network, plain HTTP") << R"({"useLocalView": true, "gui": {"desktop": {"isNetworkEnabled": true}}})"
                                       << true;
  QTest::newRow("network, HTTPS") << R"({"useLocalView": true, "sslCertFile": "/etc/c.pem", "sslKeyFile": "/etc/k.pem",
             "gui": {"desktop": {"isNetworkEnabled": true}}})"
                                  << false;
  QTest::newRow("off") << R"({"useLocalView": false, "gui": {"desktop": {"isNetworkEnabled": true}}})" << false;
}

// Open to the network without a certificate, the tab says what the server
// logs then, as the switches change: a warning, and the settings still save.
void MainSettingsDialogTest::TheNetworkWithoutHttpsIsWarnedOf() {
  QFETCH(QString, localView);
  QFETCH(bool, warned);
  MainSettingsDialog dialog(nullptr, Disk(), Scripts());
  dialog.SetSettings(FromJson(R"({"localView": )" + localView.toStdString() + "}"));
  auto* warning = Child<QLabel>(dialog, "localViewNetworkWarnLabel");
  QCOMPARE(warning->text(),
           QStringLiteral("Local view is open to the network without HTTPS: passwords cross it readable"));
  QCOMPARE(!warning->isHidden(), warned);
  auto* network = Child<QGroupBox>(dialog, "localViewNetworkGB");
  auto* viewBox = Child<QGroupBox>(dialog, "localViewBox");
  // Read from the row's text for the same reason as in the password test: the row "off" expects no
  // warning on loading but has no certificate, so it must warn once both switches are on.
  const bool https = localView.contains(QStringLiteral("sslCertFile"));
  viewBox->setChecked(true);
  // The warning needs three things together: the local view on, the network on and no certificate.
  // The steps take away the network first and the local view second, and the warning must go each
  // time.
  network->setChecked(false);
  QVERIFY(warning->isHidden());
  network->setChecked(true);
  QCOMPARE(!warning->isHidden(), !https);
  viewBox->setChecked(false);
  QVERIFY(warning->isHidden());
  viewBox->setChecked(true);
  trovix::ApplicationSettings out;
  dialog.GetSettings(out);
  // Nothing switched the network on again after the local view was turned off and on, so this also
  // shows that the inner switch keeps its state meanwhile.
  QVERIFY(out.localView.isNetworkEnabled);
}

void MainSettingsDialogTest::OkAppliesTheServicesAndAsksAboutTheArchive() {
  scripts_->Plan("install_services.sh", "is-service", 0);
  // Not enabled when loaded and before the change, enabled after it.
  scripts_->PlanSequence("install_services.sh", "check", {"3", "3", "0"});
  scripts_->Plan("install_remote_service", "check", 3);
  trovix::ApplicationSettings settings = FromJson("{}");
  // Disk() reports 50 GB free of 100, so a limit of 60 cannot be met and OK has to ask.
  settings.archives[trovix::DefaultArchiveId(settings)].sizeLimit = 60;  // more than the 50 GB free
  MainSettingsDialog dialog(nullptr, Disk(), Scripts());
  dialog.SetSettings(settings);
  QVERIFY(!Child<QCheckBox>(dialog, "startWithWindowsCheck")->isChecked());
  QVERIFY(!Child<QCheckBox>(dialog, "useRemoteSvcChB")->isChecked());
  dialog.show();
  test_support::ModalAnswerer answerer;
  // Answering No must leave the dialog open with its edits, so that the user can correct them and
  // press OK again, as the next steps do.
  answerer.Enqueue(ModalAnswer::ByStandardButton(QMessageBox::No));
  Button(dialog, QDialogButtonBox::Ok)->click();
  QVERIFY(dialog.isVisible());  // nothing applied
  QCOMPARE(answerer.Seen()[0].text,
           QStringLiteral("Your archive settings are incorrect. Using them may destabilize your "
                          "system. Apply them anyway?"));

  Child<QCheckBox>(dialog, "startWithWindowsCheck")->setChecked(true);
  Child<QGroupBox>(dialog, "archiveBox")->setChecked(false);  // asks nothing now
  Button(dialog, QDialogButtonBox::Ok)->click();
  QVERIFY(!dialog.isVisible());
  QCOMPARE(dialog.result(), int(QDialog::Accepted));
  const std::vector<std::string> calls = scripts_->CallLines();
  const std::string p = scripts_->ProgramDir();
  // The whole line is compared, so the script's folder, the verb and the service name must all be
  // right. The pkexec in front comes from the policy in Scripts, whose effective user is not the
  // owner.
  QVERIFY(std::find(calls.begin(), calls.end(), "pkexec " + p + "/install_services.sh enable korvane-server") !=
          calls.end());
  // Still only the question from the first OK: the second one neither asked about the archive nor
  // reported a failed change.
  QCOMPARE(answerer.Seen().size(), 1u);
}

// As in the archive dialog: a folder another archive uses, under any
// spelling, is refused in those words before anything is asked or applied;
// the archive manager's edits count.
void MainSettingsDialogTest::TheDefaultArchivesFolderIsNoOtherArchives() {
  scripts_->Plan("install_services.sh", "check", 3);
  scripts_->Plan("install_remote_service", "check", 3);
  trovix::ApplicationSettings settings = FromJson("{}");
  settings.archives[trovix::DefaultArchiveId(settings)].path = Folder(".KorvaneServer/archive");
  // The name has angle brackets so that the message, which is rich text, must escape them.
  AddOtherArchive(settings, QStringLiteral("Other <5>"));
  std::filesystem::create_directories(home_->File("elsewhere"));
  MainSettingsDialog dialog(nullptr, Disk(), Scripts());
  dialog.SetSettings(settings);
  dialog.show();
  auto* path = Child<QLineEdit>(dialog, "arcPathEdit");
  // The same folder as that of archive 5 under another spelling. A plain comparison of the texts
  // would let it pass, so the dialog has to compare the folders themselves. The message quotes the
  // path as it was typed.
  const QString spelled = Folder("other") + QStringLiteral("//.");
  path->setText(spelled);
  test_support::ModalAnswerer answerer;
  answerer.Enqueue(ModalAnswer::ByRole(QMessageBox::AcceptRole));
  Button(dialog, QDialogButtonBox::Ok)->click();
  QVERIFY(dialog.isVisible());
  QCOMPARE(answerer.Seen().size(), 1u);
  QCOMPARE(answerer.Seen()[0].text,
           QStringLiteral("The folder \"%1\" is already being used for the archive <b>Other &lt;5&gt;</b>. Please "
                          "choose another folder.")
               .arg(spelled));
  QCOMPARE(answerer.Seen()[0].icon, QMessageBox::Warning);
  QCOMPARE(answerer.Seen()[0].title, QStringLiteral("Korvane Server"));

  // Moved in the manager, the other archive leaves the folder free.
  answerer.Enqueue(ModalAnswer::Call([](QDialog* manager) {
    // OpenSettings is called by name, so a renamed slot or a changed parameter type fails only at
    // run time. The call opens the archive's dialog and comes back once that is closed by the next
    // answer in the queue; only then is the manager confirmed. Both answers must be queued before
    // the click below.
    QMetaObject::invokeMethod(manager, "OpenSettings", Q_ARG(int, 5));
    manager->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
  }));
  const QString elsewhere = Folder("elsewhere");
  answerer.Enqueue(ModalAnswer::Call([elsewhere](QDialog* archive) {
    archive->findChild<QLineEdit*>(QStringLiteral("leLocation"))->setText(elsewhere);
    archive->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
  }));
  Child<QPushButton>(dialog, "pbAdvancedArchive")->click();
  QCOMPARE(answerer.Seen().size(), 3u);
  // Confirming the manager can rewrite this field, as
  // TheArchiveManagerMovesTheDefaultsWebcamValues shows, so the path is put in again before OK.
  path->setText(spelled);
  Button(dialog, QDialogButtonBox::Ok)->click();
  // One message from the refusal plus the manager and the archive's dialog make 3. The count does
  // not grow, so the spelling refused before is now accepted without a word.
  QCOMPARE(answerer.Seen().size(), 3u);
  QCOMPARE(dialog.result(), int(QDialog::Accepted));
  trovix::ApplicationSettings out;
  dialog.GetSettings(out);
  // The path is stored as typed, "//." included: the comparison of folders does not tidy up what
  // is saved.
  QCOMPARE(out.archives.at(trovix::kDefaultArchiveId).path, spelled);
  QCOMPARE(out.archives.at(Id(5)).path, elsewhere);
}

void MainSettingsDialogTest::AFailedRemoteAssistanceChangeIsReported() {
  // The service is already enabled and stays so. The only change OK has to make is the one to
  // remote assistance, which the plan below lets fail with exit code 5.
  scripts_->Plan("install_services.sh", "check", 0);
  scripts_->Plan("install_remote_service", "check", 3);
  scripts_->Plan("install_remote_service", "install_and_run", 5);
  MainSettingsDialog dialog(nullptr, Disk(), Scripts());
  dialog.SetSettings(FromJson("{}"));
  Child<QGroupBox>(dialog, "archiveBox")->setChecked(false);
  auto* remote = Child<QCheckBox>(dialog, "useRemoteSvcChB");
  remote->setChecked(true);
  test_support::ModalAnswerer answerer;
  answerer.Enqueue(ModalAnswer::ByRole(QMessageBox::AcceptRole));
  // Called directly, because the dialog is not shown here. That is why the end of the test looks
  // at result and not at visibility.
  dialog.OnAccept();
  QCOMPARE(answerer.Seen().size(), 1u);
  QCOMPARE(answerer.Seen()[0].text, QStringLiteral("The option “Enable remote assistance” could not be changed."));
  QCOMPARE(answerer.Seen()[0].icon, QMessageBox::Critical);
  // The box returns to what the script reports, code 3 for not installed, so it does not claim a
  // change that failed.
  QVERIFY(!remote->isChecked());
  QCOMPARE(dialog.result(), int(QDialog::Accepted));  // the dialog still closes
}

void MainSettingsDialogTest::TheArchiveManagerMovesTheDefaultsWebcamValues() {
  trovix::ApplicationSettings settings = FromJson("{}");
  trovix::ApplicationSettings::Archive& main = settings.archives[trovix::DefaultArchiveId(settings)];
  main.path = Folder(".KorvaneServer/archive");
  // These two belong to the default archive at the start, and they should follow the default role
  // to archive 5 rather than stay with this one.
  main.webcamBitRate = 1024;
  main.webcamFrameRate = 10;
  AddOtherArchive(settings, QStringLiteral("Other"));
  MainSettingsDialog dialog(nullptr, Disk(), Scripts());
  dialog.SetSettings(settings);
  // Edited in the dialog but not yet saved when the manager opens. The move must carry these edits
  // along as well, not just the loaded values.
  Child<QGroupBox>(dialog, "analyticsMdLogCB")->setChecked(true);
  Child<QSpinBox>(dialog, "analyticsMdLogSizeSpin")->setValue(123);
  test_support::ModalAnswerer answerer;
  answerer.Enqueue(ModalAnswer::Call([](QDialog* manager) {
    // The manager opens the settings of archive 5, and the second answer makes that archive the
    // default. The nested dialog closes first, which is why the manager is the second entry in the
    // list of seen dialogs.
    QMetaObject::invokeMethod(manager, "OpenSettings", Q_ARG(int, 5));
    manager->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
  }));
  answerer.Enqueue(ModalAnswer::Call([](QDialog* archive) {
    archive->findChild<QPushButton*>(QStringLiteral("pbMakeDefault"))->click();
    archive->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
  }));
  Child<QPushButton>(dialog, "pbAdvancedArchive")->click();
  QCOMPARE(answerer.Seen().size(), 2u);
  QCOMPARE(answerer.Seen()[1].title, QStringLiteral("Local archive manager"));  // recorded once answered
  QCOMPARE(Child<QLineEdit>(dialog, "arcPathEdit")->text(), Folder("other"));
  // Folder and size are archive 5's own, "other" and 3. Only the webcam and event log values come
  // from the former default.
  QCOMPARE(Child<QSpinBox>(dialog, "arcSizeSpin")->value(), 3);
  QCOMPARE(Child<QComboBox>(dialog, "webcamBitRateCB")->currentText(), QStringLiteral("1"));
  trovix::ApplicationSettings out;
  dialog.GetSettings(out);
  const auto& moved = out.archives.at(Id(5));
  QVERIFY(moved.isDefault);
  QCOMPARE(moved.webcamBitRate, 1024u);
  QCOMPARE(moved.webcamFrameRate, 10u);
  QVERIFY(moved.useEventLog);
  QCOMPARE(moved.maxEventLogSize, 123u);
  const auto& former = out.archives.at(trovix::kDefaultArchiveId);
  QVERIFY(!former.isDefault);
  // The former default loses its 1024 and gets 2048, so the value is moved and not copied.
  QCOMPARE(former.webcamBitRate, 2048u);
  QVERIFY(!former.useEventLog);
}

void MainSettingsDialogTest::AGpuTestKeepsTheDialogOpenUntilItEnds() {
  core_ = std::make_shared<CMainApp>(CMainApp::Params());
  CMainApp::HwAccelScript script;
  script.supported = true;
  script.limits = {{27, {{"vaapi", 8}}}};
  // A gated test does not end until the gate is opened, which holds the dialog in its running
  // state for as long as the checks need.
  script.gated = true;
  core_->ScriptHwAccelBenchmark(script);
  // The core is registered before the dialog is built, so the test runs on it and core_ can be
  // asked for the calls.
  VideoServer::SetMainApp(core_);
  MainSettingsDialog dialog(nullptr, Disk(), Scripts());
  dialog.SetSettings(FromJson("{}"));
  dialog.show();
  QVERIFY(QTest::qWaitForWindowExposed(&dialog));
  auto* hwaccel = dialog.findChild<trovix::HwaccelWidget*>(QStringLiteral("hwaccel"));
  QCOMPARE(hwaccel->GetState(), trovix::HwaccelWidget::kNotConfigured);
  hwaccel->UpdateHwaccel();
  QVERIFY(!Button(dialog, QDialogButtonBox::Ok)->isEnabled());

  test_support::ModalAnswerer answerer;  // no error box when the stopped test ends
  // Cancel during a test is only a request to stop. The dialog must outlive the running test, so
  // it stays open, and the disabled button shows that the request was taken.
  Button(dialog, QDialogButtonBox::Cancel)->click();
  QVERIFY(!Button(dialog, QDialogButtonBox::Cancel)->isEnabled());
  // Each other way to close the window must be held back too. The keys are sent twice, and then
  // close is called, to show that repeating does not get through and does not start a second test.
  QTest::keyClick(&dialog, Qt::Key_Escape);
  QTest::keyClick(&dialog, Qt::Key_Escape);
  dialog.close();
  QVERIFY(dialog.isVisible());
  QCOMPARE(core_->Records<CMainApp::HwAccelBenchmarkCall>("RunHwAccelBenchmarkAsync").size(), 1u);

  core_->OpenHwAccelBenchmarkGate();
  // The end of the test arrives through the event loop, so the check is retried while events run.
  // Only then does the cancelled dialog really close, as rejected.
  QTRY_VERIFY(!dialog.isVisible());
  QCOMPARE(dialog.result(), int(QDialog::Rejected));
  QVERIFY(Button(dialog, QDialogButtonBox::Ok)->isEnabled());
  QVERIFY(Button(dialog, QDialogButtonBox::Cancel)->isEnabled());
  // The script had a result ready, but after a cancelled test it is dropped: the state is the same
  // as before the start.
  QCOMPARE(hwaccel->GetState(), trovix::HwaccelWidget::kNotConfigured);
  QVERIFY(answerer.Seen().empty());
}

// No preview runs a media core: the dialog makes one for the test, and
// releases it once the test has measured the hardware.
void MainSettingsDialogTest::TheGpuTestRunsWithoutAPreview() {
  // The premise of this test: no core is registered when it starts.
  QVERIFY(!VideoServer::MainApp());
  test_support::PreviewCoreWatch cores;
  CMainApp::HwAccelScript script;
  script.supported = true;
  script.limits = {{27, {{"vaapi", 8}}}};
  script.gated = true;
  cores.ScriptHwAccel(script);
  MainSettingsDialog dialog(nullptr, Disk(), Scripts());
  dialog.SetSettings(FromJson("{}"));
  dialog.show();
  QVERIFY(QTest::qWaitForWindowExposed(&dialog));
  auto* hwaccel = dialog.findChild<trovix::HwaccelWidget*>(QStringLiteral("hwaccel"));
  QCOMPARE(hwaccel->GetState(), trovix::HwaccelWidget::kNotConfigured);
  // Loading the settings has already asked a core whether the GPU is supported, since the state
  // above is known. That core must be gone again by now.
  QCOMPARE(cores.Alive(), 0);
  // The page must be the current one, since a widget on a hidden tab cannot take the focus and the
  // key press below would not reach it.
  Child<QTabWidget>(dialog, "tabWidget")->setCurrentWidget(Child<QWidget>(dialog, "advancedTab"));
  // Searched for below the GPU widget and not in the whole dialog, because the object name is too
  // general to be unique there.
  auto* box = Child<QGroupBox>(*hwaccel, "groupBox");
  box->setFocus();
  QTest::keyClick(box, Qt::Key_Space);  // the user switches GPU transcoding on
  QCOMPARE(hwaccel->GetState(), trovix::HwaccelWidget::kConfigurationRunning);
  QVERIFY(!Button(dialog, QDialogButtonBox::Ok)->isEnabled());
  QCOMPARE(cores.Alive(), 1);
  // The dialog made this core itself, so the test reaches it through the server's registration and
  // not through core_, which is null here.
  VideoServer::MainApp()->OpenHwAccelBenchmarkGate();
  QTRY_COMPARE(hwaccel->GetState(), trovix::HwaccelWidget::kConfigured);
  QVERIFY(Button(dialog, QDialogButtonBox::Ok)->isEnabled());
  // Both the count and the registration are checked, so the core is neither kept alive nor left
  // registered after the measurement.
  QCOMPARE(cores.Alive(), 0);
  QVERIFY(!VideoServer::MainApp());
  trovix::ApplicationSettings out;
  dialog.GetSettings(out);
  // The measured limits go into the settings in the form the configuration file uses: the script's
  // codec key 27 becomes the text "27", with 8 for vaapi.
  QCOMPARE(out.hwaccel, Parse(R"({"useHwAccel": true, "capabilities": {"27": {"vaapi": 8}}})"));
}

// The media core finds no usable GPU: the test says so at once, cannot be
// switched on, and a result stored before is not saved again.
void MainSettingsDialogTest::WithoutAUsableGpuTheTestSaysSo() {
  // No script is given to the watch, so its cores answer that GPU transcoding is not supported.
  test_support::PreviewCoreWatch cores;
  MainSettingsDialog dialog(nullptr, Disk(), Scripts());
  dialog.SetSettings(FromJson(R"({"hwaccel": {"useHwAccel": true, "capabilities": {"27": {"vaapi": 8}}}})"));
  auto* hwaccel = dialog.findChild<trovix::HwaccelWidget*>(QStringLiteral("hwaccel"));
  QCOMPARE(hwaccel->GetState(), trovix::HwaccelWidget::kNotSupported);
  auto* notSupported = Child<QLabel>(*hwaccel, "labelNotSupported");
  QVERIFY(!notSupported->isHidden());
  QCOMPARE(notSupported->text(), QStringLiteral("Your hardware configuration is not supported."));
  QVERIFY(!Child<QGroupBox>(*hwaccel, "groupBox")->isEnabled());
  // Exactly one query is expected for the whole load. A second one would show as an extra line in
  // the list.
  QCOMPARE(cores.Journal().LinesStartingWith("core HwAccelIsSupported"),
           std::vector<std::string>{"core HwAccelIsSupported(all=true) -> false"});
  QCOMPARE(cores.Alive(), 0);
  trovix::ApplicationSettings out;
  dialog.GetSettings(out);
  // The stored block was complete and switched on, yet nothing is collected. In
  // AnUnchangedRoundTripKeepsTheSettings a similar block survives because the core there reports
  // support.
  QVERIFY(out.hwaccel.isNull());
}

// The class with Q_OBJECT is declared in this source file and not in a header, so the generated
// moc code has to be included after it. Without that the slots would have no meta-object code and
// the program would not link.
TROVIX_QTEST_MAIN(MainSettingsDialogTest)
#include "main_settings_dialog_test.moc"
