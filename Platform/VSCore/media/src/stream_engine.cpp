/*
 * Turns registered sources into live streams and connects previews, sinks, detectors and analytics
 * to them. A stream is made on first need and then shared by whoever asks for the same source.
 * Init must come before Start and before previews; sources, sniffers and the sink factory have to
 * be there when Start runs, as it goes through the sniffers once. One mutex guards the
 * registrations and the stream map, and Stop empties the map before it waits for the streams.
 */
#include "stream_engine.h"

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <utility>

#include "live_stream.h"

namespace vs_core {

namespace {

// Ends its preview when stopped or destroyed, whichever comes first. The weak pointer lets the
// stream go when the engine drops it, even if a client still keeps the handle.
class PreviewHandle : public CPreviewHandle {
 public:
  PreviewHandle(std::weak_ptr<LiveStream> stream, int id, std::function<void()> onStop)
      : stream_(std::move(stream)), id_(id), onStop_(std::move(onStop)) {}
  ~PreviewHandle() override { PreviewHandle::Stop(); }

  void Stop() override {
    // Held until the work is done, so a second caller returns only after the preview is removed.
    // For the same reason onStop must not call Stop on this handle: the mutex is not recursive.
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopped_) return;
    stopped_ = true;
    if (auto stream = stream_.lock()) stream->RemovePreview(id_);
    // Called once, even when the stream is already gone.
    if (onStop_) onStop_();
  }

 private:
  std::mutex mutex_;
  bool stopped_ = false;
  const std::weak_ptr<LiveStream> stream_;
  const int id_;
  const std::function<void()> onStop_;
};

struct Source {
  vs_stream::MediaSourceSettings settings;
};

struct Sniffer {
  utils::StreamId stream;  // camera and quality
  Json::Value settings;
};

// The quality a stream id names, else the one given.
utils::StreamId WithQuality(const utils::StreamId& stream, unsigned quality) {
  // Quality 0 stands for none named; a quality in the id wins over the argument.
  return utils::StreamId(stream.GetEntityId(), stream.GetQuality() != 0 ? stream.GetQuality() : quality,
                         stream.IsPreview());
}

// The URL of a separate sound source: a camera's URL comes with "audio-"
// before it, a local sound input is "audio-input://".
std::string SoundUrl(const std::string& url) {
  const std::string prefix = "audio-";
  // The 12 characters compared are "audio-input:" with its colon. So "audio-rtsp:" becomes
  // "rtsp:", while "audio-input:" keeps its prefix.
  if (url.compare(0, prefix.size(), prefix) != 0 || url.compare(0, 12, "audio-input:") == 0) return url;
  return url.substr(prefix.size());
}

}  // namespace

struct StreamEngine::Private {
  explicit Private(std::unique_ptr<AnalyticsModules> modules) : analytics(std::move(modules)) {}

  const std::unique_ptr<AnalyticsModules> analytics;  // may be null
  std::mutex mutex;
  bool initialised = false;
  bool started = false;
  std::map<utils::StreamId, Source> sources;
  std::vector<Sniffer> sniffers;
  // Read when a stream is made; a later change does not reach a stream that already exists.
  std::map<utils::EntityId, DetectorSettings> detectors;  // by camera
  vs_stream::PacketSinkFactory factory;
  // Keyed by the id Resolve finds, so a request with the other preview flag can share the same
  // stream instead of opening the source twice.
  std::map<utils::StreamId, std::shared_ptr<LiveStream>> streams;  // by the source's stream id
  // Shared with the streams, which hold the pointer, so the period can be set without the mutex.
  const std::shared_ptr<std::atomic<unsigned>> holdMs = std::make_shared<std::atomic<unsigned>>(0);

  // The stream id a source was added under for the stream and quality, the
  // preview flag as given or else the other one.
  std::optional<utils::StreamId> Resolve(const utils::StreamId& stream, unsigned quality) const {
    const utils::StreamId wanted = WithQuality(stream, quality);
    if (sources.count(wanted)) return wanted;
    const utils::StreamId other(wanted.GetEntityId(), wanted.GetQuality(), !wanted.IsPreview());
    if (sources.count(other)) return other;
    return std::nullopt;
  }

