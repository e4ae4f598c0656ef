// The start-up inside a TrovixApplication, in a temporary HOME: legacy
// migration, reading and repairing the configuration with the warning box
// and the setup wizard answered, the silent exit, the save, the media core's
// external modules and the main window's event loop.
#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QPalette>
#include <QTest>
#include <QTimer>
#include <QTranslator>

#include <json/reader.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>
#include <utility>
#include <vector>

#include "common/AppPaths.h"
#include "config/ApplicationSettingsJson.h"
#include "env_guard.h"
#include "log_capture.h"
#include "modal_answerer.h"
#include "platform/ulxlog/core.h"
#include "platform/vscore/media/main_app.h"
#include "qtest_main.h"
#include "shell/widgets/RosterWindow.h"
#include "shell/widgets/StartUp.h"
#include "shell/widgets/TrovixApplication.h"
#include "shell_test_util.h"
#include "test_paths.h"
#include "ulxlog/log.h"
#include "utils/json_file.h"

namespace {

using test_support::ModalAnswer;

// Returns the whole file as text. A path that cannot be opened gives an empty string, just as an
// empty file does, so a test that must tell the two apart checks for the file separately.
std::string ReadText(const QString& path) {
  std::ifstream file(path.toStdString());
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// The stream is a temporary that closes at the end of its statement, so the text is on its way to
// the file before the mode is set. The explicit chmod makes the mode independent of the umask and
// of the mode an existing file had. An existing file is truncated in place and keeps its inode.
void WriteText(const QString& path, const std::string& text, mode_t mode = 0600) {
  std::ofstream(path.toStdString()) << text;
  ::chmod(path.toLocal8Bit().constData(), mode);
}

// Gives the nine permission bits without the file type, or 0 when the path cannot be examined. A
// comparison with 0600 therefore also shows that the file exists.
unsigned ModeOf(const QString& path) {
  struct stat status;
  return ::stat(path.toLocal8Bit().constData(), &status) == 0 ? status.st_mode & 0777 : 0;
}

// The modification time to the nanosecond.
std::pair<std::int64_t, std::int64_t> ModifiedAt(const QString& path) {
  // Seconds and nanoseconds are kept as a pair so that two writes within one second still differ.
  // A path that cannot be examined gives {-1, -1}.
  struct stat status {};
  if (::stat(path.toLocal8Bit().constData(), &status) != 0) return {-1, -1};
  return {static_cast<std::int64_t>(status.st_mtim.tv_sec), static_cast<std::int64_t>(status.st_mtim.tv_nsec)};
}

// Identifies the file behind a path, to tell a replaced file from an untouched one. WriteText()
// reuses the inode of an existing file, so a test takes the number after its own write and before
// the start it watches.
ino_t InodeOf(const QString& path) {
  struct stat status;
  return ::stat(path.toLocal8Bit().constData(), &status) == 0 ? status.st_ino : 0;
}

// The result of the parse is dropped, and a missing file reads as empty text. A caller that needs
// a sound document checks the value itself, with isObject() or isMember().
Json::Value ReadJson(const QString& path) {
  Json::Value value;
  Json::Reader().parse(ReadText(path), value);
  return value;
}

// Files of the data directory named like the file followed by "." and a
// time stamp of 17 digits.
QStringList Backups(const QString& name) {
  // Holds bare file names, not paths: callers pass them through GetDataFilePath() before reading.
  // Directories are left out by the QDir::Files filter.
  QStringList found;
  for (const QString& entry : QDir(trovix::GetDataDir()).entryList(QDir::Files)) {
    // The 18 is the dot plus the 17 digits. "videoserverd.config" has 19 characters, so its backup
    // has 37. toULongLong() gives 0 for text that is no number, which rejects other suffixes of
    // the same length, and 17 digits fit in 64 bits.
    if (entry.startsWith(name + QStringLiteral(".")) && entry.size() == name.size() + 18 &&
        entry.mid(name.size() + 1).toULongLong() > 0) {
      found << entry;
    }
  }
  return found;
}

// (No raw string literal spanning lines here: moc stops reading the file at one.)
const char kCompleteConfig[] =
    "{\"account\": {\"email\": \"user@example.org\", \"serverName\": \"Office\"},"
    " \"cameras\": [{\"id\": 1, \"name\": \"Gate\", \"url\": \"rtsp://127.0.0.7/main\"}]}";

}  // namespace

// Qt Test runs the private slots as test functions, with init() before and cleanup() after each
// one. A slot ending in _data fills the table for the test of the same name, which then runs once
// per row, again between init() and cleanup(). So no test or row finds files left by an earlier
// one. Most tests lay down a configuration, queue the answers to the dialogs they expect, call
// PrepareDesktop() and then look at the file and the returned state.
class StartUpTest : public QObject {
  Q_OBJECT

 private slots:
  void init();
  void cleanup();
  void MigrationMovesTheIniIntoTheConfiguration();
  void MigrationKeepsTheIniWhenTheSaveFails();
  void UniqIdFileIsTakenOnlyWhenItHasText();
  void AFileThatCannotBeOpenedAndMayBeOthersEndsWithTheWarning();
  void AFileThatIsNoJsonIsMovedAsideWithTheUserToldWhere_data();
  void AFileThatIsNoJsonIsMovedAsideWithTheUserToldWhere();
  void AMissingFileIsCreatedOwnerOnly();
  void WronglyTypedValuesGetTheirDefaultsAndAreListedOnce();
  void TheSilentExitWritesNothing();
  void ACompleteConfigurationIsSavedWithTheCommandLineFlags();
  void AnUnchangedConfigurationIsNotRewritten();
  void EveryFixtureIsRewrittenOnlyWhenChanged();
  void EachKindOfChangeRewritesTheFile();
  void ARejectedWizardClearsForcedBroadcast();
  void TheAcceptedWizardsDevicesAreWritten();
  void AFolderRemovedInTheWizardGoesOnlyOnceSaved_data();
  void AFolderRemovedInTheWizardGoesOnlyOnceSaved();
  void HidingTheWindowLastsOneStart();
  void TheWindowIsHandedTheSettingsItWouldReadFromTheDocument();
  void ExternalModulesGetTheirDefaults();
  void TheMainWindowRunsTheEventLoopUntilClosed();
  void AQuitThatChangedNothingLeavesTheFile_data();
  void AQuitThatChangedNothingLeavesTheFile();
  void LogFileTakesDebugToFatalButNotRtsp();
  void RollingLogSizes();

