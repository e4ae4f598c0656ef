#include "headless/run_mode.h"

#include <sys/resource.h>

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <exception>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "headless/archive_export.h"
#include "headless/first_boot.h"
#include "headless/lua_attach.h"
#include "headless/pemu_autoconf.h"
#include "platform/local_arc/archive.h"
#include "platform/lua/common_funcs.h"
#include "platform/pemu/pemu.h"
#include "platform/vscore/localview/local_view.h"
#include "platform/vscore/localview/local_view_password.h"
#include "platform/vscore/media/main_app.h"
#include "platform/vscore/recording/archive_recording.h"
#include "platform/vscore/streamer/live_hub.h"
#include "platform/vscore/utils/env.h"
#include "platform/vscore/utils/file.h"
#include "platform/vscore/utils/json_storage.h"
#include "platform/vscore/utils/mbus.h"
#include "platform/vscore/utils/property_map.h"
#include "platform/vscore/utils/signals.h"
#include "ulxlog/log.h"
#include "video_server_lite/application_private.h"
#include "video_server_lite/config_loader.h"
#include "video_server_lite/config_sections.h"
#include "video_server_lite/headless_services.h"
#include "video_server_lite/logging_settings.h"
#include "video_server_lite/tls_identity.h"

namespace video_server_lite {

namespace {

const char kApplicationName[] = "videoserverd";
const char kServiceMode[] = "service";
const char kUserDataDirectory[] = ".KorvaneServer";

}  // namespace

std::string ServerDataDirectory(const std::string& cwd) {
  if (!cwd.empty()) return utils::ExpandPath(cwd);
  std::string state;
  if (utils::GetEnv("STATE_DIRECTORY", &state)) {
    // systemd lists one folder per StateDirectory= entry, separated by ':'.
    state = state.substr(0, state.find(':'));
    if (!state.empty()) return utils::ExpandPath(state);
  }
  const std::string home = utils::GetHomeDirectory();
  return home.empty() ? std::string() : utils::JoinPath(home, kUserDataDirectory);
}

void RegisterCommonLuaFunctions(const std::weak_ptr<utils::JsonPersistentStorage>& storage) {
  vs_lua::RegisterCommonLuaFuncs(storage, PersonalizeVideoServer, PersonalizeHybrid, MakeDeviceInfoJson);
}

void RegisterLuaFunctions(const std::weak_ptr<utils::JsonPersistentStorage>& storage) {
  RegisterCommonLuaFunctions(storage);
  RegisterSystemLuaFunctions();
}

std::shared_ptr<pemu::Service> CreatePemuService(const std::shared_ptr<utils::mbus::MsgBus>& bus, Settings& settings) {
  std::shared_ptr<pemu::Service> service = pemu::Service::Create(bus, settings.pemu);
  LoadSettingsViaPemu(service, settings);
  return service;
}

std::unique_ptr<Application> CreateServiceApplication(const std::string& configPath, Settings settings,
                                                      std::shared_ptr<ActiveConfig> activeConfig,
                                                      const CMainApp::Params& params) {
  auto application =
      std::make_unique<Application>(kApplicationName, std::move(settings), std::move(activeConfig), params);
  application->SetMode(kServiceMode);
  application->Private().configPath = configPath;
  // Each server on the machine publishes its state under its configuration's name.
  application->Private().onlineStatePublisher = OnlineStatePublisher::Create(utils::ServerStateName(configPath));
  return application;
}

bool ReloadLoggingSettings(Application& application, Json::Value* checked) {
  try {
    Application::ApplicationPrivate& d = application.Private();
    const std::string& path =
        d.settings.system.pathToRwConfig.empty() ? d.configPath : d.settings.system.pathToRwConfig;
    // A value the next start would refuse is not taken now either: the
    // running settings stay, and the log says which value it was. Each file
    // is read once: what was checked is what is taken, however often the
    // file is replaced meanwhile.
    Json::Value document;
    LoadConfigFile(d.configPath, document);
    CheckConfig(d.configPath, document);
    Json::Value writable;
    if (path != d.configPath) {
      LoadConfigFile(path, writable);
      CheckConfig(path, writable);
    }
    const Json::Value& logging = path != d.configPath ? writable : document;
    ReadLoggingSettings(logging, d.settings);
    ULX_INFO(vslite) << "Logging settings have successfully been updated! From `" << path
                     << "': " << DescribeLoggingSettings(logging, d.settings);
    if (checked) *checked = std::move(document);
    return true;
  } catch (const std::exception& e) {
    std::string why = e.what();
    while (!why.empty() && std::isspace(static_cast<unsigned char>(why.back()))) why.pop_back();
    ULX_ERROR(vslite) << "Failed to update logging settings: " << why << " (the running settings are kept)";
    return false;
  }
}

namespace {

// What the local view checks passwords against: the stored hash; a password
// an older file keeps in the clear is only ever held hashed.
std::string LocalViewPasswordHash(const Settings::LocalView& view) {
  return view.passwordHash.empty() && !view.password.empty() ? local_view::HashPassword(view.password)
                                                             : view.passwordHash;
}

}  // namespace

// The local view of the running server: the cameras in use with what each
// records now, their live streams, recordings and exports. Null when it is
// off or cannot start (the service logs why).
std::unique_ptr<local_view::Service> StartLocalView(const Settings& settings, const std::string& configPath) {
  const Settings::LocalView& view = settings.localView;
  if (!view.useLocalView) return nullptr;
  local_view::ServiceOptions options;
  options.passwordHash = LocalViewPasswordHash(view);
  options.networkEnabled = view.networkEnabled;
  if (view.streamerPort > 0 && view.streamerPort <= 65535) options.port = static_cast<std::uint16_t>(view.streamerPort);
  options.certFile = view.sslCertFile;
  options.keyFile = view.sslKeyFile;
  options.liveLimit = view.liveLimit;
  options.limit = view.limit;
  // Only the cameras in use are there for the page; any other id it sends
  // finds nothing.
  std::vector<std::pair<utils::EntityId, local_view::CameraEntry>> cameras;
  std::map<std::string, utils::EntityId> ids;
  std::map<std::string, CameraArchive> archives;
  for (const Settings::Camera& camera : settings.cameras) {
    if (!camera.useCamera) continue;
    const std::string id = camera.id.ToString();
    cameras.push_back({camera.id, {id, camera.name, std::string()}});
    ids.emplace(id, camera.id);
    try {
      archives.emplace(id, FindCameraArchive(settings, camera.id, configPath));
    } catch (const std::runtime_error&) {
      // Records nowhere: its live stream is all there is to see.
    }
  }
  // Each keeps its share of the open-file limit from the viewers.
  options.recordingCameras = cameras.size();
  options.cameras = [cameras] {
    const std::shared_ptr<CMainApp> core = VideoServer::MainApp();
    const std::map<utils::EntityId, std::string> states = core ? core->RecordingStates() : decltype(states)();
    std::vector<local_view::CameraEntry> entries;
    for (const auto& [id, entry] : cameras) {
      entries.push_back(entry);
      const auto state = states.find(id);
      if (state != states.end()) entries.back().state = state->second;
    }
    return entries;
  };
  options.live = [ids](const std::string& camera) {
    const auto id = ids.find(camera);
    if (id == ids.end()) return local_view::ServiceOptions::LiveFeed();
    // The main stream, as recorded.
    constexpr int kMainQuality = 1;
    auto hub = std::make_shared<streamer::LiveHub>();
    auto sink = std::make_shared<streamer::LiveHubSink>(hub, camera, kMainQuality);
    const std::shared_ptr<CMainApp> core = VideoServer::MainApp();
    std::shared_ptr<void> keep = core ? core->WatchLive(id->second, sink) : nullptr;
    if (!keep) throw std::runtime_error("The camera cannot be watched now");
    return local_view::ServiceOptions::LiveFeed{std::move(hub), std::move(keep)};
  };
  options.archive = [archives](const std::string& camera) {
    const auto found = archives.find(camera);
    if (found == archives.end()) return local_view::ServiceOptions::ArchiveSource();
    local_arc::ArchiveLimits limits;
    // Read beside the recorder, which owns the folder.
    limits.readOnly = true;
    try {
      return local_view::ServiceOptions::ArchiveSource{
          std::make_shared<const local_arc::Archive>(found->second.folder, limits), found->second.quality};
    } catch (const local_arc::ArchiveError& e) {
      // No folder yet: nothing was recorded.
      if (e.Error() == ENOENT) return local_view::ServiceOptions::ArchiveSource();
      throw;
    }
  };
  options.exportRange = [archives](const std::string& camera, std::int64_t fromUs, std::int64_t toUs,
                                   const std::string& outputPath) {
    const auto found = archives.find(camera);
    if (found == archives.end()) throw local_view::RequestRefused(404, "camera " + camera + " records into no archive");
    try {
      ExportArchive({found->second.folder, camera, found->second.quality, fromUs, toUs, outputPath}, nullptr);
    } catch (const ExportRefused& e) {
      throw local_view::RequestRefused(e.Reason() == ExportRefused::kNothingRecorded ? 404 : 422, e.what());
    }
  };
  auto service = std::make_unique<local_view::Service>(std::move(options));
  if (!service->Start()) return nullptr;
  return service;
}

void ReloadLocalViewPassword(Application& application, local_view::Service* service, const Json::Value& document) {
  // Off, or not started: the password is read at the next start.
  if (service == nullptr) return;
  try {
    Application::ApplicationPrivate& d = application.Private();
    Settings read;
    ReadLocalViewSettings(document["localView"], read);
    Settings::LocalView& view = d.settings.localView;
    if (read.localView.passwordHash == view.passwordHash && read.localView.password == view.password) return;
    Settings::LocalView changed = view;
    changed.passwordHash = read.localView.passwordHash;
    changed.password = read.localView.password;
    // Throws on a value no password can match: the password in use stays.
    service->SetPasswordHash(LocalViewPasswordHash(changed));
    view.passwordHash = changed.passwordHash;
    view.password = changed.password;
    if (local_view::IsPasswordUnset(view.passwordHash) && view.password.empty()) {
      ULX_WARN(vslite) << "Local view: the password was removed; nobody can log in until one is set";
    } else {
      ULX_INFO(vslite) << "Local view: the password was changed; every session has ended";
    }
  } catch (const std::exception& e) {
    ULX_ERROR(vslite) << "Failed to read the local view's password again: " << e.what();
  }
}

bool HandleStopSignal(Application& application, int signal, local_view::Service* localView) {
  if (!utils::IsHangupSignal(signal)) return true;
  Json::Value checked;
  if (ReloadLoggingSettings(application, &checked)) ReloadLocalViewPassword(application, localView, checked);
  return false;
}

void ApplyServerConfig(Application& application, const std::string& activeConfigPath, const Settings& settings) {
  Application::ApplicationPrivate& d = application.Private();
  RegisterCommonLuaFunctions(d.storage);
  d.settings = settings;
  LoadConfig(d.configPath, activeConfigPath, d.activeConfig, d.settings);
  d.core->SetPemuService(CreatePemuService(d.core->GetMsgBus(), d.settings));
}

// The soft open-file limit up to the hard one: the recorder's fragments and
// sources, and the viewers, must not run out of descriptors while the system
// allows more.
void RaiseOpenFileLimit() {
  rlimit files{};
  if (::getrlimit(RLIMIT_NOFILE, &files) != 0 || files.rlim_cur == files.rlim_max) return;
  const rlim_t before = files.rlim_cur;
  files.rlim_cur = files.rlim_max;
  if (::setrlimit(RLIMIT_NOFILE, &files) != 0) {
    ULX_WARN(vslite) << "The open-file limit stays at " << before << ": " << std::strerror(errno);
    return;
  }
  ULX_INFO(vslite) << "Open-file limit raised from " << before << " to " << files.rlim_cur;
}

int RunServer(const CommandLineOptions& options) {
  // Declared in the order of creation, so that they go in reverse.
  const auto storage = std::make_shared<utils::JsonPersistentStorage>();
  RegisterCommonLuaFunctions(storage);
  std::shared_ptr<ActiveConfig> activeConfig = CreateEmptyActiveConfig();
  Settings settings = options.settings;
  LoadConfig(options.configPath, options.activeConfigPath, activeConfig, settings);
  // Before the first camera or viewer, once the log goes where it is set.
  RaiseOpenFileLimit();

  // Every thread from here on, the core's too, inherits the blocked signals.
  utils::BlockSignals();
  CMainApp::Params params;
  params.msgBus = std::make_shared<utils::mbus::MsgBus>("main");
  params.storage = storage;
  // The server records; the core it makes hands its recording calls to this.
  const std::string dataDirectory = ServerDataDirectory(settings.system.cwd);
  if (dataDirectory.empty()) {
    ULX_ERROR(vslite) << "The server has no data directory: its archives' identities are not remembered";
  } else {
    // A relative "cwd" leads elsewhere from another start folder, and so to
    // another memory of the archives: said, so that it is seen.
    const std::string written = ReadDataDirectoryKey(options.configPath, settings.config);
    const bool relative = !written.empty() && written.front() != '/';
    ULX_INFO(vslite) << "Data directory: `" << dataDirectory << "'"
                     << (relative ? " (\"system\"/\"cwd\" `" + written +
                                        "' is taken from the folder the server was started in)"
                                  : std::string());
  }
  params.recorder = [dataDirectory] { return vs_core::MakeArchiveRecording(dataDirectory); };
  const std::shared_ptr<pemu::Service> pemuService = CreatePemuService(params.msgBus, settings);
  utils::PropertyMap services;
  services.Set("pemuService", pemuService);
  std::shared_ptr<vs_attach_utils::TaskCollector> collector;
  const std::pair<bool, int> personalized = PersonalizeOnReboot(options.configPath, settings, collector, services);
  if (!personalized.first) return personalized.second;

  std::unique_ptr<Application> application =
      CreateServiceApplication(options.configPath, std::move(settings), activeConfig, params);
  application->Start(nullptr);
  std::unique_ptr<local_view::Service> localView =
      StartLocalView(application->Private().settings, application->Private().configPath);
  while (!HandleStopSignal(*application, utils::WaitStopSignals(), localView.get())) {
  }
  localView.reset();
  application->Stop();
  application.reset();
  return 0;
}

}  // namespace video_server_lite
