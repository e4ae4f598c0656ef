/*
 * Runs the video server's life cycle around one media core. Start clears the shared storage,
 * configures and creates the core, feeds it cameras, devices and analytics, then starts it and the
 * services that depend on it; Stop takes these down in a set order. The private part holds the
 * settings, the core and the helpers that live across both phases. Constructing an application
 * also registers its core process-wide, which is how the analytics code finds it.
 */
#include "video_server_lite/application.h"

#include <set>

#include "platform/vscore/utils/file.h"
#include "platform/vscore/utils/strings.h"
#include "ulxlog/log.h"
#include "video_server_lite/analytics.h"
#include "video_server_lite/application_private.h"
#include "video_server_lite/core_settings.h"
#include "video_server_lite/device_announcements.h"
#include "video_server_lite/video_server_error.h"

namespace video_server_lite {

namespace {

// A relative path, so the cache is looked for under the process's current directory.
const char kCacheDir[] = "cache";

// Passes the settings and the out member of each map entry by reference, so the add call works on
// the caller's units and not on copies.
template <class Units, class Add>
void AddUnits(Units& units, Add add) {
  for (auto& unit : units) add(unit.second.settings, unit.second.out);
}

}  // namespace

// ---------------------------------------------------------------- private part

Application::ApplicationPrivate::ApplicationPrivate(const std::string& applicationName, Settings applicationSettings,
                                                    std::shared_ptr<ActiveConfig> hooks, const CMainApp::Params& params)
    : name(applicationName),
      cacheDir(kCacheDir),
      settings(std::move(applicationSettings)),
      core(std::make_shared<CMainApp>(params)),
      onlineStatePublisher(OnlineStatePublisher::Create()),
      activeConfig(hooks ? std::move(hooks) : CreateEmptyActiveConfig()),
      storage(params.storage),
      recording(params.recording && params.recorder) {
  VideoServer::SetMainApp(core);
  // Start locks the storage without a test, so one must exist even when the parameters bring none.
  if (!storage) storage = std::make_shared<utils::JsonPersistentStorage>();
}

Application::ApplicationPrivate::~ApplicationPrivate() {
  // The process-wide registration would keep the core alive after its
  // application; a later application's core stays registered.
  VideoServer::ReleaseMainApp(core.get());
}

void Application::ApplicationPrivate::AddEventSources(EventSourceUnits& units) {
  for (const auto& [unitId, unit] : units) {
    // Kept for the camera motion events: the map passed in is local to ConfigureVideoServer and
    // gone when StartLiteVideoServer needs these units.
    if (unit.settings.type == "onvif") onvifEventUnits[unitId] = unit;
  }
  AddUnits(units, [this](auto& settings, auto& out) { core->AddEventSource(settings, out); });
}

void Application::ApplicationPrivate::AddPtzDevices(PtzUnits& units) {
  AddUnits(units, [this](auto& settings, auto& out) { core->AddPtzDevice(settings, out); });
}

void Application::ApplicationPrivate::AddP2tDevices(P2tUnits& units) {
  AddUnits(units, [this](auto& settings, auto& out) { core->AddP2tDevice(settings, out); });
}

// ---------------------------------------------------------------- application

Application::Application() : Application(std::string(), Settings(), nullptr, CMainApp::Params()) {}

Application::Application(const std::string& name, Settings settings, std::shared_ptr<ActiveConfig> activeConfig,
                         const CMainApp::Params& params)
    : d_(std::make_shared<ApplicationPrivate>(name, std::move(settings), std::move(activeConfig), params)) {}

Application::~Application() = default;

const std::shared_ptr<CMainApp>& Application::GetCore() const { return d_->core; }

const Settings& Application::GetSettings() const { return d_->settings; }

// Takes effect at the next Start, which reads the mode when it builds the core's settings.
void Application::SetMode(const std::string& mode) { d_->mode = mode; }

void Application::Start(const std::function<bool()>& channelRenewHandler) {
  {
    // Values left from an earlier run are dropped. The lock ends with this block, before the
    // configuration step locks the core's storage.
    utils::JsonPersistentStorage::Lock lock(d_->storage);
    lock.Clear();
  }
  PrepareStart(d_->settings.remoteService);
  RegisterSystemLuaFunctions();
  ConfigureVideoServer(d_->storage, channelRenewHandler);
  StartLiteVideoServer(*this);
}

void Application::Stop() { StopLiteVideoServer(*d_); }

void Application::ConfigureVideoServer(const std::shared_ptr<utils::JsonPersistentStorage>& storage,
                                       const std::function<bool()>& channelRenewHandler) {
  ApplicationPrivate& d = *d_;
  Settings& settings = d.settings;
  ULX_DEBUG(vslite) << "Configuring video server...";
  const VideoServer::Settings coreSettings = BuildCoreSettings(settings, d.name, d.mode);
  d.core->Configure(coreSettings, storage);
  CleanupCacheDirs(d.cacheDir, settings);
  // The core must be configured before it is created, and created before the cameras and devices
  // below are added.
  if (!d.core->Create()) throw VideoServerError("VideoServer_Create() FAILED");

  // Built once and shared: the channel fix, the unit builders, the announcements and the CDI
  // services all read this table.
  DvrChannelTable table;
  BuildDvrChannelTable(settings, table);
  FixHikvisionIsapiChannels(settings.cameras, table);

  EventSourceUnits eventSources;
  PtzUnits ptzUnits;
  P2tUnits p2tUnits;
  for (const Settings::Camera& camera : settings.cameras) {
    // A camera that could not be added gets no event source, PTZ or P2T units either.
    if (!AddCamera(camera)) continue;
    BuildEventSourceSettings(eventSources, camera, table);
    BuildPtzServiceSettings(ptzUnits, camera, table);
    BuildP2tSettings(p2tUnits, camera, table);
  }
  // The units are handed over only after the loop, when all cameras have contributed to the maps.
  d.AddEventSources(eventSources);
  d.AddPtzDevices(ptzUnits);
  d.AddP2tDevices(p2tUnits);
  AnnounceDevices(coreSettings, settings, table);

  RegisterCdiServices(settings, table);
  CreateAnalyticsCdiServices(settings);
  RegisterCdiCommandScripts(d);

  for (const Settings::Camera& camera : settings.cameras) {
    // A camera that is off or has no high stream gets no processors, not even the motion detector.
    if (!camera.useCamera || camera.streamHigh.url.empty()) continue;
    AddAnalyticsProcessors(camera.id, camera.analytics);
    AddSoftwareMotionDetector(camera);
  }
  CleanupOrphanedFaceArtifacts(settings.analytics, settings.cameras);
  if (channelRenewHandler) {
    if (const std::shared_ptr<CMainApp> core = VideoServer::MainApp()) {
      core->SetChannelRenewHandler(channelRenewHandler);
    }
  }
  // A configuration loaded since the last start brings its document; a start
  // again without one keeps the document it has.
  if (!d.config || !settings.config.isNull()) {
    // The first start stores a document even when it is null, so the pointer is set from then on.
    d.config = std::make_shared<const Json::Value>(std::move(settings.config));
    // Leaves a definite null, by which the next start can tell that no new configuration was
    // loaded.
    settings.config = Json::Value();
  }
  {
    utils::JsonPersistentStorage::Lock lock(d.core->GetSharedStorage());
    // The storage and the application share one read-only document instead of holding copies.
    lock.Share("vs_config", d.config);
  }
  ULX_TRACE(vslite) << "Video server is configured.";
}

void Application::CleanupCacheDirs(const std::string& cacheDir, const Settings& settings) {
  const std::string directory = cacheDir + utils::GetPathSeparator();
  std::vector<std::string> names;
  // A directory that cannot be listed, for instance because it does not exist yet, simply ends the
  // cleanup.
  if (!utils::GetDirectoryContents(directory, &names)) return;
  for (const std::string& name : names) {
    int number = 0;
    // Only names that parse as a number are candidates: "12" is removed when no archive has id 12,
    // while "tmp" is left alone.
    if (!utils::StringToInt(name, &number, true)) continue;
    if (settings.archives.count(utils::EntityId::FromInt(number)) != 0) continue;
    const std::string path = directory + name;
    if (!utils::RemoveAll(path)) ULX_ERROR(vslite) << "Cannot remove Cache dir: " << path;
  }
}

void PrepareStart(const Settings::RemoteService&) {}

void CleanupOrphanedFaceArtifacts(const Json::Value& analytics, const std::vector<Settings::Camera>& cameras) {
  std::vector<utils::StreamId> streams;
  streams.reserve(cameras.size());
  // Every configured camera is listed, those switched off too, so their streams are not missing
  // from the list.
  for (const Settings::Camera& camera : cameras) streams.emplace_back(camera.id);
  CMainApp::RemoveOrphanedFacesArtifacts(analytics, streams);
}

// ---------------------------------------------------------------- start and stop

void StartLiteVideoServer(Application& application) {
  Application::ApplicationPrivate& d = application.Private();
  Settings& settings = d.settings;
  ULX_INFO(vslite) << "Starting video server: uin=" << settings.account.uin;
  // The hook runs before the core starts; "after_start" follows only on success, since a failed
  // start throws and skips everything below.
  d.activeConfig->Call("before_start");
  if (!d.core->StartVideoServer(static_cast<long>(settings.account.uin), settings.account.password.c_str())) {
    throw VideoServerError("VideoServer_Start() FAILED");
  }
  d.activeConfig->Call("after_start");
  ULX_INFO(vslite) << "Video server is started.";
  // Every camera is given its mode, the cameras of an archive that is off
  // too: the core records only into the archives it opens, and a camera
  // that none takes has a state that says why.
  for (const Settings::Camera& camera : settings.cameras) application.SetupCameraRecording(camera, 1);
  if (d.recording) {
    // Only the cameras that record on detection, and report motion
    // themselves, need their devices' events.
    std::set<utils::StreamId> detecting;
    for (const Settings::Camera& camera : settings.cameras) {
      const bool onDetection = camera.recordType == "motion" || camera.recordType == "schedule";
      // All conditions must hold: a "motion" camera whose archive is off, or whose own motion
      // detector is not used, is left out.
      if (camera.useCamera && camera.useCameraMotionDetector && onDetection &&
          settings.archives[ArchiveIdOf(settings, camera)].useArchive) {
        detecting.insert(utils::StreamId(camera.id));
      }
    }
    // Uses the ONVIF units gathered during configuration, so it depends on ConfigureVideoServer
    // having run.
    d.cameraMotionEvents.Start(d.onvifEventUnits, detecting, d.core->GetMsgBus());
  }
  d.sensorManager.Start(settings.sensors);
  d.onlineStatePublisher->Start();
  // Gets the document that ConfigureVideoServer stored, since the settings' own copy has been
  // emptied.
  d.cloudConfiguration.Start(d.config, settings);
}

void StopLiteVideoServer(Application::ApplicationPrivate& application) {
  // The publisher's pass under way may wait long for the cameras' states (a
  // tick holds them on a starved machine): the cameras would record on
  // meanwhile. It ends in its own time, waited for once they are stopped.
  application.onlineStatePublisher->RequestStop();
  ULX_INFO(vslite) << "Stopping video server...";
  // The script is told while the core is still running.
  application.activeConfig->Call("before_stop");
  // Also called when recording is off and the events were never started, so stopping must tolerate
  // that.
  application.cameraMotionEvents.Stop();
  application.core->StopVideoServer();
  // Here the pass asked to end above is waited for, now that the cameras no longer record.
  application.onlineStatePublisher->Stop();
  application.activeConfig->Call("after_stop");
  application.sensorManager.Stop();
  ULX_INFO(vslite) << "Destroy Video Server!";
  // Comes last, after the publisher and the sensors have stopped.
  application.core->Destroy();
  ULX_INFO(vslite) << "Video server is stopped.";
}

}  // namespace video_server_lite