 private:
  // The directory HOME points to during one test. It must outlive homeGuard_, so it is declared
  // first and reset last.
  std::unique_ptr<test_support::TempDir> home_;
  std::unique_ptr<test_support::EnvGuard> homeGuard_;
};

// HOME has to be set before GetDataDir() is asked, so that the directory is made below the
// temporary one. It is made here because WriteText() creates no directories: without it the tests'
// files would silently not be written.
void StartUpTest::init() {
  home_ = std::make_unique<test_support::TempDir>();
  homeGuard_ = std::make_unique<test_support::EnvGuard>("HOME", home_->Path());
  QVERIFY(QDir().mkpath(trovix::GetDataDir()));
}

// Undone in the reverse order of init(): HOME stops pointing to the directory before the directory
// goes.
void StartUpTest::cleanup() {
  homeGuard_.reset();
  home_.reset();
}

// Starts with all three inputs in place: the legacy INI, the file with the uid, and a
// configuration already there. The migration must fold the first two into a new configuration and
// lose none of the old files' contents.
void StartUpTest::MigrationMovesTheIniIntoTheConfiguration() {
  QVERIFY(
      QFile::copy(QString::fromStdString(test_support::DataPath("legacy_ini/full.ini")), trovix::GetLegacyIniPath()));
  WriteText(trovix::GetDataFilePath(QStringLiteral("uniq.txt")), "  {0b8e3f4c-uid}\n");
  // Deliberately not JSON: the old configuration is to be moved aside byte for byte, which must
  // not depend on its being readable.
  WriteText(trovix::GetConfigPath(), "previous configuration");

  trovix::MigrateLegacySettings();

  // The INI is renamed to a backup, not deleted. Its absence under the old name is what makes the
  // second call below do nothing.
  QVERIFY(!QFile::exists(trovix::GetLegacyIniPath()));
  QCOMPARE(Backups(QStringLiteral("KorvaneServer.ini")).size(), 1);
  const QStringList configBackups = Backups(QStringLiteral("videoserverd.config"));
  QCOMPARE(configBackups.size(), 1);
  QCOMPARE(ReadText(trovix::GetDataFilePath(configBackups[0])), std::string("previous configuration"));
  QVERIFY(!QFile::exists(trovix::GetDataFilePath(QStringLiteral("uniq.txt"))));

  QCOMPARE(ModeOf(trovix::GetConfigPath()), 0600u);
  // Read back through the program's own conversion, so the checks cover what the next start would
  // see and not just the presence of keys.
  trovix::ApplicationSettings settings;
  trovix::ApplicationSettingsFromJson(ReadJson(trovix::GetConfigPath()), settings);
  // The blanks and the newline around the uid in uniq.txt are trimmed: "  {0b8e3f4c-uid}\n"
  // becomes "{0b8e3f4c-uid}".
  QCOMPARE(settings.account.uid, QStringLiteral("{0b8e3f4c-uid}"));
  QCOMPARE(settings.account.email, QStringLiteral("user@example.org"));
  QCOMPARE(settings.ipCameras.size(), 2u);
  QCOMPARE(settings.ipCameras[0].name, std::string("Gate"));
  QCOMPARE(settings.webCameras.size(), 3u);

  trovix::MigrateLegacySettings();  // once only: no INI any more
  // Still one backup. A second migration would have moved the fresh configuration aside and left
  // two.
  QCOMPARE(Backups(QStringLiteral("videoserverd.config")).size(), 1);
}

// The INI may be moved aside only after its settings are written. When the save fails it stays
// under its own name, so the settings are not lost and a later start can find them again.
void StartUpTest::MigrationKeepsTheIniWhenTheSaveFails() {
  QVERIFY(
      QFile::copy(QString::fromStdString(test_support::DataPath("legacy_ini/full.ini")), trovix::GetLegacyIniPath()));
  QVERIFY(QDir().mkpath(trovix::GetConfigPath()));  // a directory where the file goes
  // Set up before the call, because the message is logged while the migration runs.
  test_support::LogCapture log;
  trovix::MigrateLegacySettings();
  QVERIFY(QFile::exists(trovix::GetLegacyIniPath()));
  QVERIFY(Backups(QStringLiteral("KorvaneServer.ini")).isEmpty());
  QVERIFY(log.Contains("Failed to save configuration file: " + trovix::GetConfigPath().toStdString()));
}

// Goes through the three states of the file in turn: absent, empty, and with text. The first two
// leave the uid at "kept", and the empty file stays where it is. Just the last replaces the uid,
// trimmed from "\tnew-uid \n" to "new-uid", and removes the file so that it is not imported again.
void StartUpTest::UniqIdFileIsTakenOnlyWhenItHasText() {
  trovix::ApplicationSettings settings;
  settings.account.uid = QStringLiteral("kept");
  trovix::ImportUniqIdFile(settings);  // no file
  QCOMPARE(settings.account.uid, QStringLiteral("kept"));
  WriteText(trovix::GetDataFilePath(QStringLiteral("uniq.txt")), "");
  trovix::ImportUniqIdFile(settings);
  QCOMPARE(settings.account.uid, QStringLiteral("kept"));
  QVERIFY(QFile::exists(trovix::GetDataFilePath(QStringLiteral("uniq.txt"))));
  WriteText(trovix::GetDataFilePath(QStringLiteral("uniq.txt")), "\tnew-uid \n");
  trovix::ImportUniqIdFile(settings);
  QCOMPARE(settings.account.uid, QStringLiteral("new-uid"));
  QVERIFY(!QFile::exists(trovix::GetDataFilePath(QStringLiteral("uniq.txt"))));
}

void StartUpTest::AFileThatCannotBeOpenedAndMayBeOthersEndsWithTheWarning() {
  // As root every file opens: a directory where the file goes cannot.
  QVERIFY(QDir().mkpath(trovix::GetConfigPath()));
  // The read bits for others matter here: the mode is part of the case the test is named after.
  QVERIFY(::chmod(trovix::GetConfigPath().toLocal8Bit().constData(), 0755) == 0);
  test_support::ModalAnswerer answerer;
  // Answers are queued before PrepareDesktop(), since that call does not return while a modal
  // dialog waits.
  answerer.Enqueue(ModalAnswer::ByStandardButton(QMessageBox::Ok));
  trovix::CommandLineSettings commandLine;
  trovix::DesktopStartUp state;
  // PrepareDesktop() returns kContinueStartUp when the window may follow, and otherwise the code
  // the program should end with: 1 here after the warning, 0 for the silent exit.
  QCOMPARE(trovix::PrepareDesktop(commandLine, state), 1);
  QCOMPARE(answerer.Seen().size(), 1u);
  QCOMPARE(answerer.Seen()[0].title, QStringLiteral("Korvane Server"));
  QCOMPARE(answerer.Seen()[0].text, QStringLiteral("Insufficient rights to access the configuration file."));
  QCOMPARE(answerer.Seen()[0].icon, QMessageBox::Warning);
  QCOMPARE(answerer.Seen()[0].buttonTexts, QStringList{QStringLiteral("OK")});
  // What stood at the path is neither replaced nor moved aside. That treatment is for content that
  // can be read and is no JSON.
  QVERIFY(QFileInfo(trovix::GetConfigPath()).isDir());
  QVERIFY(Backups(QStringLiteral("videoserverd.config")).isEmpty());
}

// Rows pair a broken text and a mode with the fault the user is told. The column counts from 1:
// the first text has 27 characters, so the error lies at column 28, just past its end. In "{ not
// json" it is the "n" at column 3.
void StartUpTest::AFileThatIsNoJsonIsMovedAsideWithTheUserToldWhere_data() {
  QTest::addColumn<QString>("text");
  QTest::addColumn<int>("mode");
  QTest::addColumn<QString>("fault");
  const QString path = trovix::GetConfigPath();
  // Readable by others or not, a truncated file is a syntax error, not a matter of rights.
  QTest::newRow("truncated, others may read")
      << "{\"account\": {\"email\": \"a@b\"" << 0644
      << "is not valid JSON: syntax error at line 1, column 28 (Missing ',' or '}' in object declaration).";
  QTest::newRow("truncated, owner only") << "{ not json" << 0600
                                         << "is not valid JSON: syntax error at line 1, column 3 (Missing '}' or "
                                            "object member name).";
  QTest::newRow("empty") << "" << 0600 << "is empty.";
  QTest::newRow("empty, others may read") << "" << 0644 << "is empty.";
}

// A broken file is kept as a backup, the user is told, and the start goes on with a new
// configuration. That one has no account yet, so the setup wizard follows the warning; the two
// answers are queued in that order.
void StartUpTest::AFileThatIsNoJsonIsMovedAsideWithTheUserToldWhere() {
  QFETCH(QString, text);
  QFETCH(int, mode);
  QFETCH(QString, fault);
  WriteText(trovix::GetConfigPath(), text.toStdString(), static_cast<mode_t>(mode));
  test_support::ModalAnswerer answerer;
  answerer.Enqueue(ModalAnswer::ByStandardButton(QMessageBox::Ok));
  answerer.Enqueue(ModalAnswer::Accept());
  trovix::CommandLineSettings commandLine;
  trovix::DesktopStartUp state;
  QCOMPARE(trovix::PrepareDesktop(commandLine, state), trovix::kContinueStartUp);
  const QStringList backups = Backups(QStringLiteral("videoserverd.config"));
  QCOMPARE(backups.size(), 1);
  // The backup holds the broken text unchanged, so the user can still repair it by hand. For the
  // empty rows it is an empty file.
  QCOMPARE(QString::fromStdString(ReadText(trovix::GetDataFilePath(backups[0]))), text);
  // Told first, with where the old file went; then the wizard.
  QCOMPARE(answerer.Seen().size(), 2u);
  QCOMPARE(answerer.Seen()[0].icon, QMessageBox::Warning);
  // The three-argument arg() fills all markers in one pass, so a "%" within a path or the fault
  // cannot be taken for a marker.
  QCOMPARE(answerer.Seen()[0].text, QStringLiteral("The configuration file %1 %2\n\nIt was moved to %3, and the "
                                                   "program starts with a new configuration.")
                                        .arg(trovix::GetConfigPath(), fault, trovix::GetDataFilePath(backups[0])));
  QCOMPARE(answerer.Seen()[1].className, QStringLiteral("trovix::SetupWizard"));
  QVERIFY(commandLine.forceStartBroadcast);  // the accepted wizard starts the server
  QVERIFY(ReadJson(trovix::GetConfigPath()).isObject());
  // Holds for the rows that began with 0644 too: the new file does not take over the mode of the
  // old one.
  QCOMPARE(ModeOf(trovix::GetConfigPath()), 0600u);
}

void StartUpTest::AMissingFileIsCreatedOwnerOnly() {
  test_support::ModalAnswerer answerer;
  answerer.Enqueue(ModalAnswer::Accept());
  trovix::CommandLineSettings commandLine;
  trovix::DesktopStartUp state;
  std::ostringstream errors;
  // std::cerr writes into a local buffer for the length of one call. The old buffer is put back
  // before the first QCOMPARE, because a failing QCOMPARE returns from the function and would
  // leave std::cerr pointing to a destroyed stream.
  std::streambuf* const stderrBuffer = std::cerr.rdbuf(errors.rdbuf());
  const int result = trovix::PrepareDesktop(commandLine, state);
  std::cerr.rdbuf(stderrBuffer);
  QCOMPARE(result, trovix::kContinueStartUp);
  // The first start has no file: that is no failure to report.
  QCOMPARE(errors.str(), std::string());
  // Distinguishes a start without a file from one that read a configuration, although both
  // continue.
  QVERIFY(!state.loaded);
  QCOMPARE(answerer.Seen().size(), 1u);  // nothing loaded: the wizard
  QCOMPARE(ModeOf(trovix::GetConfigPath()), 0600u);
  QVERIFY(ReadJson(trovix::GetConfigPath()).isMember("account"));
}

// Four members of the file have the wrong type, but three are reported: forceStreamAsActive is not
// one the desktop reads, so it stays out of the list and untouched in the document. The account is
// complete, so the warning is the one dialog and one answer is enough.
void StartUpTest::WronglyTypedValuesGetTheirDefaultsAndAreListedOnce() {
  // (Quotes written out: moc stops reading the file at a raw string spanning lines.)
  const std::string text =
      "{\"account\": {\"email\": \"user@example.org\", \"serverName\": \"Office\"},"
      " \"gui\": {\"desktop\": {\"isHidden\": \"yes\"}},"
      " \"cameras\": [{\"id\": 1, \"name\": \"Gate\", \"url\": \"rtsp://127.0.0.1/main\", \"useCamera\": \"no\","
      " \"streamLow\": \"small\", \"forceStreamAsActive\": \"yes\", \"usePtz\": true}]}";
  WriteText(trovix::GetConfigPath(), text);
  test_support::ModalAnswerer answerer;
  answerer.Enqueue(ModalAnswer::ByStandardButton(QMessageBox::Ok));
  test_support::LogCapture log;
  trovix::CommandLineSettings commandLine;
  trovix::DesktopStartUp state;
  QCOMPARE(trovix::PrepareDesktop(commandLine, state), trovix::kContinueStartUp);

  // What the desktop uses gets its default; the rest of the camera is read.
  QCOMPARE(state.store->Settings().ipCameras.size(), 1u);
  // The file says "no", yet the value is true: a string is not interpreted, the default takes its
  // place. usePtz, which has the right type, keeps the file's value, so one bad member does not
  // cost the camera its others.
  QVERIFY(state.store->Settings().ipCameras[0].useCamera);
  QVERIFY(state.store->Settings().ipCameras[0].usePtz);
  QCOMPARE(state.store->Settings().ipCameras[0].name, std::string("Gate"));
  QVERIFY(!state.store->Settings().isHidden);
  // What it does not use stays as it is.
  QCOMPARE(state.store->Document()["cameras"][0]["forceStreamAsActive"], Json::Value("yes"));

  QCOMPARE(answerer.Seen().size(), 1u);
  QCOMPARE(answerer.Seen()[0].icon, QMessageBox::Warning);
  // The lines are ordered by path, not as they stand in the file, where gui comes before cameras
  // and useCamera before streamLow.
  QCOMPARE(answerer.Seen()[0].text,
           QStringLiteral("Some values in the configuration file %1 have the wrong type. The program uses their "
                          "defaults and leaves the file as it is until you change a setting.\n\n"
                          "cameras[0].streamLow: expected an object, found a string\n"
                          "cameras[0].useCamera: expected a boolean, found a string\n"
                          "gui.desktop.isHidden: expected a boolean, found a string")
               .arg(trovix::GetConfigPath()));
  // The log words the same fault differently from the box, and names the file too, so it can be
  // understood without having seen the box.
  QVERIFY(log.Contains("cameras[0].useCamera is a string, expected a boolean"));
  QVERIFY(log.Contains(trovix::GetConfigPath().toStdString()));
  // Not written until the user changes something.
  QCOMPARE(ReadText(trovix::GetConfigPath()), text);
}

// With the window hidden and the broadcast forced, an incomplete configuration ends the program
// with 0 instead of raising the wizard. No answerer is set up, as no dialog may appear. The file
// must stay as it was, although hideMainWindow is a flag that a continued start would write into
// it.
void StartUpTest::TheSilentExitWritesNothing() {
  const std::string text =
      R"({"account": {"email": "", "serverName": "Office"}, "localView": {"useLocalView": false}})";
  WriteText(trovix::GetConfigPath(), text);
  trovix::CommandLineSettings commandLine;
  commandLine.hideMainWindow = true;
  commandLine.forceStartBroadcast = true;
  trovix::DesktopStartUp state;
  QCOMPARE(trovix::PrepareDesktop(commandLine, state), 0);
  QCOMPARE(ReadText(trovix::GetConfigPath()), text);
}

void StartUpTest::ACompleteConfigurationIsSavedWithTheCommandLineFlags() {
  // Written readable by others, so that the check of the mode below shows the save restricting it.
  WriteText(trovix::GetConfigPath(), kCompleteConfig, 0644);
  trovix::CommandLineSettings commandLine;
  commandLine.forceHiddenMode = true;
  commandLine.logFilePath = "/var/log/x.log";
  commandLine.logLimit = 8;
  trovix::DesktopStartUp state;
  QCOMPARE(trovix::PrepareDesktop(commandLine, state), trovix::kContinueStartUp);  // no wizard: nothing answers one
  // Looks at the file, not the settings in memory: forceHiddenMode must arrive as
  // gui.desktop.isHiddenMode, and the members the configuration lacked must have been filled in.
  const Json::Value saved = ReadJson(trovix::GetConfigPath());
  QCOMPARE(saved["gui"]["desktop"]["isHiddenMode"], Json::Value(true));
  QCOMPARE(saved["customDevInfo"]["modulesPath"], Json::Value(":/cdi_modules"));
  QCOMPARE(saved["customDevInfo"]["useModules"], Json::Value(true));
  // Searches the whole document as text, so the check does not depend on where in it the logging
  // profile keeps the path.
  QVERIFY(saved.toStyledString().find("/var/log/x.log") != std::string::npos);  // the logging profile
  QCOMPARE(saved["cameras"][0]["name"], Json::Value("Gate"));
  QCOMPARE(ModeOf(trovix::GetConfigPath()), 0600u);
  // These are made during the preparation and carried in the state, from which RunDesktop()
  // continues.
  QVERIFY(state.discoveryManager != nullptr);
  QVERIFY(state.applicationTranslator != nullptr && state.qtTranslator != nullptr);
}

void StartUpTest::AnUnchangedConfigurationIsNotRewritten() {
  WriteText(trovix::GetConfigPath(), kCompleteConfig);
  // One complete start: the state is local, so everything it owns is gone before the next call. A
  // QCOMPARE in here returns from the lambda, not from the test.
  const auto start = [](bool forceHiddenMode) {
    trovix::CommandLineSettings commandLine;
    commandLine.forceHiddenMode = forceHiddenMode;
    trovix::DesktopStartUp state;
    QCOMPARE(trovix::PrepareDesktop(commandLine, state), trovix::kContinueStartUp);
  };
  start(false);  // the first start completes the file
  // Taken after the first start, which does write: it adds the defaults that kCompleteConfig
  // leaves out. From here on the file is settled and serves as the reference.
  const ino_t completed = InodeOf(trovix::GetConfigPath());
  const std::string text = ReadText(trovix::GetConfigPath());
  QVERIFY(text != kCompleteConfig);

  // A save replaces the file by a new one, so the same inode means no save.
  QVERIFY(::chmod(trovix::GetConfigPath().toLocal8Bit().constData(), 0644) == 0);
  // The mode was loosened just before, which changes neither inode nor text. So this start has
  // nothing to save and must still tighten the mode to 0600.
  start(false);
  QCOMPARE(InodeOf(trovix::GetConfigPath()), completed);
  QCOMPARE(ReadText(trovix::GetConfigPath()), text);
  QCOMPARE(ModeOf(trovix::GetConfigPath()), 0600u);  // restricted all the same

  start(true);  // a flag that changes the document: saved
  QVERIFY(InodeOf(trovix::GetConfigPath()) != completed);
  QCOMPARE(ReadJson(trovix::GetConfigPath())["gui"]["desktop"]["isHiddenMode"], Json::Value(true));
}

// Every configuration among the fixtures (started as after a failure, so no
// setup wizard comes first): the first start rewrites the file exactly when the document
// it leaves differs from the one it read; the next start leaves the file as
// it is, byte for byte.
void StartUpTest::EveryFixtureIsRewrittenOnlyWhenChanged() {
  // Collected first and sorted below, as a directory iterator promises no order. The run and its
  // first failure are then the same on each machine.
  std::vector<std::string> paths;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(test_support::DataPath(""))) {
    if (entry.is_regular_file() && entry.path().extension() == ".config") paths.push_back(entry.path().string());
  }
  std::sort(paths.begin(), paths.end());
  int started = 0;
  for (const std::string& path : paths) {
    Json::Value document;
    // Files that do not parse, or hold something other than an object, are passed over: they would
    // be moved aside, which is a different path through the start-up.
    if (!trovix::LoadJsonFile(QString::fromStdString(path), document) || !document.isObject()) continue;
    // The fixture goes down in the layout the program itself writes, made from the parsed
    // document. What the start-up reads is then exactly `document`, and the comparison below is
    // free of formatting.
    const std::string text = utils::JsonFileText(document);
    WriteText(trovix::GetConfigPath(), text);
    const ino_t written = InodeOf(trovix::GetConfigPath());
    test_support::ModalAnswerer answerer;
    // A default instead of a queue, because it is not known beforehand which fixtures raise a
    // dialog.
    answerer.SetDefaultAnswer(ModalAnswer::Reject());
    trovix::CommandLineSettings commandLine;
    commandLine.restartedAfterFail = true;
    trovix::DesktopStartUp state;
    if (trovix::PrepareDesktop(commandLine, state) != trovix::kContinueStartUp) continue;  // refused
    ++started;
    const bool rewritten = InodeOf(trovix::GetConfigPath()) != written;
    // A dialog here may be nothing but the single report of wrong types. Such a file must not be
    // rewritten, even where defaults would change it, so the comparison of documents does not
    // apply.
    if (!answerer.Seen().empty()) {
      // Values of the wrong type, reported: the file waits for the user's change.
      QVERIFY2(answerer.Seen().size() == 1 && answerer.Seen()[0].text.startsWith(QStringLiteral("Some values")),
               path.c_str());
      QVERIFY2(!rewritten, path.c_str());
      continue;
    }
    // Checks both directions: a file rewritten without a change fails just as one left alone
    // despite a change. Document() is what the start-up ended with, `document` what it was given.
    QVERIFY2(rewritten == (state.store->Document() != document), path.c_str());

    const ino_t settled = InodeOf(trovix::GetConfigPath());
    const std::string settledText = ReadText(trovix::GetConfigPath());
    trovix::DesktopStartUp again;
    // A second start on what the first one left, with the same command line. It must find nothing
    // to do, or the file would be written at each start.
    QCOMPARE(trovix::PrepareDesktop(commandLine, again), trovix::kContinueStartUp);
    QVERIFY2(InodeOf(trovix::GetConfigPath()) == settled, path.c_str());
    QVERIFY2(ReadText(trovix::GetConfigPath()) == settledText, path.c_str());
    QVERIFY2(answerer.Seen().empty(), path.c_str());
  }
  // Guards against a pass in which nothing was tested, for example when the fixtures are not found
  // or all of them are skipped.
  QVERIFY(started > 0);
}

