/*
 * Runs a live preview on a media core inside the process. Create makes the application through a
 * replaceable factory, gives its core default settings and initialises it for streams only. Start
 * then turns the camera records into core configurations, starts the streams, opens the preview
 * and sets up the detectors last, on the stream that is by then open. The Update methods reach the
 * core through VideoServer::MainApp() instead of application_ and do nothing when it returns null.
 */
#include "preview/VideoServerSessionPreview.h"

#include <QUrl>

#include <algorithm>
#include <mutex>
#include <string>
#include <utility>

#include "config_schema/camera_record.h"
#include "introspection/url_schemes.h"
#include "platform/vscore/media/main_app.h"
#include "platform/vscore/utils/json_storage.h"
#include "ulxlog/log.h"
#include "video_server_lite/analytics.h"
#include "video_server_lite/application.h"
#include "video_server_lite/config_sections.h"

namespace trovix {

namespace {

// The core's sound format of the preview: 8000 Hz mono, signed 16 bits.
constexpr AUDIO_FORMAT kPreviewAudioFormat{8000, 1, 2};
// How long the core keeps a motion cell marked (ms).
constexpr unsigned kDetectorCachedPeriod = 1000;
// The motion grid's width in cells.
constexpr unsigned kPreviewGridColumns = 16;

// Clamps before the cast, since a negative int would turn into a huge unsigned value: -5 gives 0
// and 130 gives 100.
std::uint32_t Percent(int value) { return static_cast<std::uint32_t>(std::clamp(value, 0, 100)); }

// Detectors run for a camera that uses the software detector, names a motion
// source, or streams from a device whose motion comes with the stream.
bool NeedsDetectors(const ApplicationSettings::IpCamera& camera) {
  if (camera.useSoftwareMotionDetector || !camera.mdType.empty()) return true;
  // The high stream's URL decides, whichever stream the preview shows. Tolerant parsing copes with
  // characters that should have been percent-encoded.
  const QString scheme =
      QUrl::fromEncoded(QByteArray::fromStdString(camera.streamHigh.url), QUrl::TolerantMode).scheme();
  return introspection::SchemeHasOwnMotionDetector(scheme.toStdString());
}

std::unique_ptr<video_server_lite::Application> MakeDefaultApplication() {
  return std::make_unique<video_server_lite::Application>();
}

std::mutex& FactoryMutex() {
  static std::mutex mutex;
  return mutex;
}

// A static inside the function is built on first use, so the factory is ready even for a caller
// that runs during static initialisation.
VideoServerSessionPreview::ApplicationFactory& Factory() {
  static VideoServerSessionPreview::ApplicationFactory factory = MakeDefaultApplication;
  return factory;
}

std::unique_ptr<video_server_lite::Application> MakeApplication() {
  std::lock_guard<std::mutex> lock(FactoryMutex());
  // The factory runs with the mutex held, so it must not call SetApplicationFactory or make
  // another session: std::mutex cannot be locked twice by one thread.
  return Factory()();
}

}  // namespace

VideoServerSessionPreview::ApplicationFactory VideoServerSessionPreview::SetApplicationFactory(
    ApplicationFactory factory) {
  std::lock_guard<std::mutex> lock(FactoryMutex());
  ApplicationFactory previous = std::move(Factory());
  // The move above leaves the stored function in an unspecified state, so it is assigned again in
  // both cases.
  Factory() = factory ? std::move(factory) : ApplicationFactory(MakeDefaultApplication);
  return previous;
}

std::shared_ptr<VideoServerSessionPreview> VideoServerSessionPreview::Create() {
  std::shared_ptr<VideoServerSessionPreview> session(new VideoServerSessionPreview);
  CMainApp& core = *session->application_->GetCore();
  // The defaults of the core's settings; the core's answer tells nothing the
  // streams-only start below does not.
  core.Configure(VideoServer::Settings(), std::shared_ptr<utils::JsonPersistentStorage>());
  // Returning empty drops the session, so its destructor calls StopOnlyStreams after a refused
  // start too.
  if (!core.InitOnlyStreams()) return {};
  return session;
}

VideoServerSessionPreview::VideoServerSessionPreview() : application_(MakeApplication()) {}

// The body runs before the members are destroyed, so application_ and its core still exist while
// the streams stop.
VideoServerSessionPreview::~VideoServerSessionPreview() { application_->GetCore()->StopOnlyStreams(); }

video_server_lite::Settings::Camera VideoServerSessionPreview::MakeStreamConfig(const PreviewCamera& camera, int mask,
                                                                                bool preview) {
  const video_server_lite::CameraRecord& source = camera.camera;
  // Stays null unless the mask is exactly one quality. A combined mask, or preview with anything
  // but the high quality, ends with the default-constructed block below.
  const video_server_lite::CameraRecord::Stream* block = nullptr;
  if (preview) {
    if (mask == kStreamQualityHigh) block = &source.streamPreview;
  } else if (mask == kStreamQualityHigh) {
    block = &source.streamHigh;
  } else if (mask == kStreamQualityMedium) {
    block = &source.streamMedium;
  } else if (mask == kStreamQualityLow) {
    block = &source.streamLow;
  }
  const video_server_lite::CameraRecord::Stream none;
  const video_server_lite::CameraRecord::Stream& chosen = block ? *block : none;

  video_server_lite::Settings::Camera config;
  config.streamHigh.url = chosen.url;
  // A limit of 0 counts as not set: with bufferLimitSec 0 and videoBufferLenSec 10 the result is
  // 10.
  config.streamHigh.bufferLimitSec = chosen.bufferLimitSec != 0 ? chosen.bufferLimitSec : chosen.videoBufferLenSec;
  // Must follow the line above, because the size worked out from the bitrate uses the seconds
  // already settled there.
  config.streamHigh.bufferLimitKiB =
      chosen.bufferLimitKiB != 0
          ? chosen.bufferLimitKiB
          : video_server_lite::StreamBufferKiB(chosen.videoBitrateKbps, config.streamHigh.bufferLimitSec);
  config.streamHigh.videoMaxFrameSize = 0;
  config.streamHigh.audioMaxFrameSize = 0;

  config.id = source.id;
  config.useCamera = true;
  config.name = source.name;
  config.useSound = source.useSound;
  config.audioUrl = video_server_lite::CameraAudioUrl(source);
  // The core's own detector unless the software detector is chosen.
  config.useMotionDetector = !source.useSoftwareMotionDetector;
  config.useCameraMotionDetector = !source.useSoftwareMotionDetector;
  config.useHttpMotionDetector = false;
  config.mdType = source.mdType;
  config.mdSensitivity = Percent(source.mdSensitivity);
  config.mdExcludedZoneList = source.mdExcludedZoneList;
  config.onvif = source.onvif;
  config.rtspTransport = video_server_lite::ParseCameraRtspTransport(source.rtspTransport);
  config.ptzUrl = source.ptzUrl;
  config.usePtz = !source.ptzUrl.empty();
  config.eventUrl = source.eventUrl;
  config.recordType = "disable";
  config.recordState = "on";
  config.useSoundDetector = source.useSoundDetector;
  // The value is unsigned, so only the upper end needs a limit: 150 becomes 100. Start later casts
  // it to int.
  config.soundDetectorThreshold = std::min(source.soundDetectorThreshold, 100u);
  config.user = source.user;
  config.password = source.password;
  config.analytics = source.analytics;
  return config;
}

std::unique_ptr<CPreviewHandle> VideoServerSessionPreview::Start(const utils::StreamId& stream,
                                                                 const PreviewCameraList& cameras,
                                                                 CPreviewStreamCallback* callback) {
  CMainApp& core = *application_->GetCore();
  core.SetDetectorCachedPeriod(kDetectorCachedPeriod);
  for (const PreviewCamera& camera : cameras) {
    const video_server_lite::Settings::Camera config =
        MakeStreamConfig(camera, camera.streams.mask, camera.streams.preview);
    // Analytics processors are added only for a camera that SetupCamera accepted; a refused one
    // does not stop the others.
    if (application_->SetupCamera(config)) {
      video_server_lite::AddAnalyticsProcessors(camera.camera.id, camera.camera.analytics, &ulx_log_logger__trovix);
    }
  }
  if (!core.StartOnlyStreams()) return nullptr;

  // Asks for the high quality whatever the camera's mask says, because MakeStreamConfig has put
  // the chosen stream into streamHigh.
  std::unique_ptr<CPreviewHandle> handle =
      core.StartPreview(stream, kStreamQualityHigh, false, kPreviewGridColumns, &kPreviewAudioFormat, callback);
  if (!handle) return nullptr;

  // Every camera's detectors listen on the previewed stream.
  for (const PreviewCamera& camera : cameras) {
    if (!NeedsDetectors(camera.camera)) continue;
    // Built from the same record and stream choice as in the first loop, so the detectors get the
    // settings the camera was set up with.
    const video_server_lite::Settings::Camera config =
        MakeStreamConfig(camera, camera.streams.mask, camera.streams.preview);
    application_->SetupCameraRecording(config, 0);
    core.SetupSoundDetector(stream, static_cast<int>(config.soundDetectorThreshold), callback);
    core.MotionDetectorStart(stream);
    core.StartSoundDetector(stream);
  }
  return handle;
}

void VideoServerSessionPreview::UpdateMotionDetectorSensitivity(const utils::StreamId& stream, int sensitivity) {
  // The local shared_ptr keeps the core alive until the call returns, even if its other owners let
  // go meanwhile.
  if (const std::shared_ptr<CMainApp> core = VideoServer::MainApp()) {
    core->UpdateMotionDetectorSensitivity(stream, sensitivity);
  }
}

void VideoServerSessionPreview::UpdateExcludeZones(const utils::StreamId& stream,
                                                   const std::vector<vid_db::motion_detector::Rectangle>& zones) {
  if (const std::shared_ptr<CMainApp> core = VideoServer::MainApp()) {
    core->UpdateMotionDetectorExculudeZone(stream, zones);
  }
}

void VideoServerSessionPreview::UpdateSoundDetector(const utils::StreamId& stream, int threshold,
                                                    CPreviewStreamCallback* callback) {
  if (const std::shared_ptr<CMainApp> core = VideoServer::MainApp()) {
    core->UpdateSoundDetector(stream, threshold, callback);
  }
}

}  // namespace trovix
