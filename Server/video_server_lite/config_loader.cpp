#include "video_server_lite/config_loader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <optional>
#include <set>
#include <vector>

#include "BreakpadManager.h"
#include "config_schema/camera_schedules.h"
#include "platform/viddb/sensors.h"
#include "platform/vscore/media/main_app.h"
#include "platform/vscore/utils/file.h"
#include "ulxlog/log.h"
#include "utils/json_file.h"
#include "utils/json_helpers.h"
#include "video_server_lite/config_sections.h"
#include "video_server_lite/logging_settings.h"
#include "video_server_lite/tls_identity.h"

namespace video_server_lite {

std::string GetDefaultConfigPath() { return utils::GetProgramExeDir() + "videoserverd.config"; }

namespace {

// Why the file at the path cannot be read, as the system says it.
std::string UnreadableBecause(const std::string& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return std::strerror(errno);
  if (S_ISDIR(status.st_mode)) return std::strerror(EISDIR);
  const int file = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (file < 0) return std::strerror(errno);
  ::close(file);
  return "it could not be read";
}

}  // namespace

void LoadConfigFile(const std::string& path, Json::Value& document) {
  utils::JsonFileError_t error = utils::JsonFileError_t::kNone;
  std::string messages;
  if (utils::ReadJsonFile(path, document, &error, &messages)) return;
  if (error == utils::JsonFileError_t::kSyntax) {
    throw VideoServerError("configuration file syntax error: " + messages);
  }
  throw VideoServerError("cannot open configuration file: `" + path + "': " + UnreadableBecause(path));
}

std::string NormalizePathValue(const std::string& text) { return utils::NormalizePath(text); }

bool IsExistingFile(const std::string& path) {
  if (path.empty()) return false;
  utils::File file;
  return file.Open(path, utils::File::kRead | utils::File::kNoInherit);
}

void PostProcessSettings(Settings&) {}

namespace {

// The camera schedules of the document's "cameras"; none when there is no
// such list or a schedule cannot be read.
std::optional<utils::CameraSchedules> ReadDocumentSchedules(const Json::Value& document) {
  utils::CameraSchedules schedules;
  try {
    if (document.isObject() && utils::CameraSchedulesFromJson(document["cameras"], schedules)) return schedules;
  } catch (const Json::Exception&) {
    // A schedule JsonCpp cannot convert: the file gives no schedules.
  }
  return std::nullopt;
}

// Every id in the file is known before the first new one is drawn.
void AssignMissingCameraIds(std::vector<Settings::Camera>& cameras) {
  utils::EntityId::Generator ids;
  for (const Settings::Camera& camera : cameras) ids.AddId(camera.id);
  for (Settings::Camera& camera : cameras) {
    if (!camera.id.IsValid()) camera.id = ids.GenerateId();
  }
}

// A load takes the configuration and sets the process up from it; a check
// only reads it.
enum Load_t { kLoadAndApply, kCheckOnly };

void ReadLoadedConfig(const std::string& configPath, const std::string& activeConfigPath,
                      std::shared_ptr<ActiveConfig>& activeConfig, const Settings& settings, Settings& result,
                      Load_t load);

// Reads the loaded document (result.config) into the result, the value
// that made a reader throw named with the file.
void ReadNamingFaults(const std::string& configPath, const std::string& activeConfigPath,
                      std::shared_ptr<ActiveConfig>& activeConfig, const Settings& settings, Settings& result,
                      Load_t load) {
  Json::Value& config = result.config;
  const std::string named = configPath.empty() ? activeConfigPath : configPath;
  // Every section is looked up in it: an array or a number holds none.
  if (!config.isObject() && !config.isNull()) {
    throw Json::LogicError("configuration file `" + named + "': the document is " +
                           (config.isArray() ? "an array" : "no object") + ", expected an object");
  }
  // The readers throw as ever; this only names the value that made them.
  const utils::JsonReadFaults faults(config, utils::JsonReadFaults::kNameOnly);
  try {
    ReadLoadedConfig(configPath, activeConfigPath, activeConfig, settings, result, load);
  } catch (const ConfigValueError& e) {
    throw Json::LogicError("configuration file `" + named + "': " + e.what());
  } catch (const Json::Exception& e) {
    utils::JsonReadFault fault;
    if (!faults.Last(&fault)) throw;
    throw Json::LogicError(DescribeJsonFault(named, fault, &config));
  }
}

// The cameras that any DVR lists among its disabled channels are off.
void TurnOffDisabledChannels(Settings& settings) {
  std::set<utils::EntityId> disabled;
  for (const Settings::Dvr& dvr : settings.dvrs) {
    for (const Settings::DvrStream& stream : dvr.disabledStreams) disabled.insert(stream.id);
  }
  for (Settings::Camera& camera : settings.cameras) {
    if (disabled.count(camera.id) != 0) camera.useCamera = false;
  }
}

}  // namespace

void ReadConnectionSettings(const Json::Value& document, Settings& settings) {
  const Json::Value& read = document;
  ReadAccount(read["account"], settings.account);
  ReadRemoteServiceSettings(read["remote-service"], settings);
  ReadNetworkSettings(read["network"], settings);
  ReadSystemTlsSettings(document, settings);
}

void LoadConfig(const std::string& configPath, const std::string& activeConfigPath,
                std::shared_ptr<ActiveConfig>& activeConfig, Settings& settings) {
  if (configPath.empty() && activeConfigPath.empty()) {
    throw VideoServerError("no configs have been passed");
  }
  Settings result;
  if (!configPath.empty()) LoadConfigFile(configPath, result.config);
  ReadNamingFaults(configPath, activeConfigPath, activeConfig, settings, result, kLoadAndApply);
  settings = std::move(result);
}

void CheckConfig(const std::string& configPath, const Json::Value& document) {
  Settings result;
  result.config = document;
  std::shared_ptr<ActiveConfig> none;
  ReadNamingFaults(configPath, std::string(), none, Settings(), result, kCheckOnly);
}

namespace {

// The value at a fault's path ("cameras[0].id"); null when the path does
// not lead to one (a member name holding "." or "[").
const Json::Value* ValueAt(const Json::Value& document, const std::string& path) {
  const Json::Value* value = &document;
  std::size_t at = 0;
  while (at < path.size() && value != nullptr) {
    if (path[at] == '[') {
      const std::size_t end = path.find(']', at);
      if (end == std::string::npos || !value->isArray()) return nullptr;
      const std::string digits = path.substr(at + 1, end - at - 1);
      if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos || digits.size() > 9) {
        return nullptr;
      }
      const Json::ArrayIndex index = static_cast<Json::ArrayIndex>(std::stoul(digits));
      if (index >= value->size()) return nullptr;
      value = &(*value)[index];
      at = end + 1;
      continue;
    }
    if (path[at] == '.') ++at;
    const std::size_t end = path.find_first_of(".[", at);
    const std::string name = path.substr(at, end == std::string::npos ? std::string::npos : end - at);
    if (!value->isObject()) return nullptr;
    value = value->find(name.data(), name.data() + name.size());
    at = end == std::string::npos ? path.size() : end;
  }
  return value;
}

}  // namespace

