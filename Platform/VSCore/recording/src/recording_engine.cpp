#include "recording_engine.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "live_watch.h"
#include "platform/vscore/utils/mbus.h"
#include "platform/vscore/utils/stood_still.h"
#include "platform/vscore/utils/utils_log.h"

namespace vs_core {

const char kCameraMotionTopic[] = "ulx.event.motion.s#";

namespace {

constexpr std::int64_t kLimitsPeriodUs = 10'000'000;
// An archive that could not be opened (full, read-only, not mounted yet) is
// tried again this often while the recording runs.
constexpr std::int64_t kArchiveRetryUs = 10'000'000;
// An open archive's folder is checked this often, so that a disk that went
// while recording is noticed within 10 s of the retries' clock.
constexpr std::int64_t kFolderCheckUs = 5'000'000;
// The ticker's period: its wakes tell when the server stood still.
constexpr std::chrono::seconds kTickEvery(1);
constexpr std::int64_t kTickEveryUs = std::chrono::microseconds(kTickEvery).count();

struct Source {
  SourceUrl video;
  bool cameraMotion = false;
};

struct Camera {
  std::shared_ptr<CameraRecorder> recorder;
  bool moded = false;  // a mode or schedule was given
  DetectorSettings detector;
  bool motionModule = false;  // a "motion_detector" module was given
  bool soundDetector = false;
  std::map<utils::StreamId, std::shared_ptr<SourceStream>> running;
  std::set<int> recorded;  // the qualities written into an archive, while running
  RecordMode_t runningMode = kRecordOff;
  std::optional<utils::StreamId> detection;  // the stream detection decodes, while it runs
  RecordingState_t logged = kRecordingOff;
};

void Log(ulxlog::Severity level, const std::string& text) { utils::LogOnChannel(MediaLogger(), level, text); }

}  // namespace

struct RecordingEngine::Private {
  explicit Private(Options o) : options(std::move(o)) {
    if (!options.clock) options.clock = SystemRecorderClock();
    if (!options.archives) {
      std::shared_ptr<ArchiveMemory> memory =
          options.identities.empty() ? nullptr : std::make_shared<ArchiveMemory>(options.identities);
      options.archives = [memory](const VideoServer::ArchiveSettings& archive) {
        return OpenLocalArchive(archive, memory);
      };
    }
  }

  Options options;
  mutable std::mutex mutex;
  VideoServer::Settings settings;
  std::map<utils::StreamId, Source> sources;
  std::map<utils::EntityId, Camera> cameras;
  std::map<utils::EntityId, Watched> watched;
  std::vector<std::shared_ptr<RecordingArchive>> archives;  // by the settings' order; null: unavailable
  // Of an archive lost in this run, how it is opened again: as the archive
  // it was only. Null: by the opener, as the start does.
  std::vector<ArchiveReopener> reopeners;
  std::vector<std::string> archiveErrors;  // the last failure logged of each
  // Of an unavailable archive, what its cameras' state adds to "archive
  // unavailable" (a folder that is not the archive); empty: nothing.
  std::vector<std::string> archiveDetails;
  bool started = false;
  std::uint64_t runs = 0;  // counts the starts: an archive opened for one run is not kept by the next
  std::int64_t lastLimitsUs = 0;
  std::int64_t lastArchiveTryUs = 0;
  std::int64_t lastFolderCheckUs = 0;
  std::shared_ptr<utils::mbus::MsgBus> bus;
  std::uint64_t subscription = 0;
  const std::shared_ptr<std::atomic<unsigned>> holdMs = std::make_shared<std::atomic<unsigned>>(0);

  // From the first moment of a stop to its end: nothing starts a stream, and
  // the ticker leaves what it does.
  std::atomic<bool> stopping{false};
  // The run's sinks start no fragment with what comes after its stop.
  std::shared_ptr<StopNotice> stopNotice = std::make_shared<StopNotice>();
  // Every stream made, so that a stop asks them all at once without the
  // engine's lock, whatever holds it meanwhile (a tick on a starved machine,
  // an archive's limits on a slow disk).
  std::mutex madeMutex;
  std::vector<std::weak_ptr<SourceStream>> made;

