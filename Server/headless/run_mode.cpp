#include "headless/run_mode.h"

#include <cstdint>
#include <exception>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "headless/first_boot.h"
#include "headless/lua_attach.h"
#include "headless/pemu_autoconf.h"
#include "platform/lua/common_funcs.h"
#include "platform/pemu/pemu.h"
#include "platform/vscore/json_storage.h"
#include "platform/vscore/local_view.h"
#include "platform/vscore/local_view_password.h"
#include "platform/vscore/main_app.h"
#include "platform/vscore/mbus.h"
#include "platform/vscore/property_map.h"
#include "platform/vscore/signals.h"
#include "ulxlog/log.h"
#include "video_server_lite/application_private.h"
#include "video_server_lite/config_loader.h"
#include "video_server_lite/headless_services.h"
#include "video_server_lite/logging_settings.h"
#include "video_server_lite/tls_identity.h"

namespace video_server_lite {

namespace {

const char kApplicationName[] = "videoserverd";
const char kServiceMode[] = "service";

}  // namespace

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
  return application;
}

void ReloadLoggingSettings(Application& application) {
  try {
    Application::ApplicationPrivate& d = application.Private();
    const std::string& path =
        d.settings.system.pathToRwConfig.empty() ? d.configPath : d.settings.system.pathToRwConfig;
    Json::Value document;
    LoadConfigFile(path, document);
    ReadLoggingSettings(document, d.settings);
    ULX_INFO(vslite) << "Logging settings have successfully been updated!";
  } catch (const std::exception& e) {
    ULX_ERROR(vslite) << "Failed to update logging settings: " << e.what();
  }
}

// The local view of the running server, listing the cameras in use with what
// each records now; null when it is off or cannot start (the service logs
// why).
std::unique_ptr<local_view::Service> StartLocalView(const Settings& settings) {
  const Settings::LocalView& view = settings.localView;
  if (!view.useLocalView) return nullptr;
  local_view::ServiceOptions options;
  // A password an older file keeps in the clear is only ever held hashed.
  options.passwordHash =
      view.passwordHash.empty() && !view.password.empty() ? local_view::HashPassword(view.password) : view.passwordHash;
  options.networkEnabled = view.networkEnabled;
  if (view.streamerPort > 0 && view.streamerPort <= 65535) options.port = static_cast<std::uint16_t>(view.streamerPort);
  options.certFile = view.sslCertFile;
  options.keyFile = view.sslKeyFile;
  options.liveLimit = view.liveLimit;
  options.limit = view.limit;
  std::vector<std::pair<utils::EntityId, local_view::CameraEntry>> cameras;
  for (const Settings::Camera& camera : settings.cameras) {
    if (camera.useCamera) cameras.push_back({camera.id, {camera.id.ToString(), camera.name, std::string()}});
  }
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
  auto service = std::make_unique<local_view::Service>(std::move(options));
  if (!service->Start()) return nullptr;
  return service;
}

bool HandleStopSignal(Application& application, int signal) {
  if (!utils::IsHangupSignal(signal)) return true;
  ReloadLoggingSettings(application);
  return false;
}

void ApplyServerConfig(Application& application, const std::string& activeConfigPath, const Settings& settings) {
  Application::ApplicationPrivate& d = application.Private();
  RegisterCommonLuaFunctions(d.storage);
  d.settings = settings;
  LoadConfig(d.configPath, activeConfigPath, d.activeConfig, d.settings);
  d.core->SetPemuService(CreatePemuService(d.core->GetMsgBus(), d.settings));
}

int RunServer(const CommandLineOptions& options) {
  // Declared in the order of creation, so that they go in reverse.
  const auto storage = std::make_shared<utils::JsonPersistentStorage>();
  RegisterCommonLuaFunctions(storage);
  std::shared_ptr<ActiveConfig> activeConfig = CreateEmptyActiveConfig();
  Settings settings = options.settings;
  LoadConfig(options.configPath, options.activeConfigPath, activeConfig, settings);

  // Every thread from here on, the core's too, inherits the blocked signals.
  utils::BlockSignals();
  CMainApp::Params params;
  params.msgBus = std::make_shared<utils::mbus::MsgBus>("main");
  params.storage = storage;
  const std::shared_ptr<pemu::Service> pemuService = CreatePemuService(params.msgBus, settings);
  utils::PropertyMap services;
  services.Set("pemuService", pemuService);
  std::shared_ptr<vs_attach_utils::TaskCollector> collector;
  const std::pair<bool, int> personalized = PersonalizeOnReboot(options.configPath, settings, collector, services);
  if (!personalized.first) return personalized.second;

  std::unique_ptr<Application> application =
      CreateServiceApplication(options.configPath, std::move(settings), activeConfig, params);
  application->Start(nullptr);
  std::unique_ptr<local_view::Service> localView = StartLocalView(application->Private().settings);
  while (!HandleStopSignal(*application, utils::WaitStopSignals())) {
  }
  localView.reset();
  application->Stop();
  application.reset();
  return 0;
}

}  // namespace video_server_lite
