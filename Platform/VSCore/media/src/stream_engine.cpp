#include "stream_engine.h"

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <utility>

#include "live_stream.h"
#include "platform/vscore/utils/utils_log.h"
#include "simulated/viewport.h"

namespace vs_core {

namespace {

class PreviewHandle : public CPreviewHandle {
 public:
  PreviewHandle(std::weak_ptr<LiveStream> stream, int id, std::function<void()> onStop)
      : stream_(std::move(stream)), id_(id), onStop_(std::move(onStop)) {}
  ~PreviewHandle() override { PreviewHandle::Stop(); }

  void Stop() override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopped_) return;
    stopped_ = true;
    if (auto stream = stream_.lock()) stream->RemovePreview(id_);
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

// A tampering module of a camera, as simulated here.
struct TamperingModule {
  utils::EntityId camera;
  utils::EntityId overlayCamera;  // where its debug overlay goes; none: nowhere
  OverlayColour colour;
  std::string colourName;
};

const Json::Value& ObjectMember(const Json::Value& object, const char* key) {
  static const Json::Value kNull;
  if (!object.isObject()) return kNull;
  const Json::Value& member = object[key];
  return member.isObject() ? member : kNull;
}

TamperingModule ReadTamperingModule(const vs_vca::ModuleSettings& module) {
  TamperingModule tampering;
  tampering.camera = module.streamId.GetEntityId();
  const Json::Value& outputs = ObjectMember(ObjectMember(module.settings, "core"), "outputs");
  if (outputs.isObject()) tampering.overlayCamera = utils::EntityId(outputs["debug_osd"]);
  const Json::Value& style = ObjectMember(ObjectMember(module.settings, "debug_osd"), "settings");
  tampering.colourName = style.isObject() && style["font_color"].isString() ? style["font_color"].asString() : "yellow";
  tampering.colour = OverlayColourByName(tampering.colourName);
  return tampering;
}

// The quality a stream id names, else the one given.
utils::StreamId WithQuality(const utils::StreamId& stream, unsigned quality) {
  return utils::StreamId(stream.GetEntityId(), stream.GetQuality() != 0 ? stream.GetQuality() : quality,
                         stream.IsPreview());
}

// The URL of a separate sound source: a camera's URL comes with "audio-"
// before it, a local sound input is "audio-input://".
std::string SoundUrl(const std::string& url) {
  const std::string prefix = "audio-";
  if (url.compare(0, prefix.size(), prefix) != 0 || url.compare(0, 12, "audio-input:") == 0) return url;
  return url.substr(prefix.size());
}

}  // namespace

struct StreamEngine::Private {
  std::mutex mutex;
  bool initialised = false;
  bool started = false;
  std::map<utils::StreamId, Source> sources;
  std::vector<Sniffer> sniffers;
  std::map<utils::EntityId, DetectorSettings> analytics;  // by camera
  std::vector<TamperingModule> tampering;
  std::map<utils::EntityId, std::shared_ptr<ViewportChannel>> viewports;  // by viewport camera
  vs_stream::PacketSinkFactory factory;
  std::map<utils::StreamId, std::shared_ptr<LiveStream>> streams;  // by the source's stream id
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
    const auto key = Resolve(stream, quality);
    if (!key) return nullptr;
    auto& live = streams[*key];
    if (!live) {
      const auto& source = sources.at(*key).settings;
      std::optional<SourceUrl> sound;
      if (source.audio) sound = SourceUrl{SoundUrl(source.audio->url), source.audio->rtspTransport, true};
      const auto defaults = analytics.find(key->GetEntityId());
      InputFactory inputs;
      if (IsViewportUrl(source.video.url)) {
        std::shared_ptr<ViewportChannel> channel = ViewportOf(key->GetEntityId());
        inputs = [channel](const SourceUrl&, const StopSignal& stop) { return MakeViewportInput(channel, stop); };
      }
      live = std::make_shared<LiveStream>(
          *key, SourceUrl{source.video.url, source.video.rtspTransport, source.video.audio}, std::move(sound),
          defaults != analytics.end() ? defaults->second : DetectorSettings(), holdMs, std::move(inputs));
    }
    return live;
  }

  std::shared_ptr<ViewportChannel> ViewportOf(utils::EntityId camera) {
    auto& channel = viewports[camera];
    if (!channel) channel = std::make_shared<ViewportChannel>();
    return channel;
  }