// Each kind of change a start-up makes to a settled file rewrites it, and the
// next start with the same command line leaves it alone.
void StartUpTest::EachKindOfChangeRewritesTheFile() {
  // One change to a settled start. `edit` alters the file beforehand, `commandLine` sets flags for
  // the start, and `what` names the case when it fails. The part a case does not need is `none`.
  struct Case {
    const char* what;
    std::function<void(Json::Value&)> edit;
    std::function<void(trovix::CommandLineSettings&)> commandLine;
  };
  // Generic, so that one lambda fits both function types of Case.
  const auto none = [](auto&) {};
  // "Added" and "removed" say what the start-up does, so the edit does the reverse. Taking
  // usePreview out of a camera makes the start-up put it back; giving a camera
  // specificControlHttps makes the start-up take it out. Either way the document differs from the
  // file and has to be saved.
  const Case cases[] = {
      {"a missing key filled by its default", [](Json::Value& d) { d["gui"]["desktop"].removeMember("language"); },
       none},
      {"a value normalised", [](Json::Value& d) { d["cameras"][0]["mdSensitivity"] = 150; }, none},
      {"a camera member added", [](Json::Value& d) { d["cameras"][0].removeMember("usePreview"); }, none},
      {"a camera member removed", [](Json::Value& d) { d["cameras"][0]["specificControlHttps"] = false; }, none},
      {"a DVR member added", [](Json::Value& d) { d["dvrs"][0].removeMember("archiveId"); }, none},
      {"a DVR member removed", [](Json::Value& d) { d["dvrs"][0]["gui"]["useArchive"] = true; }, none},
      {"an archive member added", [](Json::Value& d) { d["archive"].removeMember("webcamFrameRate"); }, none},
      {"an archive member removed", [](Json::Value& d) { d["archives"][0]["webcamFrameRate"] = 30; }, none},
      {"the hidden mode of the command line", none, [](trovix::CommandLineSettings& c) { c.forceHiddenMode = true; }},
      {"the hidden window of the command line", none, [](trovix::CommandLineSettings& c) { c.hideMainWindow = true; }},
      {"the log file of the command line", none,
       [](trovix::CommandLineSettings& c) {
         c.logFilePath = "/var/log/x.log";
         c.logLimit = 8;
       }},
      {"the modules' defaults", [](Json::Value& d) { d.removeMember("externalModules"); }, none},
      {"the custom device defaults", [](Json::Value& d) { d.removeMember("customDevInfo"); }, none},
  };
  Json::Value fixture = ReadJson(QString::fromStdString(test_support::DataPath("config/cross_reader.config")));
  // Completes the account. Without an email the wizard would come up, and nothing here answers it.
  fixture["account"]["email"] = "user@example.org";
  WriteText(trovix::GetConfigPath(), utils::JsonFileText(fixture));
  {
    // The first start brings the fixture into its settled form. The braces end its state before
    // the cases begin.
    trovix::CommandLineSettings commandLine;
    trovix::DesktopStartUp state;
    QCOMPARE(trovix::PrepareDesktop(commandLine, state), trovix::kContinueStartUp);
  }
  const Json::Value settled = ReadJson(trovix::GetConfigPath());
  // The edits reach into the first camera, DVR and archive. Indexing a missing element of a
  // Json::Value creates it, so an edit on an incomplete fixture would test something other than
  // its name says; this stops the test first.
  QVERIFY(settled["cameras"][0].isObject() && settled["dvrs"][0].isObject() && settled["archives"][0].isObject());
  for (const Case& c : cases) {
    // A fresh copy for each case, so that one edit does not carry over into the next.
    Json::Value document = settled;
    c.edit(document);
    WriteText(trovix::GetConfigPath(), utils::JsonFileText(document));
    // Two starts with the same flags: the first must replace the file and the second must not.
    // That shows the change settles, and that a repeated flag such as forceHiddenMode does not
    // count as a change again.
    for (const bool first : {true, false}) {
      const ino_t before = InodeOf(trovix::GetConfigPath());
      trovix::CommandLineSettings commandLine;
      c.commandLine(commandLine);
      trovix::DesktopStartUp state;
      QCOMPARE(trovix::PrepareDesktop(commandLine, state), trovix::kContinueStartUp);
      QVERIFY2((InodeOf(trovix::GetConfigPath()) != before) == first, c.what);
    }
  }
}

