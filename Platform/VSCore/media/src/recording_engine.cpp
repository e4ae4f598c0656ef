/*
 * Runs the recording of the cameras: it decides which streams run, which archives they write to
 * and what triggers a recording. Setters store settings, sources and detectors per camera; Start
 * opens the archives, and Apply then builds or stops a camera's streams to suit its recorder's
 * mode. Apply runs again when a mode or task is set and when Tick reports a change. Configure has
 * to come before Start, which opens one archive per configured entry. One mutex guards this state,
 * while the ticker thread has a mutex of its own for its stop flag.
 */
#include "recording_engine.h"

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "platform/vscore/mbus.h"
#include "platform/vscore/utils_log.h"

namespace vs_core {

// An array and not a pointer, because Start takes the length of the prefix with sizeof: 20 with
// the terminator, so 19 characters are cut from a topic.
const char kCameraMotionTopic[] = "ulx.event.motion.s#";

namespace {

constexpr std::int64_t kLimitsPeriodUs = 10'000'000;

struct Source {
  SourceUrl video;
  bool cameraMotion = false;
};

// What is known of one camera. The entry appears with the first setting given for it, perhaps
// before it has a mode; running, runningMode and detection describe the streams that Apply built
// last.
struct Camera {
  std::shared_ptr<CameraRecorder> recorder;
  bool moded = false;  // a mode or schedule was given
  DetectorSettings detector;
  bool motionModule = false;  // a "motion_detector" module was given
  bool soundDetector = false;
  std::map<utils::StreamId, std::shared_ptr<LiveStream>> running;
  RecordMode_t runningMode = kRecordOff;
  std::optional<utils::StreamId> detection;  // the stream detection decodes, while it runs
  RecordingState_t logged = kRecordingOff;
};

void Log(ulxlog::Severity level, const std::string& text) { utils::LogOnChannel(MediaLogger(), level, text); }

}  // namespace

// The engine's state and the steps its public methods share. The helpers take no lock themselves:
// except for TickLoop, they expect the caller to hold the mutex.
struct RecordingEngine::Private {
  explicit Private(Options o) : options(std::move(o)) {
    // Options left empty get the system clock and local archives, so the code below uses both
    // without checking.
    if (!options.clock) options.clock = SystemRecorderClock();
    if (!options.archives) options.archives = OpenLocalArchive;
  }

  Options options;
  mutable std::mutex mutex;
  VideoServer::Settings settings;
  std::map<utils::StreamId, Source> sources;
  std::map<utils::EntityId, Camera> cameras;
  std::vector<std::shared_ptr<RecordingArchive>> archives;  // by the settings' order; null: unavailable
  bool started = false;
  std::int64_t lastLimitsUs = 0;
  std::shared_ptr<utils::mbus::MsgBus> bus;
  std::uint64_t subscription = 0;
  const std::shared_ptr<std::atomic<unsigned>> holdMs = std::make_shared<std::atomic<unsigned>>(0);

  std::mutex tickMutex;
  std::condition_variable tickChanged;
  bool tickStop = false;
  std::thread ticker;

  // Finds the camera or makes it with its recorder. A camera made after Configure takes its record
  // times from the stored settings here, and one made earlier gets them in Configure. The times
  // are widened to 64 bits before the factor of 1000, so 5000 becomes 5000000 without a risk of
  // overflow.
  Camera& CameraOf(utils::EntityId id) {
    Camera& camera = cameras[id];
    if (!camera.recorder) {
      camera.recorder = std::make_shared<CameraRecorder>(id.ToString(), options.clock);
      camera.recorder->SetRecordTimes(std::int64_t{settings.preRecordTime} * 1000,
                                      std::int64_t{settings.postRecordTime} * 1000);
    }
    return camera;
  }

  const Source* SourceOf(const utils::StreamId& id) const {
    const auto found = sources.find(id);
    return found == sources.end() ? nullptr : &found->second;
  }

  // The stream that detection decodes: a substream when the camera has one,
  // so that the recorded main stream is never decoded for it.
  std::optional<utils::StreamId> DetectionStream(utils::EntityId id) const {
    // In order of preference; the main stream comes last and is decoded only when none of the
    // others has a source.
    const utils::StreamId candidates[] = {
        utils::StreamId(id, kStreamQualityLow, false), utils::StreamId(id, kStreamQualityHigh, true),
        utils::StreamId(id, kStreamQualityMedium, false), utils::StreamId(id, kStreamQualityHigh, false)};
    for (const utils::StreamId& candidate : candidates) {
      if (SourceOf(candidate)) return candidate;
    }
    return std::nullopt;
  }

