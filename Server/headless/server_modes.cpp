// The version and post-install modes, the record mode, the
// hardware-acceleration benchmark and the archive database recovery.
#include "headless/server_modes.h"

#include <json/reader.h>
#include <json/writer.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <iostream>
#include <stdexcept>

#include "headless/run_mode.h"
#include "headless/stream_recorder.h"
#include "platform/local_arc/recovery.h"
#include "platform/vscore/media/main_app.h"
#include "platform/vscore/utils/error.h"
#include "platform/vscore/utils/file.h"
#include "platform/vscore/utils/signals.h"
#include "platform/vscore/utils/utils_log.h"
#include "ulxlog/log.h"
#include "video_server_lite/config_loader.h"
#include "video_server_lite/tls_identity.h"

namespace video_server_lite {

namespace {

// The post-install step: nothing to do.
void PostInstall() {}

// Writes the benchmark's limits into the configuration file's "hwaccel";
// the process's exit status.
int SaveHwAccelLimits(const std::string& path, const CMainApp::HwAccelLimits& results) {
  Json::Value hwaccel(Json::objectValue);
  hwaccel["useHwAccel"] = true;
  CMainApp::FillHwAccelLimits(results, hwaccel["capabilities"]);

  std::string text;
  if (!utils::ReadFile(path, &text)) {
    std::cerr << "Failed to open file " << path << std::endl;
    return -1;
  }
  Json::Reader reader;
  Json::Value document;
  if (!reader.parse(text, document, true)) {
    std::cerr << "Failed to parse file " << path << ": " << reader.getFormattedErrorMessages() << std::endl;
    return -1;
  }
  if (!hwaccel["capabilities"].empty()) {
    document["hwaccel"] = hwaccel;
  } else if (!document.isObject() || !document.isMember("hwaccel")) {
    return 0;
  } else {
    document.removeMember("hwaccel");
  }
  // The file holds the account's password: written whole and owner-only.
  try {
    utils::WriteFileAtomic(path, Json::StyledWriter().write(document));
  } catch (const std::exception& e) {
    std::cerr << "Failed to write to file " << path << ": " << e.what() << std::endl;
    return -1;
  }
  return 0;
}

}  // namespace

int PrintVersion() {
  std::cout << GetVersionString() << std::endl;
  return 0;
}

int PrintExtendedVersion() {
  std::cout << GetExtendedVersionInfo() << std::endl;
  return 0;
}

int RunPostInstall() {
  PostInstall();
  return 0;
}

int RunHwAccelTest(const CommandLineOptions& options) {
  utils::InstallLogger(stderr);
  const std::shared_ptr<CMainApp> core = VideoServer::MainApp();
  CMainApp::HwAccelLimits results;
  if (!core || !core->RunHwAccelBenchmark(results, true)) return -1;
  for (const auto& codec : results) {
    for (const auto& accel : codec.second) {
      std::cout << "codec: " << codec.first << ", hwaccel: " << accel.first << ", limit: " << accel.second << std::endl;
    }
  }
  if (options.configPath.empty()) return 0;
  return SaveHwAccelLimits(options.configPath, results);
}

int RunRecoveryArchiveDb(const CommandLineOptions& options) {
  try {
    std::string directory = utils::NormalizePath(options.archiveDirectory);
    if (directory.empty()) {
      const std::string path = options.configPath.empty() ? GetDefaultConfigPath() : options.configPath;
      Json::Value document;
      LoadConfigFile(path, document);
      const Json::Value& archive = document.isObject() ? document["archive"] : Json::Value::nullSingleton();
      const Json::Value& archivePath = archive.isObject() ? archive["path"] : Json::Value::nullSingleton();
      if (!archivePath.isString() || archivePath.asString().empty()) {
        throw std::runtime_error("the configuration file `" + path +
                                 "' names no archive folder (\"archive\"/\"path\")");
      }
      directory = utils::NormalizePath(archivePath.asString());
      // As the server takes it: from its data directory "system"/"cwd" (a
      // relative one from where it was started), never from another folder
      // of the same name where this was started.
      if (directory.front() != '/') {
        const std::string cwd = ReadDataDirectoryKey(path, document);
        directory = utils::JoinPath(cwd.empty() ? utils::GetCurrentDir() : utils::ExpandPath(cwd), directory);
      }
    }
    ULX_DEBUG(vslite) << "Archive directory: " << directory;
    // The person who ran it reads the outcome on the terminal, whatever the
    // log's configuration.
    std::cout << local_arc::RecoveryArchiveDb(directory) << std::flush;
    return 0;
  } catch (const std::exception& e) {
    ULX_ERROR(vslite) << e.what();
    std::cerr << "The archive database was not recovered: " << e.what() << std::endl;
    return 2;
  }
}

int RunRecord(const CommandLineOptions& options) {
  const RecordParams& record = options.record.value();
  Settings settings = options.settings;
  std::shared_ptr<ActiveConfig> activeConfig = CreateEmptyActiveConfig();
  // Named from the folder the command was started in, before the
  // configuration's "cwd" changes the current directory.
  const std::string file = record.filePath.empty() || record.filePath.front() == '/'
                               ? record.filePath
                               : utils::JoinPath(utils::GetCurrentDir(), record.filePath);
  Settings::Camera camera;
  if (record.useUrl) {
    camera.streamHigh.url = record.url;
  } else {
    LoadConfig(options.configPath, std::string(), activeConfig, settings);
    const auto found = std::find_if(settings.cameras.begin(), settings.cameras.end(),
                                    [&](const Settings::Camera& c) { return c.id == record.cameraId; });
    if (found == settings.cameras.end()) {
      ULX_ERROR(vslite) << "Camera for recording with " << record.cameraId << " is not found";
      return -1;
    }
    const Settings::Stream& stream = record.quality == kStreamQualityLow      ? found->streamLow
                                     : record.quality == kStreamQualityMedium ? found->streamMedium
                                                                              : found->streamHigh;
    if (stream.url.empty()) {
      ULX_ERROR(vslite) << "Camera with " << record.cameraId << " has not the stream with quality needed for recording";
      return -1;
    }
    camera = *found;
    camera.streamHigh = stream;
  }

  // Every thread from here on, the core's too, inherits the blocked signals.
  utils::BlockSignals();
  std::unique_ptr<Application> application =
      CreateServiceApplication(options.configPath, settings, activeConfig, CMainApp::Params());
  std::unique_ptr<StreamRecorder> recorder;
  StartStreamRecorder(recorder, *application, {file, camera});
  // Any stop signal ends the recording, a hangup too.
  utils::WaitStopSignals();
  recorder.reset();
  application.reset();
  return 0;
}

}  // namespace video_server_lite