  std::mutex tickMutex;
  std::condition_variable tickChanged;
  bool tickStop = false;
  std::thread ticker;
  // The ticker's last wake, by the recorder's monotonic clock; INT64_MIN
  // while no ticker runs (a test that ticks by hand).
  std::int64_t wokeUs = INT64_MIN;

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
    const utils::StreamId candidates[] = {
        utils::StreamId(id, kStreamQualityLow, false), utils::StreamId(id, kStreamQualityHigh, true),
        utils::StreamId(id, kStreamQualityMedium, false), utils::StreamId(id, kStreamQualityHigh, false)};
    for (const utils::StreamId& candidate : candidates) {
      if (SourceOf(candidate)) return candidate;
    }
    return std::nullopt;
  }

  std::shared_ptr<SourceStream>& StreamOf(Camera& camera, const utils::StreamId& id, const Source& source) {
    auto& live = camera.running[id];
    if (!live) {
      live = MakeSourceStream(id, source.video, camera.detector, holdMs, options.inputs, options.reopenClock);
      Made(live);
    }
    return live;
  }

  void Made(const std::shared_ptr<SourceStream>& stream) {
    std::lock_guard<std::mutex> lock(madeMutex);
    made.erase(std::remove_if(made.begin(), made.end(), [](const auto& gone) { return gone.expired(); }), made.end());
    made.push_back(stream);
  }

  // Asks every stream to stop; waits for none, nor for the engine's lock.
  void AskStreamsToStop() {
    std::vector<std::weak_ptr<SourceStream>> streams;
    {
      std::lock_guard<std::mutex> lock(madeMutex);
      streams = made;
    }
    for (const auto& stream : streams) {
      if (const std::shared_ptr<SourceStream> live = stream.lock()) live->RequestStop();
    }
  }

  void StopStreams(utils::EntityId id, Camera& camera) {
    for (auto& [stream, live] : camera.running) live->RequestStop();
    for (auto& [stream, live] : camera.running) live->Stop();
    const auto found = watched.find(id);
    if (found != watched.end()) {
      for (const auto& watch : found->second.watches) {
        const std::shared_ptr<SourceStream> on = watch->attached.lock();
        if (!on || on == found->second.viewOnly) continue;
        watch->attached.reset();
        watch->Detached();
      }
    }
    camera.running.clear();
    camera.recorded.clear();
    camera.detection.reset();
    camera.runningMode = kRecordOff;
    // The streams started next connect anew.
    camera.recorder->ExpectStreams({});
  }

  void StopViewOnly(Watched& entry) {
    if (!entry.viewOnly) return;
    entry.viewOnly->Stop();
    for (const auto& watch : entry.watches) {
      if (watch->attached.lock() != entry.viewOnly) continue;
      watch->attached.reset();
      watch->Detached();
    }
    entry.viewOnly.reset();
  }

  // Puts the camera's watchers on its main stream: the one it records, else
  // one read for them alone. Lets go of the watches that ended, and of the
  // stream read for them once none is left.
  void Attach(utils::EntityId id) {
    const auto found = watched.find(id);
    if (found == watched.end()) return;
    Watched& entry = found->second;
    auto& watches = entry.watches;
    for (auto watch = watches.begin(); watch != watches.end();) {
      if (!(*watch)->Ended()) {
        ++watch;
        continue;
      }
      if (const std::shared_ptr<SourceStream> on = (*watch)->attached.lock()) on->RemoveSink(*watch);
      watch = watches.erase(watch);
    }
    const utils::StreamId main(id, kStreamQualityHigh, false);
    const Source* source = SourceOf(main);
    if (watches.empty() || !started || stopping || !source) {
      StopViewOnly(entry);
      for (const auto& watch : watches) watch->End();
      watched.erase(found);
      return;
    }
    std::shared_ptr<SourceStream> target;
    const auto recording = cameras.find(id);
    if (recording != cameras.end()) {
      const auto running = recording->second.running.find(main);
      if (running != recording->second.running.end()) target = running->second;
    }
    bool fresh = false;
    if (target) {
      StopViewOnly(entry);
    } else {
      if (!entry.viewOnly) {
        entry.viewOnly =
            MakeSourceStream(main, source->video, DetectorSettings(), holdMs, options.inputs, options.reopenClock);
        Made(entry.viewOnly);
        fresh = true;
      }
      target = entry.viewOnly;
    }
    for (const auto& watch : watches) {
      const std::shared_ptr<SourceStream> on = watch->attached.lock();
      if (on == target) continue;
      if (on) {
        on->RemoveSink(watch);
        watch->Detached();
      }
      watch->attached = target;
      target->AddSink(watch);
    }
    if (fresh) target->Run();
  }

