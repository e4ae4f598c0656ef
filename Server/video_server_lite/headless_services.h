// What the application object needs of the headless server front end while
// it configures, starts and stops the media core: the core's Lua functions,
// the device services of cameras, DVRs, analytics and command scripts, and
// the cloud configuration push. The front end gives the device services
// their full bodies; here they register nothing yet.
#pragma once

#include <json/value.h>

#include <cstdint>
#include <memory>

#include "video_server_lite/application.h"
#include "video_server_lite/device_announcements.h"
#include "video_server_lite/settings.h"

namespace utils {
class AsyncTaskResult;
}

namespace video_server_lite {

// Makes the core's system functions available to the Lua modules it runs.
void RegisterSystemLuaFunctions();

// Device services (cdi_services.cpp): the core drives cameras and DVRs that
// speak a device protocol, analytics modules and command scripts through
// them. Registered while the core is configured, in this order:
//
// One service per enabled stand-alone camera and one per DVR with an enabled
// channel camera, for the cameras that have a protocol. The table names the
// DVR channels (and each DVR's position in the settings' DVR list).
void RegisterCdiServices(const Settings& settings, const DvrChannelTable& table);
// For every analytics module of the "analytics" section that the core has
// loaded, the processors of that module of every enabled camera (a module
// that older names reach twice is handled once).
void CreateAnalyticsCdiServices(const Settings& settings);
// One service per command script ("json_cmd_<name>.lua") of the modules
// directory, when modules are in use.
void RegisterCdiCommandScripts(Application::ApplicationPrivate& application);
// The protocol of a camera's device service: its customDevInfoType up to a
// "?" ("-" read as "_", "dh" as "dahua"), else the one of its manufacturer
// (and model); empty when none applies. withQuery receives the protocol
// followed by the type's "?" part.
std::string CdiProtocolForVendor(const Settings::Camera& camera, std::string& withQuery);

// Uploads the configuration document to the linked cloud account once per
// start, on a task of its own: a failed upload is logged and tried again
// after the retry interval until one succeeds or the object goes. The waits
// go through the cloud client's clock.
class CloudConfiguration {
 public:
  static constexpr std::int64_t kRetryIntervalMs = 900000;

  explicit CloudConfiguration(std::int64_t retryIntervalMs = kRetryIntervalMs);
  // Stops the task, which ends a wait at once, and waits for it; an upload
  // under way ends first (bounded by the request time limit).
  ~CloudConfiguration();
  CloudConfiguration(const CloudConfiguration&) = delete;
  CloudConfiguration& operator=(const CloudConfiguration&) = delete;

  // Starts the task when the "system" flag cloudConfig is set and the
  // account has a uin above 0; otherwise logs that the push is disabled.
  // Called once.
  void Start(const Json::Value& configuration, const Settings& settings);
  // The same with a document shared rather than copied.
  void Start(std::shared_ptr<const Json::Value> configuration, const Settings& settings);
  // The running task; empty before a start that launched one.
  std::shared_ptr<utils::AsyncTaskResult> Task() const;

 private:
  class Private;
  std::unique_ptr<Private> d_;
};

}  // namespace video_server_lite
