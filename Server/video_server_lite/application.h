// The application object: the one media core of the process and everything
// that lives as long as it. The desktop preview makes a default application
// and sets cameras up in its core; the headless server makes one from the
// loaded settings, starts it (configures the core with every camera and
// device, starts the video server, recording, the online-state publisher and
// the cloud configuration push) and stops it.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/vscore/media/main_app.h"
#include "video_server_lite/active_config.h"
#include "video_server_lite/settings.h"

namespace utils {
class JsonPersistentStorage;
}

namespace video_server_lite {

class Application {
 public:
  // Everything the application owns (application_private.h).
  class ApplicationPrivate;

  // Default settings, no name, no active configuration, a core of default
  // parameters.
  Application();
  // Creates the core from the parameters and makes it the process-wide core.
  // An empty active configuration stands in for a null one.
  Application(const std::string& name, Settings settings, std::shared_ptr<ActiveConfig> activeConfig,
              const CMainApp::Params& params);
  ~Application();
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

  // Clears the storage, configures the core from the settings and starts the
  // video server. The handler may be empty. Throws VideoServerError (or what
  // a step threw); the steps after the failing one do not run.
  void Start(const std::function<bool()>& channelRenewHandler);
  // Stops the video server; the cloud configuration push ends with the
  // application.
  void Stop();

  // The configuration sequence of Start, on the given storage.
  void ConfigureVideoServer(const std::shared_ptr<utils::JsonPersistentStorage>& storage,
                            const std::function<bool()>& channelRenewHandler);
  // Removes the entries of the cache directory (relative to the current
  // directory) that are named by a number that is no configured archive.
  static void CleanupCacheDirs(const std::string& cacheDir, const Settings& settings);

  // Adds the camera with its event source, software motion detector, PTZ
  // and p2t devices to the core; the result of AddCamera.
  bool SetupCamera(const Settings::Camera& camera);
  // Hardware acceleration, OSD model and streams of the camera; false for a
  // disabled camera or when the core refused its high stream.
  bool AddCamera(const Settings::Camera& camera);
  // The camera's sound detector and, when recording is non-zero, its
  // recording mode; then its stream information on the core's bus.
  void SetupCameraRecording(const Settings::Camera& camera, int recording);

  ApplicationPrivate& Private() const { return *d_; }
  const std::shared_ptr<CMainApp>& GetCore() const;
  const Settings& GetSettings() const;
  // The headless run mode sets "service" right after creation.
  void SetMode(const std::string& mode);

 private:
  std::shared_ptr<ApplicationPrivate> d_;
};

// The remote-service settings before a start; nothing needs them here.
void PrepareStart(const Settings::RemoteService& remoteService);
// Hands the analytics settings and the stream of every camera to the core,
// which removes the face data of streams that are gone.
void CleanupOrphanedFaceArtifacts(const Json::Value& analytics, const std::vector<Settings::Camera>& cameras);
// The start sequence: the last step of Application::Start.
void StartLiteVideoServer(Application& application);
// The stop sequence of Application::Stop.
void StopLiteVideoServer(Application::ApplicationPrivate& application);

}  // namespace video_server_lite