  // A watch's handle went.
  void Release(utils::EntityId id) {
    std::lock_guard<std::mutex> lock(mutex);
    Attach(id);
  }

  // Runs or stops the camera's streams after its mode, and keeps its
  // watchers on its main stream.
  void Apply(utils::EntityId id, Camera& camera) {
    if (stopping) return;
    SetUpStreams(id, camera);
    Attach(id);
    for (auto& [stream, live] : camera.running) live->Run();
  }

  // The streams of the camera's mode, not yet running. A camera already
  // running in its mode only gains the streams of an archive that has come
  // back: what it records goes on undisturbed.
  void SetUpStreams(utils::EntityId id, Camera& camera) {
    const RecordMode_t mode = started ? camera.recorder->Mode() : kRecordOff;
    if (mode == kRecordOff) {
      StopStreams(id, camera);
      return;
    }
    const bool fresh = camera.running.empty() || camera.runningMode != mode;
    if (fresh) {
      StopStreams(id, camera);
      camera.runningMode = mode;
    }
    std::set<int> missing;  // wanted, but their archive is unavailable
    for (std::size_t i = 0; i < settings.archives.size(); ++i) {
      const VideoServer::ArchiveSettings& archive = settings.archives[i];
      if (!archive.enabled) continue;
      for (const auto& entry : archive.cameras) {
        if (entry.id != id) continue;
        for (const int quality : {kStreamQualityHigh, kStreamQualityMedium, kStreamQualityLow}) {
          const utils::StreamId stream(id, static_cast<unsigned>(quality), false);
          const Source* source = (entry.quality & quality) ? SourceOf(stream) : nullptr;
          if (!source || camera.recorded.count(quality)) continue;
          if (i >= archives.size() || !archives[i]) {
            missing.insert(quality);
            continue;
          }
          camera.recorded.insert(quality);
          camera.recorder->ArchiveFailed(quality, false);
          auto sink = std::make_shared<RecordingSink>(camera.recorder, id.ToString(), quality,
                                                      archives[i]->Output(id.ToString(), quality), options.clock,
                                                      options.preRecordBytes);
          sink->SetStopNotice(stopNotice);
          StreamOf(camera, stream, *source)->AddSink(std::move(sink));
        }
      }
    }
    // A stream whose archive is unavailable, and a camera that no open
    // archive takes, are reported as the archive's failure (the latter under
    // a quality of its own) until the archive comes back.
    for (const int quality : camera.recorded) missing.erase(quality);
    std::set<int> expected = camera.recorded;
    expected.insert(missing.begin(), missing.end());
    camera.recorder->ExpectStreams(expected);
    for (const int quality : missing) camera.recorder->ArchiveFailed(quality, true);
    camera.recorder->ArchiveFailed(CameraRecorder::kNoArchive, camera.recorded.empty());
    if (camera.recorded.empty()) {
      camera.running.clear();
      return;
    }
    if (!fresh) return;
    // A camera that reports its motion itself is not watched by the core's
    // motion detector too unless a detector module was given for it.
    const Source* main = SourceOf(utils::StreamId(id, kStreamQualityHigh, false));
    const bool coreMotion = camera.motionModule || !(main && main->cameraMotion);
    if (mode == kRecordOnDetection && (coreMotion || camera.soundDetector)) {
      camera.detection = DetectionStream(id);
      if (camera.detection) {
        std::shared_ptr<SourceStream>& live = StreamOf(camera, *camera.detection, *SourceOf(*camera.detection));
        const std::shared_ptr<CameraRecorder> recorder = camera.recorder;
        if (coreMotion) {
          live->SetMotionListener([recorder] { recorder->Trigger(); });
          live->StartMotionDetector();
        }
        if (camera.soundDetector) {
          const int threshold = std::clamp(camera.detector.threshold, 0, 100);
          live->SetSoundLevelListener([recorder, threshold](double level) {
            if (level * 100.0 > threshold) recorder->Trigger();
          });
          live->StartSoundDetector();
        }
      }
    }
  }

  // An archive could not be opened: logged when the failure is new, not at
  // every attempt.
  void ArchiveUnavailable(std::size_t index, const std::string& error, const std::string& detail) {
    if (index >= archiveErrors.size()) return;
    archiveDetails[index] = detail;
    if (archiveErrors[index] == error) return;
    archiveErrors[index] = error;
    vs_core::Log(ulxlog::kError, "Archive " + settings.archives[index].id.ToString() + " is unavailable: " + error);
  }