  // One LiveStream serves each stream id, so recording and detection on the same id share it. The
  // caller must still call Run on a new one.
  std::shared_ptr<LiveStream>& StreamOf(Camera& camera, const utils::StreamId& id, const Source& source) {
    auto& live = camera.running[id];
    if (!live)
      live = std::make_shared<LiveStream>(id, source.video, std::nullopt, camera.detector, holdMs, options.inputs);
    return live;
  }

  void StopStreams(Camera& camera) {
    for (auto& [id, stream] : camera.running) stream->Stop();
    camera.running.clear();
    // Reset together with running, because SetSensitivity and SetExcludeZones look up the
    // detection stream there and rely on finding it.
    camera.detection.reset();
    camera.runningMode = kRecordOff;
  }

  // Runs or stops the camera's streams after its mode.
  void Apply(utils::EntityId id, Camera& camera) {
    const RecordMode_t mode = started ? camera.recorder->Mode() : kRecordOff;
    if (mode == kRecordOff) {
      StopStreams(camera);
      return;
    }
    // Streams that already run for this mode are left alone, so that setting the same mode twice
    // does not interrupt a recording. A camera without running streams is tried again.
    if (!camera.running.empty() && camera.runningMode == mode) return;
    StopStreams(camera);
    camera.runningMode = mode;
    std::set<int> recorded;
    for (std::size_t i = 0; i < settings.archives.size(); ++i) {
      const VideoServer::ArchiveSettings& archive = settings.archives[i];
      if (!archive.enabled) continue;
      for (const auto& entry : archive.cameras) {
        if (entry.id != id) continue;
        // The slot is null when the archive could not be opened, and a later archive may then take
        // the stream.
        if (!archives[i]) continue;
        for (const int quality : {kStreamQualityHigh, kStreamQualityMedium, kStreamQualityLow}) {
          const utils::StreamId stream(id, static_cast<unsigned>(quality), false);
          const Source* source = (entry.quality & quality) ? SourceOf(stream) : nullptr;
          // Each quality is recorded once, by the first open archive that takes it: if two
          // archives both list the high quality, only the first gets it, while the second can
          // still take the low one.
          if (!source || recorded.count(quality)) continue;
          recorded.insert(quality);
          StreamOf(camera, stream, *source)
              ->AddSink(std::make_shared<RecordingSink>(camera.recorder, id.ToString(), quality,
                                                        archives[i]->Output(id.ToString(), quality), options.clock,
                                                        options.preRecordBytes));
        }
      }
    }
    // A camera that no open archive takes cannot record: reported as the
    // archive's failure, under a quality of its own.
    camera.recorder->ExpectStreams(recorded);
    camera.recorder->ArchiveFailed(CameraRecorder::kNoArchive, recorded.empty());
    if (recorded.empty()) {
      camera.running.clear();
      return;
    }
    // A camera that reports its motion itself is not watched by the core's
    // motion detector too unless a detector module was given for it.
    const Source* main = SourceOf(utils::StreamId(id, kStreamQualityHigh, false));
    // False only when the main stream's source reports motion itself and no module was given. A
    // camera with cameraMotion and a module is watched by both, and one without a main source by
    // the core.
    const bool coreMotion = camera.motionModule || !(main && main->cameraMotion);
    if (mode == kRecordOnDetection && (coreMotion || camera.soundDetector)) {
      camera.detection = DetectionStream(id);
      if (camera.detection) {
        // This may be a stream that records already, or a new one that has no sink and is opened
        // just for detection, as when only the high quality is recorded but a low one exists.
        std::shared_ptr<LiveStream>& live = StreamOf(camera, *camera.detection, *SourceOf(*camera.detection));
        const std::shared_ptr<CameraRecorder> recorder = camera.recorder;
        if (coreMotion) {
          // The listener holds the recorder and not the engine, so a detection does not take the
          // engine's mutex, which is held while streams are stopped.
          live->SetMotionListener([recorder] { recorder->Trigger(); });
          live->StartMotionDetector();
        }
        if (camera.soundDetector) {
          const int threshold = std::clamp(camera.detector.threshold, 0, 100);
          live->SetSoundLevelListener([recorder, threshold](double level) {
            // The level is scaled by 100 and has to exceed the threshold: at 40 a level of 0.5
            // triggers and one of 0.35 does not.
            if (level * 100.0 > threshold) recorder->Trigger();
          });
          live->StartSoundDetector();
        }
      }
    }
    // Started last, when sinks, listeners and detectors are in place, so that they miss nothing of
    // the stream's beginning.
    for (auto& [stream, live] : camera.running) live->Run();
  }

  // Writes a line only when the state differs from the last one logged. That starts as off, so a
  // camera that never records stays silent.
  void Log(utils::EntityId id, Camera& camera) {
    const RecordingState_t state = camera.recorder->State();
    if (state == camera.logged) return;
    camera.logged = state;
    vs_core::Log(ulxlog::kInfo, "Camera " + id.ToString() + " recording: " + RecordingStateName(state));
  }