// Rejecting the wizard brings up a second dialog asking whether to stop, so two answers are
// needed. The start continues all the same, but without the broadcast the command line forced:
// there is no finished setup to broadcast from. An accepted wizard does the opposite and sets the
// flag.
void StartUpTest::ARejectedWizardClearsForcedBroadcast() {
  WriteText(trovix::GetConfigPath(), R"({"cameras": []})");
  test_support::ModalAnswerer answerer;
  answerer.Enqueue(ModalAnswer::Reject());
  answerer.Enqueue(ModalAnswer::ByStandardButton(QMessageBox::Yes));  // "Stop the setup process?"
  trovix::CommandLineSettings commandLine;
  commandLine.forceStartBroadcast = true;  // not hidden: no silent exit
  trovix::DesktopStartUp state;
  QCOMPARE(trovix::PrepareDesktop(commandLine, state), trovix::kContinueStartUp);
  QCOMPARE(answerer.Seen().size(), 2u);
  QVERIFY(!commandLine.forceStartBroadcast);
}

// The wizard takes a DVR/NVR's channel camera into the DVR/NVR and hands it
// back behind the standalone cameras; the file gets both, the channel map
// intact.
void StartUpTest::TheAcceptedWizardsDevicesAreWritten() {
  // Camera 3 is listed first but belongs to DVR 5, whose streams entry [3, "1"] ties it to channel
  // "1". Gate, camera 1, stands alone. After the wizard Gate comes first and Hall 1 second.
  WriteText(trovix::GetConfigPath(),
            R"({"cameras": [{"id": 3, "name": "Hall 1", "url": "rtsp://127.0.0.8/ch1"},)"
            R"( {"id": 1, "name": "Gate", "url": "rtsp://127.0.0.7/main"}],)"
            R"( "dvrs": [{"id": 5, "name": "Hall", "ip": "127.0.0.8", "streams": [[3, "1"]]}]})");
  test_support::ModalAnswerer answerer;
  answerer.Enqueue(ModalAnswer::Accept());  // the account is incomplete: the wizard
  trovix::CommandLineSettings commandLine;
  trovix::DesktopStartUp state;
  QCOMPARE(trovix::PrepareDesktop(commandLine, state), trovix::kContinueStartUp);
  QCOMPARE(answerer.Seen().size(), 1u);
  QVERIFY(commandLine.forceStartBroadcast);
  const Json::Value written = ReadJson(trovix::GetConfigPath());
  QCOMPARE(written["cameras"].size(), 2u);
  QCOMPARE(written["cameras"][0]["name"].asString(), std::string("Gate"));
  QCOMPARE(written["cameras"][1]["name"].asString(), std::string("Hall 1"));
  QCOMPARE(written["dvrs"].size(), 1u);
  // The map refers to the camera by id, not by position. So it must still say 3 and "1" after the
  // camera moved from first to second place.
  QCOMPARE(written["dvrs"][0]["streams"][0][0].asInt(), 3);
  QCOMPARE(written["dvrs"][0]["streams"][0][1].asString(), std::string("1"));
  // The same link seen from the camera's side, in the settings held in memory.
  QCOMPARE(state.store->Settings().ipCameras.at(1).dvrId, utils::EntityId::FromInt(5));
}