  // What an unavailable archive of the camera adds to its state; empty when
  // none does.
  std::string ArchiveDetailOf(utils::EntityId id) const {
    for (std::size_t i = 0; i < settings.archives.size() && i < archives.size(); ++i) {
      if (!settings.archives[i].enabled || archives[i] || archiveDetails[i].empty()) continue;
      for (const auto& entry : settings.archives[i].cameras) {
        if (entry.id == id) return archiveDetails[i];
      }
    }
    return std::string();
  }

  // Why an open archive of the camera is not protected against an unmounted
  // disk (its identity cannot be remembered); empty when none is so.
  std::string UnprotectedOf(utils::EntityId id) const {
    for (std::size_t i = 0; i < settings.archives.size() && i < archives.size(); ++i) {
      if (!settings.archives[i].enabled || !archives[i]) continue;
      for (const auto& entry : settings.archives[i].cameras) {
        if (entry.id != id) continue;
        const std::string why = archives[i]->Unprotected();
        if (!why.empty()) return why;
      }
    }
    return std::string();
  }

  // The open archives, to check their folders.
  std::vector<std::pair<std::size_t, std::shared_ptr<RecordingArchive>>> OpenArchives() const {
    std::vector<std::pair<std::size_t, std::shared_ptr<RecordingArchive>>> open;
    for (std::size_t i = 0; i < archives.size(); ++i) {
      if (archives[i]) open.emplace_back(i, archives[i]);
    }
    return open;
  }

  // The open archive's folder is no longer that archive (its disk went while
  // recording): its cameras' streams stop, which ends the fragments held in
  // it, and it is tried again like one that could not be opened; the cameras
  // of other archives go on.
  void ArchiveLost(std::size_t index, const std::shared_ptr<RecordingArchive>& lost, const std::string& error,
                   const std::string& detail) {
    if (index >= archives.size() || archives[index] != lost) return;
    archives[index].reset();
    reopeners[index] = lost->Reopener();
    vs_core::Log(ulxlog::kError, "Archive " + settings.archives[index].id.ToString() +
                                     " is closed: its folder can no longer be recorded into");
    ArchiveUnavailable(index, error, detail);
    for (const auto& entry : settings.archives[index].cameras) {
      const auto camera = cameras.find(entry.id);
      if (camera == cameras.end()) continue;
      StopStreams(entry.id, camera->second);
      Apply(entry.id, camera->second);
    }
  }

  // An archive to open: at its index, by its reopener, else by the opener.
  struct Closed {
    std::size_t index = 0;
    VideoServer::ArchiveSettings settings;
    ArchiveReopener reopen;

    std::shared_ptr<RecordingArchive> Open(const ArchiveOpener& opener) const {
      return reopen ? reopen() : opener(settings);
    }
  };

  // The archives that could not be opened, to try again.
  std::vector<Closed> UnavailableArchives() const {
    std::vector<Closed> unavailable;
    for (std::size_t i = 0; i < settings.archives.size() && i < archives.size(); ++i) {
      if (settings.archives[i].enabled && !archives[i]) unavailable.push_back({i, settings.archives[i], reopeners[i]});
    }
    return unavailable;
  }

  // The archive at the index is open now: its cameras start recording into it.
  void ArchiveOpened(std::size_t index, std::shared_ptr<RecordingArchive> archive) {
    if (index >= archives.size() || archives[index]) return;
    archives[index] = std::move(archive);
    archiveDetails[index].clear();
    const VideoServer::ArchiveSettings& opened = settings.archives[index];
    if (!archiveErrors[index].empty()) {
      archiveErrors[index].clear();
      vs_core::Log(ulxlog::kInfo, "Archive " + opened.id.ToString() + " is available again");
    }
    for (const auto& entry : opened.cameras) {
      const auto camera = cameras.find(entry.id);
      if (camera != cameras.end()) Apply(entry.id, camera->second);
    }
  }

