#include "shell/widgets/StartUp.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QRegularExpression>
#include <QSettings>
#include <QTranslator>

#include <exception>
#include <mutex>

#include "BreakpadManager.h"
#include "appsettings/ArchiveRules.h"
#include "appsettings/widgets/LocalArchiveManager.h"
#include "common/AppPaths.h"
#include "common/PlatformHooks.h"
#include "common/ProductInfo.h"
#include "config/ApplicationSettingsJson.h"
#include "config/LegacyImport.h"
#include "platform/ulxlog/appenders.h"
#include "platform/ulxlog/core.h"
#include "platform/vscore/http/tls_library.h"
#include "platform/vscore/media/main_app.h"
#include "platform/vscore/utils/clock.h"
#include "platform/vscore/utils/file.h"
#include "platform/vscore/utils/signals.h"
#include "platform/vscore/utils/strings.h"
#include "shell/InstanceCtl.h"
#include "shell/Translators.h"
#include "shell/widgets/TrovixApplication.h"
#include "shell/widgets/WarmUp.h"
#include "ulxlog/log.h"
#include "utils/file_security.h"
#include "wizard/widgets/SetupWizard.h"

namespace trovix {

namespace {

// Texts set here are translated in the context "StartUp".
class Texts {
  Q_DECLARE_TR_FUNCTIONS(StartUp)
};

constexpr int kOwnerOnly = 0600;

void RestrictConfigPermissions(const QString& path) {
  if (!utils::SetFilePermissionSecurity(path.toStdString(), kOwnerOnly)) {
    ULX_ERROR(trovix) << "Failed to set security permissions to configuration file";
  }
}

void Warn(const QString& text) {
  QMessageBox box(QMessageBox::Warning, QString::fromUtf8(trovix::kProductName), text, QMessageBox::Ok);
  box.exec();
}

// Step by step as the start-up needs it: false when the program must end
// with exitCode.
bool ReadConfigFile(DesktopStartUp& state, int& exitCode) {
  const QString& configPath = state.store->Path();
  if (!QFile::exists(configPath)) {
    // No file is the first start, not a fault: nothing is read, nothing reported.
    state.loaded = false;
    trovix::SaveJsonFile(configPath, state.store->Document());
    RestrictConfigPermissions(configPath);
    return true;
  }
  utils::JsonFileError_t error = utils::JsonFileError_t::kNone;
  std::string messages;
  state.loaded = trovix::LoadJsonFile(configPath, state.store->Document(), &error, &messages);
  if (state.loaded) return true;
  // A file that cannot be opened at all may be another user's: it stays, and
  // the program ends. One whose text is read is the user's to have back.
  if (error != utils::JsonFileError_t::kSyntax &&
      !utils::CheckFilePermissionSecurity(configPath.toStdString(), kOwnerOnly)) {
    MakeConfigRightsWarning()->exec();
    exitCode = 1;
    return false;
  }
  const QString fault = DescribeUnreadableConfig(configPath, error == utils::JsonFileError_t::kSyntax,
                                                 QFileInfo(configPath).size() == 0, messages);
  const QString movedTo = trovix::BackupFile(configPath, true);
  ULX_ERROR(trovix) << fault.toStdString();
  if (movedTo.isNull()) {
    // Going on would write a new file over the one that could not be read.
    Warn(fault + QStringLiteral("\n\n") +
         Texts::tr("It could not be moved aside, so the program ends and leaves it as it is."));
    exitCode = 1;
    return false;
  }
  ULX_INFO(trovix) << "The configuration file was moved to " << movedTo.toStdString();
  Warn(fault + QStringLiteral("\n\n") +
       Texts::tr("It was moved to %1, and the program starts with a new configuration.").arg(movedTo));
  return true;
}

// The values of the wrong type, logged and listed in one message.
void ReportWronglyTypedValues(const QString& path, const std::vector<utils::JsonReadFault>& faults) {
  if (faults.empty()) return;
  QStringList lines;
  for (const utils::JsonReadFault& fault : faults) {
    ULX_WARN(trovix) << "Configuration file " << path.toStdString() << ": "
                     << (fault.path.empty() ? std::string("a value") : fault.path) << " is " << fault.found
                     << ", expected " << fault.expected << "; its default is used";
    lines << DescribeWronglyTypedValue(fault);
  }
  Warn(WronglyTypedValuesText(path, lines));
}

// True when the document got the modules' defaults.
bool SetupExternalModules(Json::Value& document) {
  const bool missing = !document.isMember("externalModules");
  if (missing) ext_modules::ExternalModulesManager::SetDefaultSettings(document);
  const auto manager = CMainApp::GetExternalModulesManager();
  std::lock_guard<ext_modules::ExternalModulesManager> lock(*manager);
  manager->Setup(document);
  return missing;
}

}  // namespace

QString DescribeUnreadableConfig(const QString& path, bool syntax, bool empty, const std::string& messages) {
  if (empty) return Texts::tr("The configuration file %1 is empty.").arg(path);
  if (!syntax) return Texts::tr("The configuration file %1 could not be read.").arg(path);
  // The parser's first message: "* Line 2, Column 7" and what it found there.
  const QRegularExpression first(QStringLiteral("Line (\\d+), Column (\\d+)\\s*\\n\\s*([^\\n]*)"));
  const QRegularExpressionMatch match = first.match(QString::fromStdString(messages));
  if (!match.hasMatch()) return Texts::tr("The configuration file %1 is not valid JSON.").arg(path);
  return Texts::tr("The configuration file %1 is not valid JSON: syntax error at line %2, column %3 (%4).")
      .arg(path, match.captured(1), match.captured(2), match.captured(3).trimmed());
}

QString DescribeWronglyTypedValue(const utils::JsonReadFault& fault) {
  // The reader's words for the types, translated here.
  static const char* const kTypes[] = {
      QT_TRANSLATE_NOOP("StartUp", "a boolean"),
      QT_TRANSLATE_NOOP("StartUp", "an integer"),
      QT_TRANSLATE_NOOP("StartUp", "a non-negative integer"),
      QT_TRANSLATE_NOOP("StartUp", "a number"),
      QT_TRANSLATE_NOOP("StartUp", "a text"),
      QT_TRANSLATE_NOOP("StartUp", "an identifier"),
      QT_TRANSLATE_NOOP("StartUp", "an object"),
      QT_TRANSLATE_NOOP("StartUp", "an array of integers"),
      QT_TRANSLATE_NOOP("StartUp", "a string"),
      QT_TRANSLATE_NOOP("StartUp", "an array"),
  };
  const auto translated = [](const std::string& text) {
    for (const char* type : kTypes) {
      if (text == type) return Texts::tr(type);
    }
    return QString::fromStdString(text);
  };
  const QString where =
      fault.path.empty() ? Texts::tr("(a value read from a copy)") : QString::fromStdString(fault.path);
  return Texts::tr("%1: expected %2, found %3").arg(where, translated(fault.expected), translated(fault.found));
}

QString WronglyTypedValuesText(const QString& path, const QStringList& lines) {
  return Texts::tr(
             "Some values in the configuration file %1 have the wrong type. The program uses their defaults "
             "and leaves the file as it is until you change a setting.")
             .arg(path) +
         QStringLiteral("\n\n") + lines.join(QLatin1Char('\n'));
}

std::unique_ptr<QMessageBox> MakeConfigRightsWarning() {
  return std::make_unique<QMessageBox>(
      QMessageBox::Warning, QString::fromUtf8(trovix::kProductName),
      QCoreApplication::translate("QApplication", "Insufficient rights to access the configuration file."),
      QMessageBox::Ok);
}

std::unique_ptr<QMessageBox> MakeSaveFailedWarning(const QString& configPath, bool foldersKept) {
  QString text = Texts::tr(
                     "The settings could not be saved: the configuration file %1 cannot be written. The program "
                     "runs with them and tries again to save them when they change and when it ends.")
                     .arg(configPath);
  if (foldersKept) {
    text += QStringLiteral("\n\n") +
            Texts::tr(
                "The folders you asked to delete with the removed archives were not deleted, as the "
                "settings without those archives are not saved.");
  }
  return std::make_unique<QMessageBox>(QMessageBox::Warning, QString::fromUtf8(trovix::kProductName), text,
                                       QMessageBox::Ok);
}

DesktopStartUp::DesktopStartUp() = default;

DesktopStartUp::~DesktopStartUp() {
  delete applicationTranslator;
  delete qtTranslator;
}

int PrepareDesktop(CommandLineSettings& commandLine, DesktopStartUp& state) {
  state.store = std::make_unique<ConfigurationStore>(trovix::GetConfigPath(), commandLine.Overrides());
  ConfigurationStore& store = *state.store;
  int exitCode = 0;
  if (!ReadConfigFile(state, exitCode)) return exitCode;
  std::vector<utils::JsonReadFault> faults;
  try {
    // A value the reader cannot take gets its default, and is named below.
    faults = store.ReadSettings();
  } catch (const std::exception& e) {  // std::runtime_error and JsonCpp's Json::Exception alike
    ULX_ERROR(trovix) << "Failed to read the configuration file " << store.Path().toStdString() << ": " << e.what();
    Warn(Texts::tr("The configuration file %1 cannot be used: %2").arg(store.Path(), QString::fromUtf8(e.what())));
    return 1;
  }
  ReportWronglyTypedValues(store.Path(), faults);
  ApplicationSettings& settings = store.Settings();
  SetupTranslators(state.applicationTranslator, state.qtTranslator, state.loaded, settings.language);
  const bool modulesDefaulted = SetupExternalModules(store.Document());
  state.discoveryManager = CMainApp::GetDiscoveryManager();

  if (commandLine.IsSilentExit(state.loaded, settings)) return 0;
  // A start-up that changes nothing in the document leaves the file alone
  // rather than rewriting megabytes of cameras. A new file and the modules'
  // defaults are written; a file with values of the wrong type is the
  // user's to correct, and waits for a change of theirs (its defaults stand
  // in the document already).
  if ((!state.loaded || modulesDefaulted) && faults.empty()) store.MarkUnwritten();
  RemovedArchiveFolders removedFolders;
  if (commandLine.NeedSetupWizard(state.loaded, settings)) {
    trovix::SetupWizardOutcome outcome = trovix::RunSetupWizard(settings, store.Document());
    // Any accepted run starts the server here, the copy flow's too.
    commandLine.forceStartBroadcast = outcome.accepted;
    settings = std::move(outcome.settings);
    removedFolders = std::move(outcome.removedArchiveFolders);
    // The wizard's answers are a change of the user's.
    if (outcome.documentChanged || !state.loaded || modulesDefaulted) store.MarkUnwritten();
  }
  bool saved = false;
  try {
    saved = store.Save();
    // The window takes these settings as they would read from the document:
    // the flag is the command line's alone (the settings' writer drops it).
    settings.hideMainWindow = commandLine.hideMainWindow;
  } catch (const std::exception& e) {
    ULX_ERROR(trovix) << e.what();
    return 1;
  }
  RestrictConfigPermissions(store.Path());
  // As after the main window's wizard: a folder goes with its archive only
  // once the settings without it are written, and never one that holds the
  // data directory or another archive.
  if (saved) {
    DeleteRemovedArchiveFolders(removedFolders, settings, nullptr);
  } else {
    // What the user may just have chosen in the wizard is not on disk.
    MakeSaveFailedWarning(store.Path(), !FoldersToDelete(removedFolders, settings.archives).isEmpty())->exec();
  }
  return kContinueStartUp;
}

int RunDesktop(TrovixApplication& app, const CommandLineSettings& commandLine, DesktopStartUp& state) {
  // The configuration as the start-up has just read and written it: the
  // window need not read and convert the file again.
  app.Setup(commandLine, std::move(state.store), state.applicationTranslator, state.qtTranslator);
  state.applicationTranslator = nullptr;  // the main window owns them now
  state.qtTranslator = nullptr;
  QGuiApplication::setQuitOnLastWindowClosed(false);
  try {
    return QApplication::exec();
  } catch (const std::exception& e) {
    ULX_ERROR(trovix) << "Runtime exception, err: " << e.what();
    return 1;
  }
}

int TrovixMain(int argc, char** argv) {
  ulxlog::LogForbiddenGuard logGuard;
  WarmUp fonts([] { LoadFontConfiguration(); });
  if (!trovix::EnterDataDir()) return 1;
  const std::string dumps = utils::GetCurrentDir() + utils::GetPathSeparator() + "dumps";
  utils::RotateFilesByLastModifTime(dumps, 20);
  korvane_debug::CreateBreakpadManager(dumps.c_str(), "videoserver");
  utils::BlockSigpipeSignal();
  trovix::SetupCaFileEnv();

  TrovixApplication app(argc, argv);
  QCoreApplication::addLibraryPath(trovix::GetAppFilePath(QStringLiteral("plugins")));
  WarmUp imageFormats(LoadImageFormatPlugins);
  CommandLineSettings commandLine;
  CommandLineSettings::Parse(argc, argv, commandLine);
  MigrateLegacySettings();
  if (commandLine.postInstall) return 0;
  if (commandLine.preRm) {
    trovix::RunPreRemovalHook();
    return 0;
  }

  InstanceCtl instance;
  if (instance.Status() == kInstanceRunning) {
    instance.NotifyRunningInstance();
    return 0;
  }
  if (instance.Status() != kInstanceLocked) return 1;

  commandLine.logFilePath = trovix::GetDataFilePath(QStringLiteral("videoserver.log")).toLocal8Bit().toStdString();
  SetupLogFile(commandLine.logFilePath, commandLine.logLimit);
  ULX_INFO(trovix) << "Starting " << trovix::kProductName << " " << trovix::kVersionText;
  utils::InitializeOpensslLibrary();
  if (!commandLine.disableRestart) trovix::PlatformRestartHook(commandLine.restartedAfterFail);
  ULX_INFO(trovix) << "IS RESTARTED_AFTER_FAIL: " << (commandLine.restartedAfterFail ? 1 : 0);
  if (commandLine.startDelay != 0) utils::Sleep(commandLine.startDelay * 1000LL);

  DesktopStartUp state;
  const int code = PrepareDesktop(commandLine, state);
  if (code != kContinueStartUp) return code;
  // The main window's first widget needs the fonts, and its icons the image formats.
  fonts.Wait();
  imageFormats.Wait();
  return RunDesktop(app, commandLine, state);
}

void MigrateLegacySettings() {
  const QString iniPath = trovix::GetLegacyIniPath();
  if (!QFile::exists(iniPath)) return;
  try {
    trovix::ApplicationSettings settings;
    {
      QSettings store(iniPath, QSettings::IniFormat);
      trovix::ImportLegacySettings(store, settings);
    }
    ImportUniqIdFile(settings);
    Json::Value document;
    trovix::ApplicationSettingsToJson(settings, document);
    const QString configPath = trovix::GetConfigPath();
    if (QFile::exists(configPath)) trovix::BackupFile(configPath, false);
    if (!trovix::SaveJsonFile(configPath, document)) {
      // The INI file stays, so the next start imports it again.
      ULX_ERROR(trovix) << "Failed to save configuration file: " << configPath.toStdString();
      return;
    }
  } catch (const std::exception& e) {
    ULX_ERROR(trovix) << "Failed to import the legacy settings: " << e.what();
    return;
  }
  trovix::BackupFile(iniPath, true);
}

void ImportUniqIdFile(trovix::ApplicationSettings& settings) {
  const std::string path = trovix::GetDataFilePath(QStringLiteral("uniq.txt")).toStdString();
  if (!utils::IsFileExists(path)) return;
  std::string text;
  if (!utils::ReadFile(path, &text) || text.empty()) return;
  settings.account.uid = QString::fromStdString(utils::TrimString(text));
  utils::Remove(path);
}

std::uint32_t RollingLogSize(int logLimit) {
  const std::uint32_t size = static_cast<std::uint32_t>(logLimit) * 512u;
  return size == 0 ? 1 : size;
}

void SetupLogFile(const std::string& path, int logLimit) {
  ulxlog::FilterRuleSet rules;
  rules.insert(ulxlog::FilterRule(62));  // debug to fatal
  rules.insert(ulxlog::FilterRule("rtsp", 0));
  auto sink = std::make_shared<ulxlog::LogSink>();
  sink->AddAppender(std::make_shared<ulxlog::RollingFileAppender>(path, RollingLogSize(logLimit), 1, 1));
  ulxlog::LogCore::Get().AddSink(rules, sink);
}

void SetupTranslators(QTranslator*& applicationTranslator, QTranslator*& qtTranslator, bool loaded,
                      const QString& language) {
  InstallTranslators(applicationTranslator, qtTranslator, loaded ? language : QString());
}

}  // namespace trovix