void StartUpTest::AFolderRemovedInTheWizardGoesOnlyOnceSaved_data() {
  QTest::addColumn<bool>("saved");
  QTest::newRow("saved") << true;
  QTest::newRow("the save fails") << false;
}

// The wizard that runs at start asks, as the main window's does, to delete the
// folder of an archive its archive page removed: it goes once the settings
// without the archive are written, not before and not otherwise, and a save
// that fails is told to the user.
void StartUpTest::AFolderRemovedInTheWizardGoesOnlyOnceSaved() {
  QFETCH(bool, saved);
  const std::string main = home_->File("main");
  const std::string other = home_->File("other");
  std::filesystem::create_directories(main);
  std::filesystem::create_directories(other);
  // A recording marks the folder: whether it survives tells if the folder was deleted. The main
  // archive's folder must stay in both rows.
  std::ofstream(other + "/recorded.daxo") << "recorded";
  // No account: the wizard runs.
  WriteText(trovix::GetConfigPath(), R"({"archive": {"id": 1, "path": ")" + main +
                                         R"("}, "archives": [{"id": 5, "name": "Other", "path": ")" + other +
                                         R"("}]})");
  test_support::ModalAnswerer answerer;
  // The dialogs nest. The first answer clicks the wizard's button, and that click returns after
  // the next two answers have dealt with the manager and its question. Then this lambda runs and
  // closes the wizard. By that time the start-up has read the file, so replacing it with a
  // directory spoils the save and not the load.
  for (const auto& answer : shell_test::RemoveAnArchiveWithItsFolderInTheWizard([saved](QDialog* wizard) {
         if (!saved) {
           // A directory where the file goes: no write can replace it.
           QFile::remove(trovix::GetConfigPath());
           QDir().mkpath(trovix::GetConfigPath());
         }
         wizard->accept();
       })) {
    answerer.Enqueue(answer);
  }
  // A failed save is told, not only logged.
  if (!saved) answerer.Enqueue(ModalAnswer::ByRole(QMessageBox::AcceptRole));
  trovix::CommandLineSettings commandLine;
  trovix::DesktopStartUp state;
  QCOMPARE(trovix::PrepareDesktop(commandLine, state), trovix::kContinueStartUp);
  // Wizard, manager and question, and a fourth dialog when the save fails.
  QCOMPARE(answerer.Seen().size(), saved ? 3u : 4u);
  if (!saved) {
    QCOMPARE(answerer.Seen()[3].icon, QMessageBox::Warning);
    QCOMPARE(answerer.Seen()[3].text,
             QStringLiteral("The settings could not be saved: the configuration file %1 cannot be written. The "
                            "program runs with them and tries again to save them when they change and when it "
                            "ends.\n\nThe folders you asked to delete with the removed archives were not deleted, "
                            "as the settings without those archives are not saved.")
                 .arg(trovix::GetConfigPath()));
  }
  // The archive is gone from the settings in memory in both rows; a failed save does not bring it
  // back. The folder is what depends on the save, as the next check shows: a file still listing
  // the archive must not point to a deleted folder.
  QCOMPARE(state.store->Settings().archives.count(utils::EntityId::FromInt(5)), 0u);
  QCOMPARE(std::filesystem::exists(other + "/recorded.daxo"), !saved);
  QVERIFY(std::filesystem::exists(main));
  // With its one entry removed, the list is left out of the file entirely. The failing row has a
  // directory at this path and nothing to read.
  if (saved) QVERIFY(!ReadJson(trovix::GetConfigPath()).isMember("archives"));
}