  // Follows the schedules, the watches and the archives' limits.
  void TickLocked() {
    for (auto& [id, camera] : cameras) {
      if (stopping) return;
      if (camera.recorder->Tick()) Apply(id, camera);
      if (camera.moded) Log(id, camera);
    }
    // The watches whose handles went on a stream's thread, or whose sinks failed.
    std::vector<utils::EntityId> ids;
    for (const auto& [id, watches] : watched) ids.push_back(id);
    for (const utils::EntityId& id : ids) Attach(id);
    const std::int64_t now = options.clock->MonotonicUs();
    if (!stopping && now - lastLimitsUs >= kLimitsPeriodUs) {
      lastLimitsUs = now;
      for (const auto& archive : archives) {
        if (!archive) continue;
        try {
          archive->EnforceLimits(options.clock->WallUs());
        } catch (const std::exception& e) {
          vs_core::Log(ulxlog::kError, std::string("Archive limits not kept: ") + e.what());
        }
      }
    }
  }

  // Whether the server stood still (frozen, starved) since the ticker's
  // last wake: its next wake, which has come now or not yet, is late by the
  // one rule. The packets its cameras sent meanwhile wait to be read: the
  // time they waited is not the cameras' silence. Noticed by whoever looks
  // first, the ticker or a request for the cameras' states.
  void NoticeStandstill() {
    if (wokeUs == INT64_MIN) return;
    const std::int64_t now = options.clock->MonotonicUs();
    if (!utils::StoodStill(now - wokeUs - kTickEveryUs, kTickEveryUs)) return;
    wokeUs = now;
    for (auto& entry : cameras) entry.second.recorder->Resumed();
  }

  // The ticker woke.
  void Woke() {
    NoticeStandstill();
    if (wokeUs != INT64_MIN) wokeUs = options.clock->MonotonicUs();
  }

  void Log(utils::EntityId id, Camera& camera) {
    RecordingState_t state = camera.recorder->State();
    // The server may have stood still after the ticker woke, which the
    // lateness it saw then cannot tell: looked at again before a camera is
    // called silent, after its state was read, so that a stillness before
    // the reading shows.
    if (state == kRecordingSourceLost) {
      NoticeStandstill();
      state = camera.recorder->State();
    }
    if (state == camera.logged) return;
    camera.logged = state;
    vs_core::Log(ulxlog::kInfo, "Camera " + id.ToString() + " recording: " + RecordingStateName(state));
  }

  void TickLoop() {
    std::unique_lock<std::mutex> lock(tickMutex);
    auto due = std::chrono::steady_clock::now() + kTickEvery;
    while (!tickChanged.wait_until(lock, due, [this] { return tickStop; })) {
      due = std::chrono::steady_clock::now() + kTickEvery;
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

RecordingEngine::RecordingEngine(Options options) : d_(std::make_shared<Private>(std::move(options))) {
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
  if (threshold >= 0) camera.detector.threshold = threshold;
  camera.soundDetector = true;
}

void RecordingEngine::SetMode(utils::EntityId id, RecordMode_t mode) {
  std::lock_guard<std::mutex> lock(d_->mutex);
  Camera& camera = d_->CameraOf(id);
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
    recorder = found->second.recorder;
  }
  recorder->Trigger();
}

void RecordingEngine::Start(std::shared_ptr<utils::mbus::MsgBus> bus) {
  {
    std::lock_guard<std::mutex> lock(d_->mutex);
    if (d_->started) return;
    d_->started = true;
    ++d_->runs;
    d_->stopNotice = std::make_shared<StopNotice>();
    d_->archives.assign(d_->settings.archives.size(), nullptr);
    // A start takes each folder by the start's rules, whatever the last run
    // held there.
    d_->reopeners.assign(d_->settings.archives.size(), nullptr);
    d_->archiveErrors.assign(d_->settings.archives.size(), std::string());
    d_->archiveDetails.assign(d_->settings.archives.size(), std::string());
    for (const Private::Closed& closed : d_->UnavailableArchives()) {
      try {
        d_->archives[closed.index] = closed.Open(d_->options.archives);
      } catch (const local_arc::NotTheArchiveError& e) {
        d_->ArchiveUnavailable(closed.index, e.what(), e.Detail());
      } catch (const std::exception& e) {
        d_->ArchiveUnavailable(closed.index, e.what(), e.what());
      }
    }
    d_->lastLimitsUs = d_->options.clock->MonotonicUs();
    d_->lastArchiveTryUs = d_->lastLimitsUs;
    d_->lastFolderCheckUs = d_->lastLimitsUs;
    for (auto& [id, camera] : d_->cameras) {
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
            if (number.empty() || *end != '\0') return;
            const utils::StreamId stream = utils::StreamId::FromInt(static_cast<int>(value));
            bool reported = false;
            {
              std::lock_guard<std::mutex> guard(d_->mutex);
              const Source* source = d_->SourceOf(utils::StreamId(stream.GetEntityId(), kStreamQualityHigh, false));
              reported = source && source->cameraMotion;
            }
            if (reported) Trigger(stream.GetEntityId());
          });
    }
  }
  if (d_->options.ticker) {
    {
      std::lock_guard<std::mutex> lock(d_->mutex);
      d_->wokeUs = d_->options.clock->MonotonicUs();
    }
    std::lock_guard<std::mutex> lock(d_->tickMutex);
    d_->tickStop = false;
    d_->ticker = std::thread([this] { d_->TickLoop(); });
  }
}