  // Whether a source of the camera is a viewport.
  bool IsViewport(utils::EntityId camera) const {
    for (const auto& [id, source] : sources) {
      if (id.GetEntityId() == camera && IsViewportUrl(source.settings.video.url)) return true;
    }
    return false;
  }

  // Runs the simulated tampering module: the analysed camera's high stream
  // is read for it, and its pictures, framed, go to the viewport camera.
  void StartTampering(const TamperingModule& module) {
    std::string text =
        "Analytics module \"tampering\" of camera " + module.camera.ToString() + " is simulated: it detects nothing";
    const bool overlay = module.overlayCamera.IsValid() && IsViewport(module.overlayCamera);
    std::shared_ptr<LiveStream> analysed =
        overlay ? StreamOf(utils::StreamId(module.camera), kStreamQualityHigh) : nullptr;
    if (analysed) {
      text += "; camera " + module.overlayCamera.ToString() + " shows its pictures inside a " + module.colourName +
              " border";
      std::shared_ptr<ViewportChannel> channel = ViewportOf(module.overlayCamera);
      const OverlayColour colour = module.colour;
      analysed->AddPictureTap([channel, colour](const vs_stream::RgbFrame& picture) {
        std::vector<std::uint8_t> rgb(picture.data, picture.data + picture.size);
        DrawOverlayBorder(rgb, picture.width, picture.height, colour);
        channel->Push(std::move(rgb), picture.width, picture.height);
      });
      analysed->Run();
    }
    utils::LogOnChannel(MediaLogger(), ulxlog::kInfo, text);
  }

  // Applies a detector call to the stream (its high stream unless the id
  // names a quality). In full mode the detectors are the simulation's: the
  // call only answers.
  bool Detector(const utils::StreamId& stream, const std::function<void(LiveStream&)>& action) {
    std::lock_guard<std::mutex> lock(mutex);
    if (!initialised) return true;
    auto live = StreamOf(stream, kStreamQualityHigh);
    if (!live) return false;
    action(*live);
    return true;
  }
};

StreamEngine::StreamEngine() : d_(std::make_unique<Private>()) {}
StreamEngine::~StreamEngine() { Stop(); }

void StreamEngine::AddSource(const vs_stream::MediaStreamSettings& stream,
                             const vs_stream::MediaSourceSettings& source) {
  std::lock_guard<std::mutex> lock(d_->mutex);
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
  if (module.name == "tampering") {
    std::lock_guard<std::mutex> lock(d_->mutex);
    d_->tampering.push_back(ReadTamperingModule(module));
    return;
  }
  if (module.name != "motion_detector") return;
  std::lock_guard<std::mutex> lock(d_->mutex);
  DetectorSettings& detector = d_->analytics[module.streamId.GetEntityId()];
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
    auto stream = d_->StreamOf(sniffer.stream, 0);
    if (!stream || !d_->factory) continue;
    if (auto sink = d_->factory(sniffer.stream, sniffer.settings)) {
      stream->AddSink(std::move(sink));
      stream->Run();
    }
  }
  for (const TamperingModule& module : d_->tampering) d_->StartTampering(module);
  return true;
}

void StreamEngine::Stop() {
  std::map<utils::StreamId, std::shared_ptr<LiveStream>> streams;
  {
    std::lock_guard<std::mutex> lock(d_->mutex);
    d_->started = false;
    streams.swap(d_->streams);
    d_->viewports.clear();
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
  const int id = live->AddPreview({keyFramesOnly, gridColumns, format ? *format : AUDIO_FORMAT(), callback});
  live->Run();
  return std::make_unique<PreviewHandle>(live, id, std::move(onStop));
}

bool StreamEngine::StartMotionDetector(const utils::StreamId& stream) {
  return d_->Detector(stream, [](LiveStream& live) {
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
  return d_->Detector(stream, [sensitivity](LiveStream& live) { live.SetSensitivity(sensitivity); });
}

bool StreamEngine::SetExcludeZones(const utils::StreamId& stream,
                                   const std::vector<vid_db::motion_detector::Rectangle>& zones) {
  return d_->Detector(stream, [&zones](LiveStream& live) { live.SetExcludeZones(zones); });
}

bool StreamEngine::SetSoundDetector(const utils::StreamId& stream, int threshold, CPreviewStreamCallback* callback) {
  return d_->Detector(stream, [=](LiveStream& live) { live.SetSoundDetector(threshold, callback); });
}

}  // namespace vs_core