// The first pass hides the window, which puts the member into the file. The second starts from
// that file without the flag and must take the member out again, so hiding by command line does
// not carry on into later starts.
void StartUpTest::HidingTheWindowLastsOneStart() {
  WriteText(trovix::GetConfigPath(), kCompleteConfig);
  for (const bool hide : {true, false}) {
    trovix::CommandLineSettings commandLine;
    commandLine.hideMainWindow = hide;
    trovix::DesktopStartUp state;
    QCOMPARE(trovix::PrepareDesktop(commandLine, state), trovix::kContinueStartUp);
    QCOMPARE(ReadJson(trovix::GetConfigPath())["gui"]["desktop"].isMember("hideMainWindow"), hide);
  }
}

// The start-up hands the window its settings instead of the window
// converting the document again: they are the settings the document gives,
// whatever the file held and the command line said.
void StartUpTest::TheWindowIsHandedTheSettingsItWouldReadFromTheDocument() {
  std::vector<std::string> configs = {kCompleteConfig};
  for (const char* name :
       {"cross_reader.config", "dvr_channels.config", "unknown_keys.config", "archive_sizes.config"}) {
    configs.push_back(ReadText(QString::fromStdString(test_support::DataPath("config/" + std::string(name)))));
  }
  // A file that already carries the flag, also started without it on the command line. Here file
  // and command line disagree, and the settings handed over must agree with the final document.
  Json::Value hidden = ReadJson(QString::fromStdString(test_support::DataPath("config/cross_reader.config")));
  hidden["gui"]["desktop"]["hideMainWindow"] = true;
  configs.push_back(hidden.toStyledString());
  // Turns settings into a document from an empty object, so that everything they save is compared
  // at once. The single comparisons before it point to the member at fault more directly.
  const auto written = [](const trovix::ApplicationSettings& settings) {
    Json::Value document(Json::objectValue);
    trovix::ApplicationSettingsToJson(settings, document);
    return document;
  };
  for (const std::string& config : configs) {
    for (const bool hide : {false, true}) {
      WriteText(trovix::GetConfigPath(), config);
      // An incomplete account: the wizard, rejected, and its question whether to stop answered yes.
      test_support::ModalAnswerer answerer;
      // One answer for whatever dialog comes, since the configurations differ in what they raise.
      // The cast gives null for the wizard, which is rejected. A message box with a Yes button
      // gets Yes, and one without it is rejected as well.
      answerer.SetDefaultAnswer(ModalAnswer::Call([](QDialog* dialog) {
        auto* box = qobject_cast<QMessageBox*>(dialog);
        QAbstractButton* yes = box != nullptr ? box->button(QMessageBox::Yes) : nullptr;
        if (yes != nullptr) {
          yes->click();
        } else {
          dialog->reject();
        }
      }));
      trovix::CommandLineSettings commandLine;
      commandLine.hideMainWindow = hide;
      trovix::DesktopStartUp state;
      QCOMPARE(trovix::PrepareDesktop(commandLine, state), trovix::kContinueStartUp);
      trovix::ApplicationSettings read;
      trovix::ApplicationSettingsFromJson(state.store->Document(), read);
      QCOMPARE(state.store->Settings().hideMainWindow, read.hideMainWindow);
      QCOMPARE(state.store->Settings().geometry, read.geometry);
      QCOMPARE(state.store->Settings().ipCameras.size(), read.ipCameras.size());
      QCOMPARE(written(state.store->Settings()), written(read));
    }
  }
}