  // The stream of a source, made on first need; null when no source matches.
  std::shared_ptr<LiveStream> StreamOf(const utils::StreamId& stream, unsigned quality) {
    // Does not lock: the caller must hold the mutex, because the stream map may grow here.
    const auto key = Resolve(stream, quality);
    if (!key) return nullptr;
    auto& live = streams[*key];
    if (!live) {
      const auto& source = sources.at(*key).settings;
      std::optional<SourceUrl> sound;
      if (source.audio) sound = SourceUrl{SoundUrl(source.audio->url), source.audio->rtspTransport, true};
      const auto defaults = detectors.find(key->GetEntityId());
      // An empty factory means that no analytics module supplies the input for this URL.
      InputFactory inputs = analytics ? analytics->InputsOf(key->GetEntityId(), source.video.url) : nullptr;
      live = std::make_shared<LiveStream>(
          *key, SourceUrl{source.video.url, source.video.rtspTransport, source.video.audio}, std::move(sound),
          defaults != detectors.end() ? defaults->second : DetectorSettings(), holdMs, std::move(inputs));
    }
    return live;
  }

  // The URLs of the camera's sources.
  std::vector<std::string> UrlsOf(utils::EntityId camera) const {
    std::vector<std::string> urls;
    for (const auto& [id, source] : sources) {
      if (id.GetEntityId() == camera) urls.push_back(source.settings.video.url);
    }
    return urls;
  }

  // Applies a detector call to the stream (its high stream unless the id
  // names a quality). In full mode the detectors are the simulation's: the
  // call only answers.
  bool Detector(const utils::StreamId& stream, const std::function<void(LiveStream&)>& action) {
    // The action runs with the mutex held, so it must not call back into the engine.
    std::lock_guard<std::mutex> lock(mutex);
    if (!initialised) return true;
    auto live = StreamOf(stream, kStreamQualityHigh);
    if (!live) return false;
    action(*live);
    return true;
  }
};

StreamEngine::StreamEngine(std::unique_ptr<AnalyticsModules> analytics)
    : d_(std::make_unique<Private>(std::move(analytics))) {}
StreamEngine::~StreamEngine() { Stop(); }

void StreamEngine::AddSource(const vs_stream::MediaStreamSettings& stream,
                             const vs_stream::MediaSourceSettings& source) {
  std::lock_guard<std::mutex> lock(d_->mutex);
  // Replaces a source of the same id. A stream already made from the old one keeps its settings
  // until Stop drops it.
  d_->sources[stream.id] = Source{source};
}

void StreamEngine::AddSniffer(const utils::StreamId& stream, StreamQuality quality, const Json::Value& settings) {
  std::lock_guard<std::mutex> lock(d_->mutex);
  d_->sniffers.push_back({WithQuality(stream, static_cast<unsigned>(quality)), settings});
}

void StreamEngine::SetSinkFactory(vs_stream::PacketSinkFactory factory) {
  std::lock_guard<std::mutex> lock(d_->mutex);
  d_->factory = std::move(factory);
}

void StreamEngine::AddAnalytics(const vs_vca::ModuleSettings& module) {
  std::lock_guard<std::mutex> lock(d_->mutex);
  // The motion detector's settings are kept here by camera for the live streams; other modules go
  // to the analytics, if there are any.
  if (module.name != "motion_detector") {
    if (d_->analytics) d_->analytics->AddModule(module);
    return;
  }
  DetectorSettings& detector = d_->detectors[module.streamId.GetEntityId()];
  if (module.settings["sensitivity"].isConvertibleTo(Json::intValue)) {
    detector.sensitivity = module.settings["sensitivity"].asInt();
  }
  vid_db::motion_detector::RectangleListFromJson(module.settings["exluded_zones"], detector.zones);
}

void StreamEngine::Init() {
  std::lock_guard<std::mutex> lock(d_->mutex);
  d_->initialised = true;
}

