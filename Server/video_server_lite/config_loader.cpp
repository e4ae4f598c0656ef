#include "video_server_lite/config_loader.h"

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

void LoadConfigFile(const std::string& path, Json::Value& document) {
  utils::JsonFileError_t error = utils::JsonFileError_t::kNone;
  std::string messages;
  if (utils::ReadJsonFile(path, document, &error, &messages)) return;
  if (error == utils::JsonFileError_t::kSyntax) {
    throw VideoServerError("configuration file syntax error: " + messages);
  }
  throw VideoServerError("cannot open configuration file: `" + path + "'");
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

void ReadLoadedConfig(const std::string& configPath, const std::string& activeConfigPath,
                      std::shared_ptr<ActiveConfig>& activeConfig, const Settings& settings, Settings& result);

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
  Json::Value& config = result.config;
  if (!configPath.empty()) LoadConfigFile(configPath, config);
  // The readers throw as ever; this only names the value that made them.
  const utils::JsonReadFaults faults(config, utils::JsonReadFaults::kNameOnly);
  try {
    ReadLoadedConfig(configPath, activeConfigPath, activeConfig, settings, result);
  } catch (const Json::Exception& e) {
    utils::JsonReadFault fault;
    if (!faults.Last(&fault)) throw;
    throw Json::LogicError(DescribeJsonFault(configPath.empty() ? activeConfigPath : configPath, fault));
  }
  settings = std::move(result);
}

std::string DescribeJsonFault(const std::string& path, const utils::JsonReadFault& fault) {
  return "configuration file `" + path +
         "': " + (fault.path.empty() ? std::string("a value") : "`" + fault.path + "'") + " is " + fault.found +
         ", expected " + fault.expected;
}

namespace {

void ReadLoadedConfig(const std::string& configPath, const std::string& activeConfigPath,
                      std::shared_ptr<ActiveConfig>& activeConfig, const Settings& settings, Settings& result) {
  Json::Value& config = result.config;
  // The schedules as the file gave them, before the active configuration
  // and the channel merge change the document: the same schedules a second
  // read of the file would give, without parsing it twice.
  std::optional<utils::CameraSchedules> fileSchedules = ReadDocumentSchedules(config);

  ReadSystemTlsSettings(config, result);
  bool checksOff = ExportTlsSettingsToEnv(result);

  activeConfig = CreateActiveConfig(activeConfigPath, config);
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
    utils::SetCurrentDir(result.system.cwd);
  }
  ReadPluginsSettings(config["plugins"], result);

  // The command line's log file stays unless the document sets the logging.
  result.logging = settings.logging;
  ReadLoggingSettings(config, result);
  if (checksOff) WarnCertificateChecksOff();
  const std::string buildTypeLine =
      result.system.buildType == GetPlatformName() ? std::string() : "\nUsing build type: " + result.system.buildType;
  ULX_INFO(vslite) << "Version:\n" << GetExtendedVersionInfo() << buildTypeLine;

  ReadAccount(config["account"], result.account);
  ReadLocalViewSettings(config["localView"], result);

  Settings::Archive legacy;
  ReadArchiveSettings(config["archive"], legacy);
  // The cameras that name no archive record into the "archive" object,
  // whatever id it has.
  result.defaultArchiveId = legacy.id;
  result.archives.emplace(legacy.id, std::move(legacy));
  ReadArchives(config["archives"], result);

  ReadNetworkSettings(config["network"], result);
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
  if (ExportTlsSettingsToEnv(result)) WarnCertificateChecksOff();

  ReadLocalEventsSettings(config["localEvents"], result);
  ReadExternalModulesSettings(config["externalModules"], result);
  ReadCustomDevInfoSettings(config["customDevInfo"], result);
  ReadHwAccelSettings(config["hwaccel"], result);
  ReadExtendedStreamsCtrl(config["extendedStreamsCtrl"], result);

  if (!result.debug.disablePostprocessing) PostProcessSettings(result);
}

}  // namespace

}  // namespace video_server_lite
