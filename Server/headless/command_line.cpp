/*
 * Turns the program's arguments into one CommandLineOptions value with a mode, or into a usage
 * message and no value. A table built once describes the options; it drives the parsing, the usage
 * listing and the hiding of secrets. The evaluation then tests the modes in a fixed order, and the
 * first one given wins. The simple modes fill in only what they need, while the others first share
 * a common set of paths, network, logging and retry values. Evaluation is not free of side
 * effects: it can apply logging settings and change the current directory.
 */
#include "headless/command_line.h"

#include <cstring>
#include <iostream>
#include <string>

#include <json/value.h>

#include "headless/archive_export.h"
#include "korvane_rest/client.h"
#include "platform/vscore/utils/env.h"
#include "platform/vscore/utils/file.h"
#include "platform/vscore/utils/strings.h"
#include "platform/vscore/utils/url.h"
#include "utils/getoptxx/getoptxx.h"
#include "utils/getoptxx/usage.h"
#include "utils/json_helpers.h"
#include "video_server_lite/config_loader.h"
#include "video_server_lite/logging_settings.h"
#include "video_server_lite/tls_identity.h"

namespace video_server_lite {
namespace {

namespace getoptxx = utils::getoptxx;

// A relative path made absolute against the current directory; an empty or
// absolute path stays as it is.
std::string FromStartDir(const std::string& path) {
  // An empty path must stay empty, because later code takes it to mean that no file was named;
  // joined to the current directory it would name a folder.
  if (path.empty() || path.front() == '/') return path;
  return utils::JoinPath(utils::GetCurrentDir(), path);
}
using getoptxx::Option;

// The placeholders in ${...} are left for PrintUsage, which receives this text together with the
// program's name and the option list.
constexpr char kUsage[] =
    "Usage: ${PROGRAM} [OPTION]...\n"
    "       ${PROGRAM} [OPTION]... [--config-filename <FILE>]\n"
    "       ${PROGRAM} [OPTION]... --attach --email <EMAIL> --server-name <NAME> [--serial-number <SN>] "
    "[--serial-number-format <FMT>] [--log-file-path <FILE>]\n"
    "       ${PROGRAM} [OPTION]... --attach --token <TOKEN> [--serial-number <SN>] "
    "[--serial-number-format <FMT>] [--log-file-path <FILE>]\n"
    "       ${PROGRAM} [OPTION]... --attach --iface <IFACE> [--serial-number <SN>] "
    "[--serial-number-format <FMT>] [--log-file-path <FILE>]\n"
    "       ${PROGRAM} [OPTION]... --attach --serial-number <SN> [--serial-number-format <FMT>] "
    "[--log-file-path <FILE>]\n"
    "       ${PROGRAM} [OPTION]... --restore-config --email <EMAIL> --password <PWD> "
    "--server-name <NAME|ServerID|UIN> --config-sections=\"camera|accounts|...|*\" "
    "--config-filename <FILE> [--log-file-path <FILE>]\n"
    "       ${PROGRAM} [OPTION]... --restore-config-interactive [--email <EMAIL>] [--password <PWD>] "
    "[--server-name <NAME|ServerID|UIN>] [--config-sections=\"camera|accounts|...|*\"] "
    "[--config-filename <FILE>] [--log-file-path <FILE>]\n"
    "       ${PROGRAM} [OPTION]... --hwaccel-test [--config-filename <FILE>]\n"
    "       ${PROGRAM} [OPTION]... --record <FILE> --rec-url <URL>\n"
    "       ${PROGRAM} [OPTION]... --record <FILE> --config-filename <FILE> --rec-cam-id <ID> "
    "[--rec-cam-stream <QUALITY>]\n"
    "       ${PROGRAM} [OPTION]... --recovery-archive-db [--config-filename <FILE> | "
    "--archive-directory <DIR>]\n"
    "       ${PROGRAM} [OPTION]... --export <FILE> --config-filename <FILE> --export-cam-id <ID> "
    "[--export-cam-stream <QUALITY>] --export-from <TIME> --export-to <TIME>\n"
    "Korvane video server.\n"
    "\n"
    "Options:\n"
    "${OPTIONS}\n";

// The option table, in the order of the usage listing.
struct OptionTable {
  // Each assignment does two things: it appends the option to the list that is parsed and shown,
  // and keeps a handle by which the evaluation asks for it. Moving a line therefore moves its
  // entry in the usage listing, and a new option needs both a line here and a member below.
  OptionTable() {
    version = Flag('v', "version", "display version information and exit");
    extVersion = Flag('V', "ext-version", "display extended version information and exit");
    help = Flag('h', "help", "display this help and exit");
    configFilename = Value('c', "config-filename", "FILE", "path to configuration file");
    activeConfig = Value(0, "active-config", "FILE", "path to active configuration file (lua script)");
    dumpsPath = Value('d', "dumps-path", "DIR", "path to dumps dir");
    logFilePath = Value('l', "log-file-path", "FILE",
                        "path to log file (can be overriden by logging settings in the config file)");
    korvaneApiUrl = Value(0, "korvane-api-url", "URL", "base URL for Korvane API");
    personalize = Flag(0, "personalize", "personalize this server and exit");
    // A separate option and not a second name of --personalize, so code that looks for this mode
    // has to test both.
    attach = Flag(0, "attach", "alias for --personalize");
    restoreConfig = Flag(0, "restore-config", "restore server configuration from cloud");
    restoreConfigInteractive =
        Flag(0, "restore-config-interactive", "restore server configuration from cloud (interactive mode)");
    configSections = Value(0, "config-sections", "\"account|cameras|...\" or \"*\"",
                           "cloud config sections to restore, separated by '|'; '*' restores all sections");
    password = Value(0, "password", "PASSWORD", "Korvane account password");
    serverName = Value('s', "server-name", "NAME", "server name");
    email = Value('e', "email", "EMAIL", "email");
    token = Value(0, "token", "TOKEN", "token");
    iface = Value(0, "iface", "IFACE", "network interface (e.g. eth0)");
    deviceId = Value(0, "device-id", "DEVID", "unique ID (can be used instead mac address)");
    timestamp = Value(0, "timestamp", "TIMESTAMP", "personalization time");
    serialNumber = Value(0, "serial-number", "SN", "device serial number");
    serialNumberFormat = Value(0, "serial-number-format", "FORMAT", "device serial number format");
    vendor = Value(0, "vendor", "VENDOR", "device vendor");
    retryTimeout = Value(0, "retry-timeout", "SEC", "retry 'attach' operation every SEC seconds upon network failure");
    retryMaxNumber = Value(0, "retry-max-number", "N", "maximum number of 'attach' opertation retries");
    httpProxy = Value('p', "http-proxy", "URL", "HTTP proxy URL");
    postInstall = Flag('i', "post-install", "perform post install actions");
    buildType =
        Value(0, "build-type", "BUILD_TYPE", "replace the original videoserver build type with the provided one");
    hwaccelTest = Flag(0, "hwaccel-test",
                       "run benchmark for all supported hardware video accelerations and exit(with optional "
                       "results saving to configuration file)");
    record = Value(0, "record", "FILE",
                   "record video and audio streams to file for some url or camera's stream from configuration "
                   "file. Extension of file must be .daxo");
    recUrl = Value(0, "rec-url", "URL", "url of streams source for recording");
    recCamId = Value(0, "rec-cam-id", "ID", "camera's id for recording, must exists in the configuration file");
    recCamStream = Value(0, "rec-cam-stream", "QUALITY",
                         "camera's stream's quality for recording: high, low, medium, must exists in the "
                         "configuration file");
    recoveryArchiveDb = Flag(0, "recovery-archive-db", "perform archive database recovery");
    archiveDirectory = Value(0, "archive-directory", "DIR", "path to archive directory");
    exportFile = Value(0, "export", "FILE",
                       "copy a camera's recording out of its archive into a video file, without re-encoding; the "
                       "extension of file (.mp4 or .mkv) chooses the format");
    exportCamId = Value(0, "export-cam-id", "ID", "camera's id for export, must exist in the configuration file");
    exportCamStream = Value(0, "export-cam-stream", "QUALITY",
                            "camera's stream's quality for export: high (the default), low, medium");
    exportFrom = Value(0, "export-from", "TIME",
                       "start of the export: local time \"YYYY-MM-DD HH:MM:SS\" or seconds since the epoch; the "
                       "export begins at the key frame before it");
    exportTo = Value(0, "export-to", "TIME", "end of the export, left out: local time or seconds, as --export-from");
  }

