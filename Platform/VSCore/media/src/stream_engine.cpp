#include "stream_engine.h"

#include <mutex>

namespace vs_core {

namespace {

class PreviewHandle : public CPreviewHandle {
 public:
  explicit PreviewHandle(std::function<void()> onStop) : onStop_(std::move(onStop)) {}
  void Stop() override {
    if (onStop_) onStop_();
  }

 private:
  std::function<void()> onStop_;
};

}  // namespace

struct StreamEngine::Private {
  std::mutex mutex;
  bool initialised = false;
  bool started = false;
};

StreamEngine::StreamEngine() : d_(std::make_unique<Private>()) {}
StreamEngine::~StreamEngine() { Stop(); }

void StreamEngine::AddSource(const vs_stream::MediaStreamSettings&, const vs_stream::MediaSourceSettings&) {}
void StreamEngine::AddSniffer(const utils::StreamId&, StreamQuality, const Json::Value&) {}
void StreamEngine::SetSinkFactory(vs_stream::PacketSinkFactory) {}
void StreamEngine::AddAnalytics(const vs_vca::ModuleSettings&) {}

void StreamEngine::Init() {
  std::lock_guard<std::mutex> lock(d_->mutex);
  d_->initialised = true;
}

bool StreamEngine::Start() {
  std::lock_guard<std::mutex> lock(d_->mutex);
  d_->started = d_->initialised;
  return d_->started;
}

void StreamEngine::Stop() {
  std::lock_guard<std::mutex> lock(d_->mutex);
  d_->started = false;
}

void StreamEngine::SetHoldPeriod(unsigned) {}

std::unique_ptr<CPreviewHandle> StreamEngine::StartPreview(const utils::StreamId&, StreamQuality, bool,
                                                           unsigned, const AUDIO_FORMAT*,
                                                           CPreviewStreamCallback* callback,
                                                           std::function<void()> onStop) {
  if (!callback) return nullptr;
  return std::make_unique<PreviewHandle>(std::move(onStop));
}

bool StreamEngine::StartMotionDetector(const utils::StreamId&) { return true; }
bool StreamEngine::StartSoundDetector(const utils::StreamId&) { return true; }
bool StreamEngine::SetSensitivity(const utils::StreamId&, int) { return true; }
bool StreamEngine::SetExcludeZones(const utils::StreamId&, const std::vector<vid_db::motion_detector::Rectangle>&) {
  return true;
}
bool StreamEngine::SetSoundDetector(const utils::StreamId&, int, CPreviewStreamCallback*) { return true; }

}  // namespace vs_core