std::string DescribeJsonFault(const std::string& path, const utils::JsonReadFault& fault, const Json::Value* document) {
  std::string found = fault.found;
  std::string range;
  const Json::Value* value = document && !fault.path.empty() ? ValueAt(*document, fault.path) : nullptr;
  if (value != nullptr && value->isNumeric() && !value->isBool()) {
    // The number as the file gives it; a whole one that a reader of
    // integers refused is out of its range, not of another type.
    found = value->isInt64()    ? std::to_string(value->asInt64())
            : value->isUInt64() ? std::to_string(value->asUInt64())
                                : value->toStyledString();
    while (!found.empty() && (found.back() == '\n' || found.back() == ' ')) found.pop_back();
    const double number = value->asDouble();
    if (fault.expected.find("integer") != std::string::npos && std::trunc(number) == number) range = ", out of range:";
  }
  return "configuration file `" + path +
         "': " + (fault.path.empty() ? std::string("a value") : "`" + fault.path + "'") + " is " + found +
         (range.empty() ? "," : range) + " expected " + fault.expected;
}

std::string ReadDataDirectoryKey(const std::string& configPath, const Json::Value& document) {
  if (!document.isObject()) return std::string();
  std::string cwd;
  const utils::JsonReadFaults faults(document, utils::JsonReadFaults::kNameOnly);
  try {
    ReadPathText(document["system"], "cwd", cwd);
  } catch (const Json::Exception&) {
    utils::JsonReadFault fault;
    if (!faults.Last(&fault)) throw;
    throw Json::LogicError(DescribeJsonFault(configPath, fault, &document));
  }
  return cwd;
}

void EnterDataDirectory(const std::string& folder) {
  // As the desktop makes its data directory: a folder not made yet is made,
  // so that the first start records there, not where it was started.
  if (!utils::IsDirectory(folder) && !utils::MakeDirectories(folder, 0755)) {
    const int error = errno;
    throw VideoServerError("\"system\"/\"cwd\": cannot make the folder `" + folder + "': " + std::strerror(error));
  }
  if (!utils::SetCurrentDir(folder)) {
    const int error = errno;
    throw VideoServerError("\"system\"/\"cwd\": cannot enter the folder `" + folder + "': " + std::strerror(error));
  }
}