bool StreamEngine::Start() {
  std::lock_guard<std::mutex> lock(d_->mutex);
  if (!d_->initialised) return false;
  d_->started = true;
  for (const Sniffer& sniffer : d_->sniffers) {
    // The 0 adds nothing: AddSniffer has already put the quality into the id.
    auto stream = d_->StreamOf(sniffer.stream, 0);
    // A sniffer without a source or a factory is passed over and does not make Start fail.
    if (!stream || !d_->factory) continue;
    if (auto sink = d_->factory(sniffer.stream, sniffer.settings)) {
      // The sink is added before the stream runs, so that it gets the stream from the beginning.
      stream->AddSink(std::move(sink));
      stream->Run();
    }
  }
  if (d_->analytics) {
    Private* const d = d_.get();
    // The mutex is already held, so the callbacks go straight to StreamOf and UrlsOf; locking
    // again would deadlock. They are meant for use during this call, not to be kept for later.
    d_->analytics->Start(
        {[d](utils::EntityId camera) { return d->StreamOf(utils::StreamId(camera), kStreamQualityHigh); },
         [d](utils::EntityId camera) { return d->UrlsOf(camera); }});
  }
  return true;
}

void StreamEngine::Stop() {
  std::map<utils::StreamId, std::shared_ptr<LiveStream>> streams;
  {
    std::lock_guard<std::mutex> lock(d_->mutex);
    d_->started = false;
    // Once swapped out, the streams cannot be found by new calls. Sources, sniffers and the
    // initialised flag stay, so Start can follow again and makes fresh streams.
    streams.swap(d_->streams);
    if (d_->analytics) d_->analytics->Stop();
  }
  // Outside the lock: a stream's stop waits for its deliveries. All are asked
  // before any is waited for, so that they end side by side.
  for (auto& [id, stream] : streams) stream->RequestStop();
  for (auto& [id, stream] : streams) stream->Stop();
}

void StreamEngine::SetHoldPeriod(unsigned periodMs) { d_->holdMs->store(periodMs); }

std::unique_ptr<CPreviewHandle> StreamEngine::StartPreview(const utils::StreamId& stream, StreamQuality quality,
                                                           bool keyFramesOnly, unsigned gridColumns,
                                                           const AUDIO_FORMAT* format, CPreviewStreamCallback* callback,
                                                           std::function<void()> onStop) {
  if (!callback) return nullptr;
  std::lock_guard<std::mutex> lock(d_->mutex);
  if (!d_->initialised) return nullptr;
  auto live = d_->StreamOf(stream, static_cast<unsigned>(quality));
  if (!live) return nullptr;
  // The format is copied, so the caller's pointer need not outlive the call; null gives a default
  // one. The returned id is what the handle later uses to remove this preview.
  const int id = live->AddPreview({keyFramesOnly, gridColumns, format ? *format : AUDIO_FORMAT(), callback});
  live->Run();
  // onStop belongs to the handle: where null is returned above, it is never called.
  return std::make_unique<PreviewHandle>(live, id, std::move(onStop));
}

bool StreamEngine::StartMotionDetector(const utils::StreamId& stream) {
  return d_->Detector(stream, [](LiveStream& live) {
    // The detector is switched on before Run, which starts the stream if no preview or sink has
    // done so.
    live.StartMotionDetector();
    live.Run();
  });
}

bool StreamEngine::StartSoundDetector(const utils::StreamId& stream) {
  return d_->Detector(stream, [](LiveStream& live) {
    live.StartSoundDetector();
    live.Run();
  });
}

bool StreamEngine::SetSensitivity(const utils::StreamId& stream, int sensitivity) {
  // Changes the setting without calling Run, so it does not start an idle stream.
  return d_->Detector(stream, [sensitivity](LiveStream& live) { live.SetSensitivity(sensitivity); });
}

bool StreamEngine::SetExcludeZones(const utils::StreamId& stream,
                                   const std::vector<vid_db::motion_detector::Rectangle>& zones) {
  // Capturing the zones by reference is enough, because Detector runs the action before it
  // returns.
  return d_->Detector(stream, [&zones](LiveStream& live) { live.SetExcludeZones(zones); });
}

bool StreamEngine::SetSoundDetector(const utils::StreamId& stream, int threshold, CPreviewStreamCallback* callback) {
  return d_->Detector(stream, [=](LiveStream& live) { live.SetSoundDetector(threshold, callback); });
}

}  // namespace vs_core
