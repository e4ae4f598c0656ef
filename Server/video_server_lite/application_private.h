// Everything an application owns, for the code that drives the core on its
// behalf. Members are built in declaration order and destroyed in reverse.
#pragma once

#include <memory>
#include <string>

#include "platform/vscore/media/main_app.h"
#include "platform/vscore/utils/json_storage.h"
#include "video_server_lite/active_config.h"
#include "video_server_lite/application.h"
#include "video_server_lite/camera_motion_events.h"
#include "video_server_lite/device_units.h"
#include "video_server_lite/headless_services.h"
#include "video_server_lite/online_state.h"
#include "video_server_lite/sensor_manager.h"
#include "video_server_lite/settings.h"

namespace video_server_lite {

class Application::ApplicationPrivate {
 public:
  // Creates the core and makes it the process-wide core.
  ApplicationPrivate(const std::string& name, Settings settings, std::shared_ptr<ActiveConfig> activeConfig,
                     const CMainApp::Params& params);
  // Releases the process-wide core while it is still this application's.
  ~ApplicationPrivate();
  ApplicationPrivate(const ApplicationPrivate&) = delete;
  ApplicationPrivate& operator=(const ApplicationPrivate&) = delete;

  // Hand every unit to the core, in unit-id order.
  void AddEventSources(EventSourceUnits& units);
  void AddPtzDevices(PtzUnits& units);
  void AddP2tDevices(P2tUnits& units);

  const std::string name;  // empty for the desktop preview
  const std::string cacheDir;
  // The configuration adds archive camera lists and missing archives. Its
  // document moves into `config` when the server is configured.
  Settings settings;
  // The document the server was configured with, held once: the core's
  // shared storage shares it as "vs_config".
  std::shared_ptr<const Json::Value> config;
  SensorManager sensorManager;
  const std::shared_ptr<CMainApp> core;
  std::unique_ptr<OnlineStatePublisher> onlineStatePublisher;
  CloudConfiguration cloudConfiguration;
  // A configuration re-apply replaces it.
  std::shared_ptr<ActiveConfig> activeConfig;
  std::shared_ptr<utils::JsonPersistentStorage> storage;
  std::string mode;  // "service" for the headless run mode
  // The configuration file the headless server was started with; its
  // logging reload and configuration re-apply read it again.
  std::string configPath;
  // The core records for real: the cameras' own motion events are followed.
  const bool recording;
  // The ONVIF event units of the cameras, and their loops while the server runs.
  EventSourceUnits onvifEventUnits;
  CameraMotionEvents cameraMotionEvents;
};

}  // namespace video_server_lite