  // The lock is released during Tick, so Stop can set the flag meanwhile; the wait checks it
  // before sleeping again, and the loop then ends without another second's delay.
  void TickLoop() {
    std::unique_lock<std::mutex> lock(tickMutex);
    while (!tickChanged.wait_for(lock, std::chrono::seconds(1), [this] { return tickStop; })) {
      lock.unlock();
      try {
        owner->Tick();
      } catch (const std::exception& e) {
        vs_core::Log(ulxlog::kError, std::string("Recording tick failed: ") + e.what());
      }
      lock.lock();
    }
  }

  RecordingEngine* owner = nullptr;
};

RecordingEngine::RecordingEngine(Options options) : d_(std::make_unique<Private>(std::move(options))) {
  d_->owner = this;
}

RecordingEngine::~RecordingEngine() { Stop(); }

void RecordingEngine::Configure(const VideoServer::Settings& settings) {
  std::lock_guard<std::mutex> lock(d_->mutex);
  d_->settings = settings;
  for (auto& [id, camera] : d_->cameras) {
    camera.recorder->SetRecordTimes(std::int64_t{settings.preRecordTime} * 1000,
                                    std::int64_t{settings.postRecordTime} * 1000);
  }
}

void RecordingEngine::AddSource(const vs_stream::MediaStreamSettings& stream,
                                const vs_stream::MediaSourceSettings& source) {
  std::lock_guard<std::mutex> lock(d_->mutex);
  d_->sources[stream.id] = {SourceUrl{source.video.url, source.video.rtspTransport, source.video.audio},
                            stream.cameraMotion};
}

void RecordingEngine::AddAnalytics(const vs_vca::ModuleSettings& module) {
  if (module.name != "motion_detector") return;
  std::lock_guard<std::mutex> lock(d_->mutex);
  Camera& camera = d_->CameraOf(module.streamId.GetEntityId());
  camera.motionModule = true;
  if (module.settings["sensitivity"].isConvertibleTo(Json::intValue)) {
    camera.detector.sensitivity = module.settings["sensitivity"].asInt();
  }
  vid_db::motion_detector::RectangleListFromJson(module.settings["exluded_zones"], camera.detector.zones);
}

void RecordingEngine::SetSensitivity(utils::EntityId id, int sensitivity) {
  std::lock_guard<std::mutex> lock(d_->mutex);
  Camera& camera = d_->CameraOf(id);
  camera.detector.sensitivity = sensitivity;
  // The stored value serves streams built later; a detection stream already running is told
  // directly.
  if (camera.detection) camera.running.at(*camera.detection)->SetSensitivity(sensitivity);
}

void RecordingEngine::SetExcludeZones(utils::EntityId id,
                                      const std::vector<vid_db::motion_detector::Rectangle>& zones) {
  std::lock_guard<std::mutex> lock(d_->mutex);
  Camera& camera = d_->CameraOf(id);
  camera.detector.zones = zones;
  if (camera.detection) camera.running.at(*camera.detection)->SetExcludeZones(zones);
}

void RecordingEngine::SetSoundThreshold(utils::EntityId id, int threshold) {
  std::lock_guard<std::mutex> lock(d_->mutex);
  Camera& camera = d_->CameraOf(id);
  // A negative threshold keeps the one set before but still switches the sound detector on.
  if (threshold >= 0) camera.detector.threshold = threshold;
  camera.soundDetector = true;
}

void RecordingEngine::SetMode(utils::EntityId id, RecordMode_t mode) {
  std::lock_guard<std::mutex> lock(d_->mutex);
  Camera& camera = d_->CameraOf(id);
  // Marks the camera as one to report: cameras known only through a detector setting are left out
  // of States and of the log.
  camera.moded = true;
  camera.recorder->SetMode(mode);
  d_->Apply(id, camera);
}

void RecordingEngine::AddTask(utils::EntityId id, const utils::DayInterval& task) {
  std::lock_guard<std::mutex> lock(d_->mutex);
  Camera& camera = d_->CameraOf(id);
  camera.moded = true;
  camera.recorder->AddTask(task);
  d_->Apply(id, camera);
}

void RecordingEngine::Trigger(utils::EntityId id) {
  std::shared_ptr<CameraRecorder> recorder;
  {
    std::lock_guard<std::mutex> lock(d_->mutex);
    const auto found = d_->cameras.find(id);
    if (found == d_->cameras.end()) return;
    // The pointer is copied under the lock and used outside it. An unknown camera is ignored and
    // not created.
    recorder = found->second.recorder;
  }
  recorder->Trigger();
}

void RecordingEngine::Start(std::shared_ptr<utils::mbus::MsgBus> bus) {
  {
    std::lock_guard<std::mutex> lock(d_->mutex);
    if (d_->started) return;
    d_->started = true;
    // One slot per configured archive, disabled ones included, so that an index means the same
    // archive in both lists. An archive that fails to open leaves its slot null and the others go
    // on.
    d_->archives.assign(d_->settings.archives.size(), nullptr);
    for (std::size_t i = 0; i < d_->settings.archives.size(); ++i) {
      const VideoServer::ArchiveSettings& archive = d_->settings.archives[i];
      if (!archive.enabled) continue;
      try {
        d_->archives[i] = d_->options.archives(archive);
      } catch (const std::exception& e) {
        Log(ulxlog::kError, "Archive " + archive.id.ToString() + " is unavailable: " + e.what());
      }
    }
    d_->lastLimitsUs = d_->options.clock->MonotonicUs();
    for (auto& [id, camera] : d_->cameras) {
      // Ticked before Apply, which goes by the recorder's mode.
      camera.recorder->Tick();
      d_->Apply(id, camera);
    }
    if (bus) {
      d_->bus = bus;
      // A camera's own motion counts where the camera is set to report it.
      d_->subscription = bus->Subscribe(
          std::string(kCameraMotionTopic) + "*", [this](const utils::mbus::MessagePtr& message, const auto&) {
            const std::string number = message->Topic().substr(sizeof kCameraMotionTopic - 1);
            char* end = nullptr;
            const long value = std::strtol(number.c_str(), &end, 10);
            // The rest of the topic must be a whole number: "17" passes, while "17x" and an empty
            // rest are ignored.
            if (number.empty() || *end != '\0') return;
            const utils::StreamId stream = utils::StreamId::FromInt(static_cast<int>(value));
            bool reported = false;
            {
              std::lock_guard<std::mutex> guard(d_->mutex);
              // The flag is read from the camera's main stream, whichever of its streams the topic
              // names.
              const Source* source = d_->SourceOf(utils::StreamId(stream.GetEntityId(), kStreamQualityHigh, false));
              reported = source && source->cameraMotion;
            }
            // Called after the guard's block has ended, because Trigger locks the same mutex,
            // which is not recursive.
            if (reported) Trigger(stream.GetEntityId());
          });
    }
  }
  // Without this option no thread is started, and the caller has to call Tick itself.
  if (d_->options.ticker) {
    std::lock_guard<std::mutex> lock(d_->tickMutex);
    d_->tickStop = false;
    d_->ticker = std::thread([this] { d_->TickLoop(); });
  }
}

void RecordingEngine::Stop() {
  {
    std::lock_guard<std::mutex> lock(d_->tickMutex);
    d_->tickStop = true;
  }
  d_->tickChanged.notify_all();
  // Joined before the engine's mutex is taken: a Tick in progress needs that mutex, and waiting
  // for it while holding the mutex would never end.
  if (d_->ticker.joinable()) d_->ticker.join();
  std::lock_guard<std::mutex> lock(d_->mutex);
  if (!d_->started) return;
  d_->started = false;
  if (d_->bus) d_->bus->Unsubscribe(d_->subscription);
  d_->bus.reset();
  // The streams stop before the archives are dropped, because their sinks write to outputs that
  // came from those archives.
  for (auto& [id, camera] : d_->cameras) d_->StopStreams(camera);
  d_->archives.clear();
}

void RecordingEngine::Tick() {
  std::lock_guard<std::mutex> lock(d_->mutex);
  if (!d_->started) return;
  for (auto& [id, camera] : d_->cameras) {
    // Streams are looked at again only when the recorder's Tick returns true.
    if (camera.recorder->Tick()) d_->Apply(id, camera);
    if (camera.moded) d_->Log(id, camera);
  }
  const std::int64_t now = d_->options.clock->MonotonicUs();
  // With a tick each second the limits are checked about every tenth one: after a check at 5 s, 14
  // s is too early and 15 s is due. The interval uses the monotonic clock, so setting the system
  // time does not disturb it.
  if (now - d_->lastLimitsUs >= kLimitsPeriodUs) {
    d_->lastLimitsUs = now;
    for (const auto& archive : d_->archives) {
      if (!archive) continue;
      try {
        archive->EnforceLimits(d_->options.clock->WallUs());
      } catch (const std::exception& e) {
        Log(ulxlog::kError, std::string("Archive limits not kept: ") + e.what());
      }
    }
  }
}

std::map<utils::EntityId, RecordingState_t> RecordingEngine::States() const {
  std::lock_guard<std::mutex> lock(d_->mutex);
  std::map<utils::EntityId, RecordingState_t> states;
  for (const auto& [id, camera] : d_->cameras) {
    // While the engine is stopped the answer is off, whatever state the recorder still holds.
    if (camera.moded) states[id] = d_->started ? camera.recorder->State() : kRecordingOff;
  }
  return states;
}

}  // namespace vs_core
