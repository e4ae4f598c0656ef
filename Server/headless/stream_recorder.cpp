/*
 * Sets up the media core to write one camera's high stream to a file. Init narrows a copy of the
 * camera to that stream, attaches the sniffer settings and puts the core into streams-only mode;
 * Start then adds the camera and starts the streams. StartStreamRecorder runs both in that order,
 * and destroying the recorder stops the streams.
 */
#include "headless/stream_recorder.h"

#include <exception>
#include <stdexcept>
#include <utility>

#include "platform/vscore/media/main_app.h"
#include "video_server_lite/daxo_sniffer.h"

namespace video_server_lite {

namespace {

const char kDefaultName[] = "StreamRecorder";

// Only the high stream, and nothing of the camera but its stream.
void PrepareCamera(Settings::Camera& camera, const std::string& filePath) {
  camera.id = utils::EntityId::FromInt(0);
  if (camera.name.empty()) camera.name = kDefaultName;
  camera.useCamera = true;
  camera.streamMedium.url.clear();
  camera.streamLow.url.clear();
  camera.streamPreview.url.clear();
  camera.customDevInfoType.clear();
  camera.usePtz = false;
  camera.useMotionDetector = false;
  camera.useCameraMotionDetector = false;
  camera.useSoundDetector = false;
  camera.recordType = "disable";
  camera.recordState = "off";
  Json::Value sniffer(Json::objectValue);
  // The sniffer settings are keyed by stream quality, so the file path is tied to the high stream
  // alone.
  sniffer[kDaxoFileKey] = filePath;
  camera.sniffers[kStreamQualityHigh] = sniffer;
}

}  // namespace

class StreamRecorder::Private {
 public:
  Application* application = nullptr;
  // Empty until Init has succeeded; the destructor takes it as the sign that there are streams to
  // stop.
  std::shared_ptr<CMainApp> core;
  Settings::Camera camera;
};

StreamRecorder::StreamRecorder() : d_(std::make_unique<Private>()) {}

StreamRecorder::~StreamRecorder() {
  if (d_->core) d_->core->StopOnlyStreams();
}

void StreamRecorder::Init(Application& application, const Params& params) {
  d_->application = &application;
  d_->camera = params.camera;
  PrepareCamera(d_->camera, params.filePath);
  const std::shared_ptr<CMainApp>& core = application.GetCore();
  try {
    InstallSnifferSinks(*core);
    core->Configure(VideoServer::Settings(), nullptr);
    if (!core->InitOnlyStreams()) throw std::runtime_error("VideoServer_InitOnlyStreams failed");
  } catch (...) {
    // The core is not stored yet, so the destructor would not stop these streams.
    core->StopOnlyStreams();
    throw;
  }
  // From here on the destructor stops the streams.
  d_->core = core;
}

// Needs a successful Init first: both the application and the core are dereferenced unchecked.
void StreamRecorder::Start() {
  if (!d_->application->AddCamera(d_->camera)) throw std::runtime_error("AddCamera failed");
  if (!d_->core->StartOnlyStreams()) throw std::runtime_error("VideoServer_StartOnlyStreams failed");
}

void StartStreamRecorder(std::unique_ptr<StreamRecorder>& owner, Application& application,
                         const StreamRecorder::Params& params) {
  auto recorder = std::make_unique<StreamRecorder>();
  recorder->Init(application, params);
  owner = std::move(recorder);
  try {
    owner->Start();
  } catch (...) {
    // Destroying the recorder stops the streams before the caller sees the exception.
    owner.reset();
    throw;
  }
}

}  // namespace video_server_lite