namespace {

void ReadLoadedConfig(const std::string& configPath, const std::string& activeConfigPath,
                      std::shared_ptr<ActiveConfig>& activeConfig, const Settings& settings, Settings& result,
                      Load_t load) {
  const bool apply = load == kLoadAndApply;
  Json::Value& config = result.config;
  // The schedules as the file gave them, before the active configuration
  // and the channel merge change the document: the same schedules a second
  // read of the file would give, without parsing it twice.
  std::optional<utils::CameraSchedules> fileSchedules = ReadDocumentSchedules(config);

  ReadSystemTlsSettings(config, result);
  bool checksOff = apply && ExportTlsSettingsToEnv(result);

  if (apply) activeConfig = CreateActiveConfig(activeConfigPath, config);
  config["activeConfig"];  // every section the loader knows is in the document afterwards

  MergeDvrChannelSettings(config["cameras"], config["dvrs"]);
  ReadSystemSettings(config, result);
  result.system.buildType = settings.system.buildType;
  ReadDeviceIdentity(config["system"], result);
  if (!result.system.cwd.empty()) {
    // A relative "cwd" that the command line already went to is not taken
    // again from there: the settings carry the folder it resolved.
    const bool resolved =
        result.system.cwd.front() != '/' && !settings.system.cwd.empty() && settings.system.cwd.front() == '/';
    result.system.cwd = resolved ? settings.system.cwd : utils::ExpandPath(result.system.cwd);
    if (apply) EnterDataDirectory(result.system.cwd);
  }
  ReadPluginsSettings(config["plugins"], result);

  // The command line's log file stays unless the document sets the logging.
  result.logging = settings.logging;
  if (apply) {
    ReadLoggingSettings(config, result);
    if (checksOff) WarnCertificateChecksOff();
    const std::string buildTypeLine =
        result.system.buildType == GetPlatformName() ? std::string() : "\nUsing build type: " + result.system.buildType;
    ULX_INFO(vslite) << "Version:\n" << GetExtendedVersionInfo() << buildTypeLine;
  } else {
    CheckLoggingSettings(config);
  }

  ReadAccount(config["account"], result.account);
  ReadLocalViewSettings(config["localView"], result);

  // The cameras that name no archive record into the "archive" object,
  // whatever id it has. Without one they have no archive: they are named as
  // unrecorded (core_settings.h), not put into one that is off.
  if (!config["archive"].isNull()) {
    Settings::Archive legacy;
    ReadArchiveSettings(config["archive"], legacy);
    result.defaultArchiveId = legacy.id;
    result.archives.emplace(legacy.id, std::move(legacy));
  }
  ReadArchives(config["archives"], result);

  ReadNetworkSettings(config["network"], result, apply);
  if (!settings.network.httpProxyUrl.empty()) {
    result.network.httpProxyUrl = settings.network.httpProxyUrl;
    result.network.useHttpProxy = true;
  }

  const Json::Value& debug = config["debug"];
  utils::ExtractSettings(debug, "disablePostprocessing", result.debug.disablePostprocessing);
  utils::ExtractSettings(debug, "disableBenchmark", result.debug.disableBenchmark);
  utils::ExtractSettings(debug, "ffmpegLogLevel", result.debug.ffmpegLogLevel);

  result.dumpUpload = config["dumpupload"];
  result.dumps = Json::Value(Json::objectValue);
  const korvane_debug::BreakpadManager* breakpad = korvane_debug::FindBreakpadManager();
  result.dumps["dumpRootDir"] = breakpad ? breakpad->GetDumpRootDir() : "";
  result.sysMonitor = config["sysmonitor"];

  ReadCameras(config["cameras"], result);
  const Json::Value& document = config;
  ReadPemuSettings(document["pemu"], result);

  AssignMissingCameraIds(result.cameras);

  result.analytics = config["analytics"];
  const Json::Value& analytics = result.analytics;
  const Json::Value& faces = analytics.isObject() ? analytics["faces"] : Json::Value::nullSingleton();
  if (document.isMember("gpu")) {
    result.gpu = document["gpu"];
  } else if (faces.isObject() && faces.isMember("gpu")) {
    result.gpu = faces["gpu"];
  }

  ReadDvrs(config["dvrs"], result);
  TurnOffDisabledChannels(result);

  result.externalScheduleFile = configPath;
  try {
    utils::ExtractSettingsF(document, "externalScheduleFile", result.externalScheduleFile, NormalizePathValue);
    if (result.externalScheduleFile != configPath) {
      utils::ReadScheduleFile(result.externalScheduleFile, std::string(), result.schedules);
    } else if (fileSchedules) {
      result.schedules = std::move(*fileSchedules);
    }
  } catch (const Json::Exception&) {
    // An unusable schedule file leaves the schedules empty.
    result.schedules.clear();
  }

  ReadSystemTlsSettings(config, result);
  vid_db::sensors::SensorsFromJson(config, result.sensors);
  ReadRemoteServiceSettings(config["remote-service"], result);
  if (apply && ExportTlsSettingsToEnv(result)) WarnCertificateChecksOff();

  ReadLocalEventsSettings(config["localEvents"], result);
  ReadExternalModulesSettings(config["externalModules"], result);
  ReadCustomDevInfoSettings(config["customDevInfo"], result);
  ReadHwAccelSettings(config["hwaccel"], result);
  ReadExtendedStreamsCtrl(config["extendedStreamsCtrl"], result);

  if (!result.debug.disablePostprocessing) PostProcessSettings(result);
}

}  // namespace

}  // namespace video_server_lite