void RecordingEngine::Stop() {
  d_->stopping = true;
  {
    std::lock_guard<std::mutex> lock(d_->tickMutex);
    d_->tickStop = true;
  }
  d_->tickChanged.notify_all();
  // The cameras stop recording now, whatever the ticker does meanwhile: it
  // may hold the engine's lock for long on a starved machine, or wait for a
  // disk outside it.
  d_->stopNotice->Ask(d_->options.clock->MonotonicUs());
  d_->AskStreamsToStop();
  if (d_->ticker.joinable()) d_->ticker.join();
  std::lock_guard<std::mutex> lock(d_->mutex);
  d_->wokeUs = INT64_MIN;
  if (!d_->started) {
    d_->stopping = false;
    return;
  }
  d_->started = false;
  if (d_->bus) d_->bus->Unsubscribe(d_->subscription);
  d_->bus.reset();
  // Every stream is asked before any is waited for: each closes its fragments
  // on its own thread, so a large installation stops in about the time of one
  // camera, however busy the disk is (a packet still being written when the
  // stop is asked waits for no other stream's index commit).
  for (auto& [id, camera] : d_->cameras) {
    for (auto& [stream, live] : camera.running) live->RequestStop();
  }
  for (auto& [id, entry] : d_->watched) {
    if (entry.viewOnly) entry.viewOnly->RequestStop();
  }
  for (auto& [id, camera] : d_->cameras) d_->StopStreams(id, camera);
  // Every watch ends: the streams read for watchers stop, the sinks are let go.
  for (auto& [id, entry] : d_->watched) {
    d_->StopViewOnly(entry);
    for (const auto& watch : entry.watches) watch->End();
  }
  d_->watched.clear();
  d_->archives.clear();
  d_->reopeners.clear();
  d_->stopping = false;
}

void RecordingEngine::Tick() {
  std::vector<Private::Closed> retry;
  std::vector<std::pair<std::size_t, std::shared_ptr<RecordingArchive>>> check;
  std::uint64_t run = 0;
  {
    std::lock_guard<std::mutex> lock(d_->mutex);
    if (!d_->started || d_->stopping) return;
    d_->Woke();
    d_->TickLocked();
    run = d_->runs;
    const std::int64_t now = d_->options.clock->MonotonicUs();
    if (now - d_->lastArchiveTryUs >= kArchiveRetryUs) {
      d_->lastArchiveTryUs = now;
      retry = d_->UnavailableArchives();
    }
    if (now - d_->lastFolderCheckUs >= kFolderCheckUs) {
      d_->lastFolderCheckUs = now;
      check = d_->OpenArchives();
    }
  }
  CheckFolders(check, run);
  if (retry.empty()) return;
  // Opening an archive may take long (its index is checked, a slow disk
  // answers): outside the lock, so that the engine answers meanwhile.
  std::vector<std::pair<std::size_t, std::shared_ptr<RecordingArchive>>> opened;
  struct Failure {
    std::size_t index;
    std::string error;
    std::string detail;
  };
  std::vector<Failure> failed;
  for (const Private::Closed& closed : retry) {
    try {
      opened.emplace_back(closed.index, closed.Open(d_->options.archives));
    } catch (const local_arc::NotTheArchiveError& e) {
      failed.push_back({closed.index, e.what(), e.Detail()});
    } catch (const std::exception& e) {
      failed.push_back({closed.index, e.what(), e.what()});
    }
  }
  std::lock_guard<std::mutex> lock(d_->mutex);
  if (!d_->started || d_->stopping || d_->runs != run) return;
  for (const Failure& failure : failed) d_->ArchiveUnavailable(failure.index, failure.error, failure.detail);
  for (auto& [index, archive] : opened) d_->ArchiveOpened(index, std::move(archive));
}

