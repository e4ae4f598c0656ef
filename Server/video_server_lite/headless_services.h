// What the application object needs of the headless server front end while
// it configures, starts and stops the media core: the core's Lua functions,
// the device services of cameras, DVRs, analytics and command scripts, and
// the cloud configuration push. The front end gives these their full
// bodies; here the device services register nothing yet and the push task
// only waits for the end of its application.
#pragma once

#include <json/value.h>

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
// One device service per camera and DVR that speaks a device protocol.
void RegisterCdiServices(const Settings& settings, const DvrChannelTable& table);
// The device services of the analytics modules of the cameras.
void CreateAnalyticsCdiServices(const Settings& settings);
// One device service per command script.
void RegisterCdiCommandScripts(Application::ApplicationPrivate& application);

// Uploads the configuration document to the linked cloud account on a task
// of its own, from Start until the object goes.
class CloudConfiguration {
 public:
  CloudConfiguration();
  // Stops the task and waits for it.
  ~CloudConfiguration();
  CloudConfiguration(const CloudConfiguration&) = delete;
  CloudConfiguration& operator=(const CloudConfiguration&) = delete;

  // Starts the task when the "system" flag cloudConfig is set and the
  // account has a uin above 0; otherwise logs that the push is disabled.
  // Called once.
  void Start(const Json::Value& configuration, const Settings& settings);
  // The running task; empty before a start that launched one.
  std::shared_ptr<utils::AsyncTaskResult> Task() const;

 private:
  class Private;
  std::unique_ptr<Private> d_;
};

}  // namespace video_server_lite
