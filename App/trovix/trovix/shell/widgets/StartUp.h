// The desktop program's start-up: from the command line to the running event
// loop with the main window, and the exit code. TrovixMain runs it all;
// its pieces are here for the tests.
#pragma once

#include <QString>
#include <QStringList>

#include <json/value.h>

#include <cstdint>
#include <memory>
#include <string>

#include "config/ApplicationSettings.h"
#include "config/ConfigurationStore.h"
#include "shell/CommandLineSettings.h"
#include "utils/json_helpers.h"

class QMessageBox;
class QTranslator;

namespace discovery {
class DiscoveryManager;
}

namespace trovix {

class TrovixApplication;

// main: starts loading the font configuration (WarmUp, waited for before the
// main window), enters the data directory (1 when it cannot), starts the
// crash-dump manager, creates the application, starts loading the
// image-format plug-ins (as the fonts), parses the command line, migrates
// legacy settings, ends at once for "post-install" and "pre-rm" (0), takes the
// single-instance lock (0 when another instance holds it, 1 on error), opens
// the log file, waits "start-delay" seconds, then PrepareDesktop and
// RunDesktop.
int TrovixMain(int argc, char** argv);

// What the start-up holds from reading the configuration until the event
// loop has ended.
struct DesktopStartUp {
  DesktopStartUp();
  ~DesktopStartUp();  // deletes the translators unless the main window took them
  DesktopStartUp(const DesktopStartUp&) = delete;
  DesktopStartUp& operator=(const DesktopStartUp&) = delete;

  // The configuration, made by PrepareDesktop and handed to the main window.
  std::unique_ptr<ConfigurationStore> store;
  bool loaded = false;
  QTranslator* applicationTranslator = nullptr;
  QTranslator* qtTranslator = nullptr;
  std::shared_ptr<::discovery::DiscoveryManager> discoveryManager;  // held until the event loop ends
};

// PrepareDesktop's answer when the start-up goes on to the main window.
constexpr int kContinueStartUp = -1;

// Reads the configuration file: a missing one is created 0600; one that is
// empty or not JSON, or cannot be opened and is owner-only, is moved aside and
// the user told where it went (1 when it cannot be moved); one that cannot be
// opened and may be others' ends with the rights warning and 1. Converts it:
// values of the wrong type get their defaults and are listed in one message,
// and the file is then not written by the start-up unless the wizard runs;
// other failures show a message and give 1. Installs the translators, hands
// the media core its external-modules settings, ends silently (0) when the
// command line says so, runs the setup wizard when the configuration is
// incomplete, and saves the configuration (ConfigurationStore::Save), which
// writes the file only when the start changed it; once saved, deletes the
// folders the wizard was asked to delete with removed archives
// (DeleteRemovedArchiveFolders). A save that fails is told to the user and
// deletes nothing. Returns kContinueStartUp or the exit code.
int PrepareDesktop(CommandLineSettings& commandLine, DesktopStartUp& state);
// Creates the main window over the start-up's configuration (moved out of
// the state) and runs the event loop; its result, or 1 when a runtime error left
// it.
int RunDesktop(TrovixApplication& app, const CommandLineSettings& commandLine, DesktopStartUp& state);

// The warning that ends the start-up when the configuration file cannot be
// opened and may be read by others.
std::unique_ptr<QMessageBox> MakeConfigRightsWarning();

// The warning of a start-up whose save failed: the settings are not on disk,
// and the program goes on with them (the store tries again at its next save);
// with foldersKept, the folders the user asked to delete with removed
// archives were not deleted.
std::unique_ptr<QMessageBox> MakeSaveFailedWarning(const QString& configPath, bool foldersKept);

// What is wrong with a configuration file that did not load: empty, not
// JSON (with the line, column and what the parser found there, from its
// messages) or not readable.
QString DescribeUnreadableConfig(const QString& path, bool syntax, bool empty, const std::string& messages);
// One line of the message on values of the wrong type: "path: expected a
// boolean, found a string".
QString DescribeWronglyTypedValue(const utils::JsonReadFault& fault);
// The message on values of the wrong type in the file, with its lines.
QString WronglyTypedValuesText(const QString& path, const QStringList& lines);

// Moves "KorvaneServer.ini" into the configuration file once: an existing
// configuration is copied to its time-stamped name first, and the INI file
// gets its time-stamped name only after the configuration was written.
void MigrateLegacySettings();
// Takes the account uid from "uniq.txt" in the data directory and deletes
// the file; an unreadable or empty file stays and the uid is unchanged.
void ImportUniqIdFile(trovix::ApplicationSettings& settings);

// Adds the log file's sink: debug to fatal of every channel but "rtsp", to a
// rolling file of RollingLogSize(logLimit) KiB.
void SetupLogFile(const std::string& path, int logLimit);
// logLimit * 512 in 32-bit unsigned arithmetic, 1 when that is 0.
std::uint32_t RollingLogSize(int logLimit);

// The language of the configuration when it loaded, else the default
// locale's; then InstallTranslators (shell/Translators.h).
void SetupTranslators(QTranslator*& applicationTranslator, QTranslator*& qtTranslator, bool loaded,
                      const QString& language);
}  // namespace trovix