  Option Flag(char shortName, const char* longName, const char* description) {
    return Make(shortName, longName).SetDescription(description).AddToList(&list);
  }
  Option Value(char shortName, const char* longName, const char* argument, const char* description) {
    return Make(shortName, longName)
        .SetDescription(description)
        .SetHasArgument(true)
        .SetArgumentName(argument)
        .AddToList(&list);
  }
  // A short name of 0 means that there is none, and the option is then built from its long name
  // alone.
  static Option Make(char shortName, const char* longName) {
    return shortName != 0 ? Option(shortName, longName) : Option(std::string(longName));
  }

  getoptxx::OptionList list;
  Option version, extVersion, help, configFilename, activeConfig, dumpsPath, logFilePath, korvaneApiUrl, personalize,
      attach, restoreConfig, restoreConfigInteractive, configSections, password, serverName, email, token, iface,
      deviceId, timestamp, serialNumber, serialNumberFormat, vendor, retryTimeout, retryMaxNumber, httpProxy,
      postInstall, buildType, hwaccelTest, record, recUrl, recCamId, recCamStream, recoveryArchiveDb, archiveDirectory,
      exportFile, exportCamId, exportCamStream, exportFrom, exportTo;
};

// Built on the first call and kept for the life of the process, so references to the table stay
// valid. Parsing and hiding secrets work with the same option objects.
const OptionTable& Table() {
  static const OptionTable table;
  return table;
}

// The comparison is strict: "a.mp4" passes, but a bare ".mp4" does not, as there would be no name
// before the extension.
bool HasSuffix(const std::string& text, const std::string& suffix) {
  return text.size() > suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// The numbers are those used for quality throughout the options: high is 1, medium 2 and low 4. An
// unknown name gives no value, so that the caller can report it.
std::optional<int> QualityOf(const std::string& name) {
  if (name == "high") return 1;
  if (name == "medium") return 2;
  if (name == "low") return 4;
  return std::nullopt;
}

class Evaluation {
 public:
  // The table and the parsed arguments are held by reference and must outlive this object; the
  // program's name is its own copy.
  Evaluation(const OptionTable& table, const getoptxx::ParsedArguments& args, std::string program)
      : t_(table), args_(args), program_(std::move(program)) {}

  std::optional<CommandLineOptions> Run();

 private:
  bool Given(const Option& option) const { return getoptxx::IsOptionSet(args_, option); }
  std::string ValueOf(const Option& option) const { return getoptxx::GetOptionValue(args_, option); }
  // An option that is not given reads as 0, so callers for which 0 is a meaningful value have to
  // test Given first.
  int IntOf(const Option& option) const { return getoptxx::GetOptionValueOr<int>(args_, option, 0); }
  // Prints the usage to standard error and returns the empty result, so a failed check can leave
  // with a single return. Requested help goes to standard output instead.
  std::optional<CommandLineOptions> UsageFailure() const {
    getoptxx::PrintUsage(program_, kUsage, t_.list, std::cerr);
    return std::nullopt;
  }

  std::optional<CommandLineOptions> Record(CommandLineOptions& options) const;
  std::optional<CommandLineOptions> Export(CommandLineOptions& options) const;
  void FillCommon(CommandLineOptions& options) const;
  void FillDumps(CommandLineOptions& options) const;
  std::optional<CommandLineOptions> Personalize(CommandLineOptions& options) const;
  std::optional<CommandLineOptions> RestoreConfig(CommandLineOptions& options) const;
  std::optional<CommandLineOptions> Run(CommandLineOptions& options) const;

  const OptionTable& t_;
  const getoptxx::ParsedArguments& args_;
  std::string program_;
};

// Chooses the mode by order of precedence: help, the version modes and post-install, then the
// modes for testing, recovery, recording and export, and last those that need the common settings.
// With both --help and --record given, only the help is printed and the recording options are
// never checked.
std::optional<CommandLineOptions> Evaluation::Run() {
  CommandLineOptions options;
  // Set before anything else so that each mode has a build type; --build-type replaces it below,
  // in time for the version modes.
  options.settings.system.buildType = GetPlatformName();
  if (Given(t_.help)) {
    options.mode = kHelp;
    getoptxx::PrintUsage(program_, kUsage, t_.list, std::cout);
    return options;
  }
  if (Given(t_.buildType)) options.settings.system.buildType = ValueOf(t_.buildType);
  // The first pair spells out its type with a reference, which fixes the type for the whole list,
  // so the options are not copied. The order matters when several are given: --version comes
  // before --ext-version.
  for (const auto& [option, mode] : {std::pair<const Option&, Mode_t>{t_.version, kVersion},
                                     {t_.extVersion, kExtVersion},
                                     {t_.postInstall, kPostInstall}}) {
    if (Given(option)) {
      options.mode = mode;
      return options;
    }
  }
  // The modes below do real work, so a crash of theirs leaves a dump where
  // the run mode's would go.
  if (Given(t_.hwaccelTest)) {
    options.mode = kHwAccelTest;
    // Taken as given, without the default path that FillCommon would supply, so an empty path here
    // means that none was named.
    options.configPath = ValueOf(t_.configFilename);
    FillDumps(options);
    return options;
  }
  if (Given(t_.recoveryArchiveDb)) {
    options.mode = kRecoveryArchiveDb;
    options.archiveDirectory = ValueOf(t_.archiveDirectory);
    options.configPath = ValueOf(t_.configFilename);
    FillDumps(options);
    return options;
  }
  if (Given(t_.record)) {
    FillDumps(options);
    return Record(options);
  }
  // Tested after --record, so with both options the recording is chosen and the export ignored.
  if (Given(t_.exportFile)) {
    FillDumps(options);
    return Export(options);
  }

  // Must run before the calls below: Personalize reads the serial number it stores, and
  // RestoreConfig and Run read the configuration path, which may be the default one.
  FillCommon(options);
  if (Given(t_.personalize) || Given(t_.attach)) return Personalize(options);
  // When both restore options are given, this test fails and the interactive mode is taken.
  if (Given(t_.restoreConfig) && !Given(t_.restoreConfigInteractive)) return RestoreConfig(options);
  if (Given(t_.restoreConfigInteractive)) {
    options.mode = kRestoreConfigInteractive;
    Settings::RestoreRequest& request = options.settings.restoreRequest;
    // The values are assigned by position, in the order email, password, server name, sections.
    // Missing options give empty strings, which the interactive mode takes as questions to ask.
    request = {ValueOf(t_.email), ValueOf(t_.password), ValueOf(t_.serverName), ValueOf(t_.configSections)};
    // Overwrites the default path that FillCommon may have set. Left empty, it makes the
    // interactive mode ask for the file instead of silently choosing one.
    options.configPath = ValueOf(t_.configFilename);
    return options;
  }
  return Run(options);
}

// Accepts two sources, a URL or a camera of the configuration file. Wrong values are noted in a
// flag and not returned at once, so that the extension and the quality can both be reported before
// the usage is printed.
std::optional<CommandLineOptions> Evaluation::Record(CommandLineOptions& options) const {
  options.mode = kRecord;
  const std::string file = ValueOf(t_.record);
  const std::string extension = ".daxo";
  bool failed = false;
  // The size test comes first because compare would be given a position that wrapped below zero
  // for a name shorter than the five characters of the extension.
  if (file.size() < extension.size() ||
      file.compare(file.size() - extension.size(), extension.size(), extension) != 0) {
    std::cerr << "Ivalid extension for output filename" << std::endl;
    failed = true;
  }
  // A URL takes precedence: if it is given, the camera options are not looked at and no
  // configuration path is stored. The last field records which source is in use, true here and
  // false for a camera.
  if (Given(t_.recUrl)) {
    options.record = RecordParams{file, ValueOf(t_.recUrl), utils::EntityId::FromInt(0), 1, true};
  } else if (Given(t_.recCamId) && Given(t_.configFilename)) {
    int quality = 1;
    if (Given(t_.recCamStream)) {
      const std::string stream = ValueOf(t_.recCamStream);
      if (stream == "medium") {
        quality = 2;
      } else if (stream == "low") {
        quality = 4;
      } else if (stream != "high") {
        std::cerr << "Ivalid stream's quality" << std::endl;
        failed = true;
      }
    }
    options.record = RecordParams{file, std::string(), utils::EntityId::FromInt(IntOf(t_.recCamId)), quality, false};
    options.configPath = ValueOf(t_.configFilename);
  } else {
    return UsageFailure();
  }
  if (failed) return UsageFailure();
  // The move is written out because options is a reference parameter, which a plain return would
  // copy into the optional.
  return std::move(options);
}

// Collects the request in a local value and stores it only once each check has passed. Missing
// options end it at once, while wrong values are reported one after another before the usage.
std::optional<CommandLineOptions> Evaluation::Export(CommandLineOptions& options) const {
  options.mode = kExport;
  if (!Given(t_.configFilename) || !Given(t_.exportCamId) || !Given(t_.exportFrom) || !Given(t_.exportTo)) {
    return UsageFailure();
  }
  ExportParams request;
  request.filePath = ValueOf(t_.exportFile);
  request.cameraId = utils::EntityId::FromInt(IntOf(t_.exportCamId));
  bool failed = false;
  if (!HasSuffix(request.filePath, ".mp4") && !HasSuffix(request.filePath, ".mkv")) {
    std::cerr << "Invalid extension for output filename: .mp4 or .mkv" << std::endl;
    failed = true;
  }
  if (Given(t_.exportCamStream)) {
    const std::optional<int> quality = QualityOf(ValueOf(t_.exportCamStream));
    if (!quality) {
      std::cerr << "Invalid stream's quality" << std::endl;
      failed = true;
    }
    // The fallback of 1 only fills the field after an unknown name; the failure noted above still
    // stops the export.
    request.quality = quality.value_or(1);
  }
  // The second half of each pair is a reference into request, so the parsed time lands directly in
  // fromUs or toUs. With values in its place, the loop would fill temporary copies.
  for (const auto& [option, value] :
       {std::pair<const Option&, std::int64_t&>{t_.exportFrom, request.fromUs}, {t_.exportTo, request.toUs}}) {
    if (!ParseExportTime(ValueOf(option), &value)) {
      std::cerr << "Invalid time '" << ValueOf(option) << "': \"YYYY-MM-DD HH:MM:SS\" or seconds since the epoch"
                << std::endl;
      failed = true;
    }
  }
  // Compared only when nothing has failed, since a time that did not parse would cause a second,
  // misleading message. The end is left out of the export, so equal times are refused as well:
  // from 100 to 100 seconds covers nothing.
  if (!failed && request.toUs <= request.fromUs) {
    std::cerr << "The export's end must come after its start" << std::endl;
    failed = true;
  }
  if (failed) return UsageFailure();
  options.configPath = ValueOf(t_.configFilename);
  options.exportRequest = request;
  return std::move(options);
}

void Evaluation::FillCommon(CommandLineOptions& options) const {
  Settings& settings = options.settings;
  options.configPath = ValueOf(t_.configFilename);
  options.activeConfigPath = ValueOf(t_.activeConfig);
  // The default applies only when neither file is named. With just --active-config given, the
  // configuration path stays empty, and Run then skips reading a configuration file.
  if (options.configPath.empty() && options.activeConfigPath.empty()) options.configPath = GetDefaultConfigPath();

  settings.network.korvaneApiUrl = ValueOf(t_.korvaneApiUrl);
  if (settings.network.korvaneApiUrl.empty()) settings.network.korvaneApiUrl = korvane_rest::kDefaultApiBaseUrl;

  // Both become 0 when not given. RunWithRetries then has no delays and makes a single attempt.
  options.retryTimeout = IntOf(t_.retryTimeout);
  options.retryMaxNumber = IntOf(t_.retryMaxNumber);

  settings.system.vendor = ValueOf(t_.vendor);
  settings.system.deviceSerialNumber = ValueOf(t_.serialNumber);
  settings.system.deviceSerialNumberFormat = ValueOf(t_.serialNumberFormat);

  const std::string logFile = ValueOf(t_.logFilePath);
  if (!logFile.empty()) {
    Settings::Logging logging;
    logging.path = logFile;
    logging.isTruncate = true;
    logging.sizeKb = 4096;
    // Takes effect during parsing, not later with the other settings, so what is logged from here
    // on can already go to the named file. The same values are kept in the settings for the code
    // that reads them afterwards.
    ApplyLoggingSettings(logging);
    settings.logging = logging;
  }

  FillDumps(options);

  settings.network.httpProxyUrl = ValueOf(t_.httpProxy);
  // Derived from the URL, so the two fields cannot disagree: the proxy is in use exactly when a
  // URL was given.
  settings.network.useHttpProxy = !settings.network.httpProxyUrl.empty();
}

// Looks for the folder in three places: the option, then the environment variable, then "dumps" by
// the program's own directory. It is separate from FillCommon so that the modes that return early
// can call it alone.
void Evaluation::FillDumps(CommandLineOptions& options) const {
  options.dumpsPath = ValueOf(t_.dumpsPath);
  if (options.dumpsPath.empty() && !utils::GetEnv("KORVANE_DUMPS_PATH", &options.dumpsPath)) {
    // The name is appended without a separator, so this relies on GetProgramExeDir returning a
    // path that ends in one.
    options.dumpsPath = utils::GetProgramExeDir() + "dumps";
  }
  std::string dumpsNumber;
  // Read as the crash-dump manager reads it: a negative number is none.
  if (utils::GetEnv("KORVANE_DUMPS_NUM", &dumpsNumber)) {
    utils::StringToInt(dumpsNumber, &options.dumpsNumber, false);
  }
}

// Accepts two forms. One names the account, by email and server name or by a token; the other has
// no account and identifies the device by its network interface or serial number. Mixed input such
// as --email with --iface but no --server-name fits neither and prints the usage.
std::optional<CommandLineOptions> Evaluation::Personalize(CommandLineOptions& options) const {
  options.mode = kPersonalize;
  Settings::Account& account = options.settings.account;
  const bool token = Given(t_.token);
  if ((Given(t_.email) && Given(t_.serverName)) || token) {
    account.serverName = ValueOf(t_.serverName);
    // A token travels in the email field and takes precedence over an email given beside it.
    // RunPersonalize later passes this field on as the login.
    account.email = token ? ValueOf(t_.token) : ValueOf(t_.email);
    account.iface = ValueOf(t_.iface);
    account.deviceId = ValueOf(t_.deviceId);
    account.personalizationTime = ValueOf(t_.timestamp);
    // Being given is not enough, since an option may carry an empty value, as in --token "". The
    // server name may be empty only together with a token.
    if (account.email.empty() || (!token && account.serverName.empty())) return UsageFailure();
    return std::move(options);
  }
  if ((Given(t_.iface) || Given(t_.serialNumber)) && !Given(t_.email) && !Given(t_.serverName)) {
    account.iface = ValueOf(t_.iface);
    // The serial number is read from the settings, where FillCommon has already put it. One of the
    // two must be non-empty for the device to be identified.
    if (account.iface.empty() && options.settings.system.deviceSerialNumber.empty()) return UsageFailure();
    return std::move(options);
  }
  return UsageFailure();
}

std::optional<CommandLineOptions> Evaluation::RestoreConfig(CommandLineOptions& options) const {
  options.mode = kRestoreConfig;
  // This mode cannot ask for anything, so its four options have to be on the command line. The
  // file is not among them, because FillCommon falls back to the default path.
  if (!Given(t_.email) || !Given(t_.password) || !Given(t_.serverName) || !Given(t_.configSections)) {
    return UsageFailure();
  }
  Settings::RestoreRequest& request = options.settings.restoreRequest;
  request = {ValueOf(t_.email), ValueOf(t_.password), ValueOf(t_.serverName), ValueOf(t_.configSections)};
  if (options.configPath.empty() || request.email.empty() || request.serverName.empty() || request.sections.empty()) {
    return UsageFailure();
  }
  return std::move(options);
}

// Prepares the normal run. The configuration is read here just to learn its data directory, so
// that the process is already in that folder when the server starts.
std::optional<CommandLineOptions> Evaluation::Run(CommandLineOptions& options) const {
  options.mode = kRun;
  if (!options.configPath.empty()) {
    Json::Value document;
    LoadConfigFile(options.configPath, document);
    const std::string cwd = ReadDataDirectoryKey(options.configPath, document);
    if (!cwd.empty()) {
      // The files named on the command line are the caller's: they keep
      // naming the same files from the configuration's directory. A
      // relative "cwd" is taken from where the server started, once: the
      // loader goes to the same folder, not on from this one.
      options.configPath = FromStartDir(options.configPath);
      // Both paths have to be resolved before EnterDataDirectory changes the current directory.
      // Started in /srv with "a.config" and a data directory of /data, the path becomes
      // /srv/a.config; resolved afterwards, it would be /data/a.config.
      options.activeConfigPath = FromStartDir(options.activeConfigPath);
      options.settings.system.cwd = utils::ExpandPath(cwd);
      // A folder that cannot be made or entered stops the start: the server
      // never records where it happened to be started instead.
      EnterDataDirectory(options.settings.system.cwd);
    }
  }
  // These options describe an account or a device to link and mean nothing to a normal run. They
  // are refused so that a forgotten --attach shows up as a usage error.
  if (Given(t_.email) || Given(t_.serverName) || Given(t_.iface)) return UsageFailure();
  return std::move(options);
}

}  // namespace

std::optional<CommandLineOptions> ParseCommandLine(int argc, const char* const* argv) {
  const OptionTable& table = Table();
  getoptxx::ParsedArguments args;
  getoptxx::ParseArguments(argc, argv, table.list, &args, 0);
  // The standard allows an empty argument list, and the first entry may be null, so both are
  // tested before it becomes a string.
  const std::string program = argc > 0 && argv[0] != nullptr ? argv[0] : "";
  // The temporary object refers to args, which lives until this function returns, and Run is
  // finished by then.
  return Evaluation(table, args, program).Run();
}

// Overwrites the secret values inside the process's own argument strings, which is why argv is not
// constant here. It has to run after ParseCommandLine, which would otherwise read the filled-in
// characters as the values.
void HideSecretArguments(int argc, char** argv) {
  const OptionTable& table = Table();
  // Only the options in this list are visited. One that carries a new secret has to be added here,
  // and also to the condition below if its value is a URL.
  getoptxx::ForEachOptionValue(argc, argv, table.list, {table.password, table.token, table.httpProxy, table.recUrl},
                               [&table](const getoptxx::Option& option, char* value) {
                                 if (option != table.httpProxy && option != table.recUrl) {
                                   // The length stays the same and the terminating null is kept,
                                   // so "abc" becomes "xxx" and the neighbouring arguments are not
                                   // touched.
                                   std::memset(value, 'x', std::strlen(value));
                                   return;
                                 }
                                 // A URL stays readable; only what its log line leaves out goes.
                                 for (const auto& [begin, end] : utils::FindUrlSecrets(value))
                                   std::memset(value + begin, 'x', end - begin);
                               });
}

}  // namespace video_server_lite