void RecordingEngine::CheckFolders(const std::vector<std::pair<std::size_t, std::shared_ptr<RecordingArchive>>>& open,
                                   std::uint64_t run) {
  if (open.empty()) return;
  // A folder on a disk that hangs must not hold the engine up meanwhile.
  struct Lost {
    std::size_t index;
    std::shared_ptr<RecordingArchive> archive;
    std::string error;
    std::string detail;
  };
  std::vector<Lost> lost;
  for (const auto& [index, archive] : open) {
    try {
      archive->Check();
    } catch (const local_arc::NotTheArchiveError& e) {
      lost.push_back({index, archive, e.what(), e.Detail()});
    } catch (const std::exception& e) {
      lost.push_back({index, archive, e.what(), e.what()});
    }
  }
  if (lost.empty()) return;
  std::lock_guard<std::mutex> lock(d_->mutex);
  if (!d_->started || d_->stopping || d_->runs != run) return;
  for (const Lost& each : lost) d_->ArchiveLost(each.index, each.archive, each.error, each.detail);
}

std::map<utils::EntityId, RecordingState_t> RecordingEngine::States() const {
  std::lock_guard<std::mutex> lock(d_->mutex);
  d_->NoticeStandstill();
  std::map<utils::EntityId, RecordingState_t> states;
  for (const auto& [id, camera] : d_->cameras) {
    if (camera.moded) states[id] = d_->started ? camera.recorder->State() : kRecordingOff;
  }
  return states;
}

std::map<utils::EntityId, std::string> RecordingEngine::StateTexts() const {
  std::lock_guard<std::mutex> lock(d_->mutex);
  d_->NoticeStandstill();
  std::map<utils::EntityId, std::string> states;
  for (const auto& [id, camera] : d_->cameras) {
    if (!camera.moded) continue;
    if (!d_->started) {
      states[id] = RecordingStateName(kRecordingOff);
      continue;
    }
    std::string text = camera.recorder->StateText();
    const RecordingState_t state = camera.recorder->State();
    // Why its archive is unavailable, where that is something the user can
    // act on (a disk to mount).
    if (state == kRecordingArchiveUnavailable) {
      std::string detail = d_->ArchiveDetailOf(id);
      // A camera that no archive of the configuration takes says why.
      const auto unrecorded = d_->settings.unrecorded.find(id);
      if (detail.empty() && unrecorded != d_->settings.unrecorded.end()) detail = unrecorded->second;
      // The archive's own why takes the place of what a write was answered.
      if (!detail.empty()) text = std::string(RecordingStateName(state)) + ": " + detail;
    } else if (state == kRecordingOff) {
      // A camera the configuration leaves off though it asks for recording
      // (a recording type the server does not know) says why.
      const auto unrecorded = d_->settings.unrecorded.find(id);
      if (unrecorded != d_->settings.unrecorded.end()) text += ": " + unrecorded->second;
    } else if (state != kRecordingDiskFull) {
      // Not lost in silence: the protection against writing an unmounted
      // disk's folder is gone while the memory cannot be written.
      const std::string unprotected = d_->UnprotectedOf(id);
      if (!unprotected.empty())
        text += " (unprotected: the archive's identity cannot be remembered: " + unprotected + ")";
    }
    states[id] = std::move(text);
  }
  return states;
}

std::shared_ptr<void> RecordingEngine::WatchLive(utils::EntityId camera, std::shared_ptr<vs_stream::PacketSink> sink) {
  if (!sink) return nullptr;
  std::lock_guard<std::mutex> lock(d_->mutex);
  if (!d_->started || d_->stopping || !d_->SourceOf(utils::StreamId(camera, kStreamQualityHigh, false))) return nullptr;
  auto watch = std::make_shared<WatchSink>(camera, std::move(sink));
  d_->watched[camera].watches.push_back(watch);
  d_->Attach(camera);
  // The handle may outlive the engine.
  std::weak_ptr<Private> engine = d_;
  return std::make_shared<WatchHandle>(std::move(watch), [engine, camera] {
    if (const auto alive = engine.lock()) alive->Release(camera);
  });
}

}  // namespace vs_core