void StartUpTest::ExternalModulesGetTheirDefaults() {
  // The manager is shared by both cases and records the calls made to it, so the record is cleared
  // before each start.
  const auto manager = CMainApp::GetExternalModulesManager();
  const std::pair<const char*, const char*> cases[] = {
      {R"({"cameras": [{"id": 1, "url": "rtsp://x/"}]})", R"({"enabled": true, "path": ""})"},
      {R"({"cameras": [{"id": 1, "url": "rtsp://x/"}], "externalModules": {"enabled": false}})",
       R"({"enabled": false})"},
  };
  // Without an externalModules section the manager gets the defaults, enabled with an empty path.
  // An existing section is handed on as it stands: {"enabled": false} gains no path.
  for (const auto& [config, handed] : cases) {
    WriteText(trovix::GetConfigPath(), config);
    manager->ClearCalls();
    test_support::ModalAnswerer answerer;
    answerer.Enqueue(ModalAnswer::Reject());  // the account is incomplete: the wizard
    answerer.Enqueue(ModalAnswer::ByStandardButton(QMessageBox::Yes));
    trovix::CommandLineSettings commandLine;
    trovix::DesktopStartUp state;
    QCOMPARE(trovix::PrepareDesktop(commandLine, state), trovix::kContinueStartUp);
    // The order is part of the check: the settings are handed over between Lock and Unlock, and
    // once per start.
    QCOMPARE(manager->Calls(), (std::vector<std::string>{"Lock", "Setup", "Unlock"}));
    Json::Value expected;
    Json::Reader().parse(handed, expected);
    QCOMPARE(manager->Settings(), expected);
  }
}

void StartUpTest::TheMainWindowRunsTheEventLoopUntilClosed() {
  // The window checks for updates at once: its cloud address is a loopback
  // port that refuses, so the check looks up no host.
  WriteText(trovix::GetConfigPath(),
            "{\"account\": {\"email\": \"user@example.org\", \"serverName\": \"Office\"},"
            " \"cameras\": [{\"id\": 1, \"name\": \"Gate\", \"url\": \"rtsp://127.0.0.7/main\"}],"
            " \"gui\": {\"desktop\": {}}, \"network\": {\"korvaneApiUrl\": \"http://127.0.0.1:9/\"}}");
  // The cast holds because RunStartUpTest() creates the application as a TrovixApplication.
  auto& app = static_cast<trovix::TrovixApplication&>(*QCoreApplication::instance());
  trovix::CommandLineSettings commandLine;
  trovix::DesktopStartUp state;
  QCOMPARE(trovix::PrepareDesktop(commandLine, state), trovix::kContinueStartUp);
  // Queued before RunDesktop(), which blocks until the program quits. The timer fires once the
  // event loop runs, when the window exists and is shown, and closing the window there lets
  // RunDesktop() return.
  QTimer::singleShot(0, [&app] {
    QVERIFY(app.MainWindow() != nullptr);
    QVERIFY(app.MainWindow()->isVisible());
    QCOMPARE(app.MainWindow()->windowTitle(), QStringLiteral("Korvane Server"));
    // The settings the start-up read and handed over.
    QCOMPARE(app.MainWindow()->GetSettings().ipCameras.size(), std::size_t(1));
    QCOMPARE(app.MainWindow()->GetSettings().ipCameras[0].name, std::string("Gate"));
    app.MainWindow()->close();  // closing quits
  });
  QCOMPARE(trovix::RunDesktop(app, commandLine, state), 0);
  QVERIFY(state.applicationTranslator == nullptr);  // the window took them
  // With this off, Qt does not quit just because no window is left open. The loop ended above
  // because the main window's closing quits the program.
  QVERIFY(!QGuiApplication::quitOnLastWindowClosed());
  QCOMPARE(QApplication::palette().color(QPalette::Active, QPalette::Link), QColor("#4F81BC"));
  QCOMPARE(QApplication::palette().color(QPalette::Disabled, QPalette::LinkVisited), QColor("#4F81BC"));
}

void StartUpTest::AQuitThatChangedNothingLeavesTheFile_data() {
  QTest::addColumn<QByteArray>("camera");
  QTest::addColumn<QByteArray>("desktop");
  // A stored position and size, so that both rows start with a window geometry the quit has no
  // reason to change.
  const QByteArray placed("\"geometry\": [10, 10, 400, 500]");
  QTest::newRow("sound") << QByteArray("\"useCamera\": true") << placed;
  QTest::newRow("a value of the wrong type") << QByteArray("\"useCamera\": \"no\"") << placed;
}

void StartUpTest::AQuitThatChangedNothingLeavesTheFile() {
  QFETCH(QByteArray, camera);
  QFETCH(QByteArray, desktop);
  // A whole desktop run: the start-up, the window, the quit that saves. The
  // cloud address is a loopback port that refuses; a geometry fits the
  // screen, so the window keeps it.
  WriteText(trovix::GetConfigPath(),
            "{\"account\": {\"email\": \"user@example.org\", \"serverName\": \"Office\"},"
            " \"cameras\": [{\"id\": 1, \"name\": \"Gate\", \"url\": \"rtsp://127.0.0.7/main\", "
            "\"forceStreamAsActive\": \"yes\", " +
                camera.toStdString() +
                "}],"
                " \"gui\": {\"desktop\": {" +
                desktop.toStdString() +
                "}},"
                " \"network\": {\"korvaneApiUrl\": \"http://127.0.0.1:9/\"}, \"unknownSection\": {\"kept\": 1}}");
  // Answers the warning of the second row, which returns at each start because the wrong value
  // stays in the file. The first row needs no answer.
  test_support::ModalAnswerer answerer;
  answerer.SetDefaultAnswer(ModalAnswer::ByStandardButton(QMessageBox::Ok));
  auto& app = static_cast<trovix::TrovixApplication&>(*QCoreApplication::instance());
  trovix::CommandLineSettings commandLine;
  // A full session: prepare, run, apply `change` to the live window, close. Capturing `change` by
  // reference is fine, as RunDesktop() returns after the timer has fired.
  const auto run = [&](const std::function<void(trovix::RosterWindow&)>& change) {
    trovix::DesktopStartUp state;
    QCOMPARE(trovix::PrepareDesktop(commandLine, state), trovix::kContinueStartUp);
    QTimer::singleShot(0, [&app, &change] {
      change(*app.MainWindow());
      app.MainWindow()->close();  // closing quits, and the quit saves
    });
    QCOMPARE(trovix::RunDesktop(app, commandLine, state), 0);
  };

  // The first start may settle a sound file; what it leaves is what the next
  // run finds.
  trovix::DesktopStartUp settle;
  QCOMPARE(trovix::PrepareDesktop(commandLine, settle), trovix::kContinueStartUp);
  const std::string settled = ReadText(trovix::GetConfigPath());
  // Time as well as text, since a rewrite with identical contents would show in the time alone.
  const auto settledAt = ModifiedAt(trovix::GetConfigPath());

  // A session that changes nothing. In the second row the wrong "no" must survive too: the default
  // used in its place is not a change by the user.
  run([](trovix::RosterWindow&) {});
  QCOMPARE(ReadText(trovix::GetConfigPath()), settled);
  QCOMPARE(ModifiedAt(trovix::GetConfigPath()), settledAt);

  // Flips whatever the current value is, so the test does not depend on the default. The value is
  // kept outside the lambda because the window is gone when the file is checked.
  bool notify = false;
  run([&notify](trovix::RosterWindow& window) {
    notify = !window.GetSettings().notifyUpdates;
    window.GetSettings().notifyUpdates = notify;
  });
  QVERIFY(ReadText(trovix::GetConfigPath()) != settled);
  // This time the file was really written, so what follows shows a save merging the settings into
  // the document instead of replacing it: the new value is there beside the members the desktop
  // does not read.
  const Json::Value written = ReadJson(trovix::GetConfigPath());
  trovix::ApplicationSettings read;
  trovix::ApplicationSettingsFromJson(written, read);
  QCOMPARE(read.notifyUpdates, notify);
  // What the desktop does not know is kept.
  QCOMPARE(written["unknownSection"]["kept"], Json::Value(1));
  QCOMPARE(written["cameras"][0]["forceStreamAsActive"], Json::Value("yes"));
}

void StartUpTest::LogFileTakesDebugToFatalButNotRtsp() {
  const QString path = trovix::GetDataFilePath(QStringLiteral("videoserver.log"));
  trovix::SetupLogFile(path.toStdString(), 4);
  ulxlog::Logger rtsp("rtsp", true);
  ULX_DEBUG(trovix) << "debug line";
  ULX_TRACE(trovix) << "trace line";
  // The file is read through a separate stream, so the lines have to be out of the log's buffers
  // first.
  ulxlog::LogCore::Get().Flush();
  const std::string text = ReadText(path);
  // The log core is shared by the whole process, while the file lies in this test's temporary
  // directory. Its sink is removed so that later tests do not log to it; the text has been read by
  // then.
  ulxlog::LogCore::Get().RemoveAllSinks();
  QVERIFY(text.find("debug line") != std::string::npos);
  QVERIFY(text.find("trace line") == std::string::npos);
  QCOMPARE(ModeOf(path), 0600u);
  QCOMPARE(rtsp.HasSink(ulxlog::kError), false);
}

void StartUpTest::RollingLogSizes() {
  // The result is 512 times the limit, so 4 gives 2048, while 0 gives 1 and not 0. For -1 the
  // product wraps around to 4294967296 - 512 = 4294966784.
  QCOMPARE(trovix::RollingLogSize(0), 1u);
  QCOMPARE(trovix::RollingLogSize(4), 2048u);
  QCOMPARE(trovix::RollingLogSize(1), 512u);
  QCOMPARE(trovix::RollingLogSize(-1), 4294966784u);  // 32-bit unsigned arithmetic
}

// Under the program's own application object.
static int RunStartUpTest(int argc, char** argv) {
  // Created before the test object and destroyed after it, so that windows, dialogs and timers in
  // the tests have an application throughout. The tests that run the main window fetch this object
  // through QCoreApplication::instance().
  trovix::TrovixApplication app(argc, argv);
  StartUpTest test;
  return QTest::qExec(&test, argc, argv);
}
// Takes a function where the other tests hand over a class, because the application object here
// has to be a TrovixApplication.
TROVIX_QTEST_MAIN_FUNCTION(RunStartUpTest)

#include "startup_test.moc"
