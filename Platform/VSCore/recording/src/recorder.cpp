#include "recorder.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <utility>

#include "platform/vscore/media/fragment_head.h"
#include "platform/vscore/media/live_stream_seam.h"
#include "platform/vscore/utils/utils_log.h"

namespace vs_core {

namespace {

class SystemClock : public RecorderClock {
 public:
  std::int64_t WallUs() const override {
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
  }
  std::int64_t MonotonicUs() const override {
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }
};

RecordMode_t ModeOfAction(int action) {
  switch (action) {
    case utils::kActionRecordOnMotion: return kRecordOnDetection;
    case utils::kActionRecordContinuously: return kRecordContinuous;
    default: return kRecordOff;
  }
}

}  // namespace

std::tm RecorderClock::LocalTime(std::int64_t wallUs) const {
  const std::time_t seconds = static_cast<std::time_t>(wallUs / 1'000'000);
  std::tm local{};
  localtime_r(&seconds, &local);
  return local;
}

std::shared_ptr<RecorderClock> SystemRecorderClock() {
  static const auto clock = std::make_shared<SystemClock>();
  return clock;
}

const char* RecordingStateName(RecordingState_t state) {
  switch (state) {
    case kRecordingOn: return "recording";
    case kRecordingWaiting: return "waiting for detection";
    case kRecordingSourceLost: return "source unreachable";
    case kRecordingArchiveUnavailable: return "archive unavailable";
    case kRecordingDiskFull: return "disk full";
    case kRecordingConnecting: return "connecting";
    case kRecordingOff: break;
  }
  return "off";
}

// --- CameraRecorder ---

CameraRecorder::CameraRecorder(std::string name, std::shared_ptr<RecorderClock> clock)
    : name_(std::move(name)), clock_(std::move(clock)) {}

void CameraRecorder::SetMode(RecordMode_t mode) {
  std::lock_guard<std::mutex> lock(mutex_);
  scheduled_ = false;
  tasks_.clear();
  fixedMode_ = mode;
  mode_ = mode;
}

void CameraRecorder::AddTask(const utils::DayInterval& task) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    scheduled_ = true;
    tasks_.insert(task);
  }
  Tick();
}

void CameraRecorder::SetRecordTimes(std::int64_t preRecordUs, std::int64_t postRecordUs) {
  std::lock_guard<std::mutex> lock(mutex_);
  preRecordUs_ = std::max<std::int64_t>(preRecordUs, 0);
  postRecordUs_ = std::max<std::int64_t>(postRecordUs, 0);
}

std::int64_t CameraRecorder::PreRecordUs() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return preRecordUs_;
}

bool CameraRecorder::Tick() {
  std::lock_guard<std::mutex> lock(mutex_);
  RecordMode_t mode = fixedMode_;
  if (scheduled_) {
    // The local wall time, read anew each time: a change of daylight saving
    // moves the schedule with the clocks on the wall.
    const std::tm local = clock_->LocalTime(clock_->WallUs());
    const int second = local.tm_hour * 3600 + local.tm_min * 60 + std::min(local.tm_sec, 59);
    mode = kRecordOff;
    for (const utils::DayInterval& task : tasks_) {
      if (task.dayOfWeek == local.tm_wday && second >= task.begin && second < task.end) {
        mode = ModeOfAction(task.action);
        break;
      }
    }
  }
  const bool changed = mode != mode_;
  mode_ = mode;
  return changed;
}

RecordMode_t CameraRecorder::Mode() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return mode_;
}

void CameraRecorder::Trigger() {
  std::lock_guard<std::mutex> lock(mutex_);
  lastTriggerUs_ = clock_->MonotonicUs();
  triggered_ = true;
}

bool CameraRecorder::RecordingLocked(std::int64_t nowUs) const {
  switch (mode_) {
    case kRecordContinuous: return true;
    case kRecordOnDetection: return triggered_ && nowUs - lastTriggerUs_ <= postRecordUs_;
    case kRecordOff: break;
  }
  return false;
}

bool CameraRecorder::Recording() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return RecordingLocked(clock_->MonotonicUs());
}

CameraRecorder::StreamStatus& CameraRecorder::StatusLocked(int quality) {
  const auto [found, made] = streams_.try_emplace(quality);
  if (made) found->second.sinceUs = clock_->MonotonicUs();
  return found->second;
}

void CameraRecorder::StreamSeen(int quality) {
  std::lock_guard<std::mutex> lock(mutex_);
  StreamStatus& status = StatusLocked(quality);
  status.lastSeenUs = clock_->MonotonicUs();
  status.lost = false;
}

void CameraRecorder::StreamLost(int quality) {
  std::lock_guard<std::mutex> lock(mutex_);
  // A stream tells of every failed attempt: one whose source never answered
  // is still connecting, until the time a silent source is given runs out.
  StreamStatus& status = StatusLocked(quality);
  if (status.lastSeenUs >= 0) status.lost = true;
}

void CameraRecorder::ArchiveFailed(int quality, bool failed) {
  std::lock_guard<std::mutex> lock(mutex_);
  StreamStatus& status = StatusLocked(quality);
  status.archiveFailed = failed;
  if (!failed) status.diskFull = false;
}

void CameraRecorder::ArchiveRefused(int quality, const local_arc::ArchiveError& error) {
  std::lock_guard<std::mutex> lock(mutex_);
  StreamStatus& status = StatusLocked(quality);
  status.archiveFailed = true;
  const auto* full = dynamic_cast<const local_arc::DiskFullError*>(&error);
  status.diskFull = full != nullptr;
  if (full != nullptr) {
    status.availableBytes = full->AvailableBytes();
    status.keptFreeBytes = full->KeptFreeBytes();
  }
}

void CameraRecorder::ExpectStreams(std::set<int> qualities) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto it = streams_.begin(); it != streams_.end();) {
    it = qualities.count(it->first) ? std::next(it) : streams_.erase(it);
  }
  for (const int quality : qualities) StatusLocked(quality);
}

RecordingState_t CameraRecorder::State() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return StateLocked();
}

std::string CameraRecorder::StateText() const {
  std::lock_guard<std::mutex> lock(mutex_);
  const RecordingState_t state = StateLocked();
  if (state == kRecordingDiskFull) {
    for (const auto& [quality, status] : streams_) {
      if (status.archiveFailed && status.diskFull) {
        return local_arc::DiskFullText(status.availableBytes, status.keptFreeBytes);
      }
    }
  }
  return RecordingStateName(state);
}

RecordingState_t CameraRecorder::StateLocked() const {
  if (mode_ == kRecordOff) return kRecordingOff;
  const std::int64_t now = clock_->MonotonicUs();
  for (const auto& [quality, status] : streams_) {
    if (status.archiveFailed && status.diskFull) return kRecordingDiskFull;
  }
  for (const auto& [quality, status] : streams_) {
    if (status.archiveFailed) return kRecordingArchiveUnavailable;
  }
  // Recording means packets reach the archive: a source that has not
  // answered yet is not reached, but neither is it lost until it has had the
  // time a silent one is given.
  bool connecting = false;
  for (const auto& [quality, status] : streams_) {
    if (quality == kNoArchive) continue;
    const std::int64_t heardUs = status.lastSeenUs >= 0 ? status.lastSeenUs : status.sinceUs;
    if (status.lost || now - heardUs >= kSourceSilenceUs) return kRecordingSourceLost;
    if (status.lastSeenUs < 0) connecting = true;
  }
  if (connecting) return kRecordingConnecting;
  return RecordingLocked(now) ? kRecordingOn : kRecordingWaiting;
}

// --- the fragments ---

namespace {
// How long a refusing archive is left alone before the next try.
constexpr std::int64_t kArchiveRetryUs = 5'000'000;
// How far back the least delayed packet is looked for: a network that holds
// packets back for less than this does not move the stored times.
constexpr std::int64_t kTieWindowUs = 3'000'000;
// The stored times may leave the arrivals by this much before a fragment is
// tied anew.
constexpr std::int64_t kTieToleranceUs = 100'000;
// Stored times further ahead of the arrivals than this are a wall clock set
// back: caught up with only where the recording pauses.
constexpr std::int64_t kClockStepUs = 1'000'000;
}  // namespace

RecordingSink::RecordingSink(std::shared_ptr<CameraRecorder> camera, std::string cameraId, int quality,
                             std::unique_ptr<FragmentOutput> output, std::shared_ptr<RecorderClock> clock,
                             std::size_t bufferBytes)
    : camera_(std::move(camera)),
      cameraId_(std::move(cameraId)),
      quality_(quality),
      output_(std::move(output)),
      clock_(std::move(clock)),
      bufferBytes_(bufferBytes) {}

RecordingSink::~RecordingSink() { Close(); }

void RecordingSink::Close() {
  fragmentOpen_ = false;
  if (!writing_) return;
  writing_ = false;
  try {
    output_->End();
  } catch (const std::exception& e) {
    utils::LogOnChannel(MediaLogger(), ulxlog::kError,
                        "Camera " + camera_->Name() + " fragment not closed: " + e.what());
  }
}

void RecordingSink::Restart() {
  Close();
  buffer_.clear();
  bufferedBytes_ = 0;
  haveLast_[0] = haveLast_[1] = false;
  // A new source clock: the next fragment ties it to the arrivals anew.
  tied_ = false;
  offsets_.clear();
}

void RecordingSink::OnStreamDescription(const vs_stream::StreamDescription& description) {
  head_ = MakeFragmentHead(cameraId_, quality_, description);
  hasVideo_ = description.video.codec != vs_stream::kVideoCodecNone;
  described_ = true;
  Restart();
}

void RecordingSink::OnSourceLost() {
  camera_->StreamLost(quality_);
  Close();
  buffer_.clear();
  bufferedBytes_ = 0;
}

void RecordingSink::OnVideoPacket(const vs_stream::MediaPacket& packet) { Take(true, packet); }

void RecordingSink::OnAudioPacket(const vs_stream::MediaPacket& packet) { Take(false, packet); }

std::int64_t RecordingSink::Offset(bool video, std::int64_t decodeUs, std::int64_t arrivalUs, std::int64_t monoUs) {
  // The kind that starts fragments measures; a camera's sound may run on a
  // clock of its own until the two are synchronised.
  if (video == hasVideo_) {
    const std::int64_t offsetUs = arrivalUs - decodeUs;
    while (!offsets_.empty() && offsets_.back().second >= offsetUs) offsets_.pop_back();
    offsets_.emplace_back(monoUs, offsetUs);
    while (offsets_.front().first < monoUs - kTieWindowUs) offsets_.pop_front();
  }
  return offsets_.empty() ? arrivalUs - decodeUs : offsets_.front().second;
}

void RecordingSink::Take(bool video, const vs_stream::MediaPacket& packet) {
  if (!described_) return;
  camera_->StreamSeen(quality_);
  const std::int64_t decodeUs = packet.DecodeTime();
  // A source whose clock went back (a camera that restarted) starts a new
  // fragment; the closed one stays as it was.
  const int kind = video ? 1 : 0;
  if (haveLast_[kind] && decodeUs < lastDecodeUs_[kind]) {
    utils::LogOnChannel(MediaLogger(), ulxlog::kWarn,
                        "Camera " + camera_->Name() + " stream " + std::to_string(quality_) +
                            ": the source's time went back, a new fragment starts");
    Restart();
  }
  haveLast_[kind] = true;
  lastDecodeUs_[kind] = decodeUs;

  Held held;
  held.video = video;
  held.key = video ? packet.keyFrame : !hasVideo_;
  held.decodeUs = decodeUs;
  held.presentUs = packet.timestampUs;
  held.wallUs = clock_->WallUs();
  held.monoUs = clock_->MonotonicUs();
  const std::int64_t arrivalUs = packet.arrivalUs != vs_stream::MediaPacket::kNoTime ? packet.arrivalUs : held.wallUs;
  held.offsetUs = Offset(video, decodeUs, arrivalUs, held.monoUs);
  const auto copy = [&held, &packet] {
    held.data.assign(packet.data, packet.data + packet.size);
    return std::move(held);
  };
  if (!camera_->Recording()) {
    // A fragment ends before a key frame, where the pre-record buffer then
    // starts: what follows it is not cut off from what came before.
    if (writing_ && !held.key) {
      Put(held, packet.data, packet.size);
      return;
    }
    Close();
    Hold(copy());
    return;
  }
  if (!writing_) {
    if (retryAtUs_ >= 0) {
      // The archive refused: the packets wait in the buffer meanwhile, and
      // the next try starts a fragment of its own.
      if (held.monoUs < retryAtUs_) {
        Hold(copy());
        return;
      }
      retryAtUs_ = -1;
    }
    writing_ = true;
    // The pre-record buffer goes first; it starts at a key frame.
    std::deque<Held> buffered;
    buffered.swap(buffer_);
    bufferedBytes_ = 0;
    for (const Held& h : buffered) {
      if (!Put(h, h.data.data(), h.data.size())) return;
    }
  }
  Put(held, packet.data, packet.size);
}

void RecordingSink::Tie(const Held& held) {
  const std::int64_t arrivedUs = held.decodeUs + held.offsetUs;
  if (!indexedEndRead_) {
    // What an earlier run stored may lie ahead of the wall clock (it was set
    // back since): this run's fragments start after it.
    indexedEndRead_ = true;
    try {
      lastStoredUs_ = std::max(lastStoredUs_, output_->IndexedEndUs(arrivedUs));
    } catch (const std::exception& e) {
      utils::LogOnChannel(MediaLogger(), ulxlog::kWarn,
                          "Camera " + camera_->Name() + " stream " + std::to_string(quality_) +
                              ": the archive's recorded times cannot be read: " + e.what());
    }
  }
  std::int64_t startUs = arrivedUs;
  if (lastStoredUs_ != INT64_MIN) startUs = std::max(startUs, lastStoredUs_ + 1);
  if (tied_) {
    const std::int64_t goingOnUs = StoredUs(held.decodeUs);
    const std::int64_t shiftUs = startUs - goingOnUs;
    const std::int64_t aheadUs = goingOnUs - arrivedUs;
    // A fragment that starts anyway takes the best tie there is; one that goes
    // on is cut only where the tie is off: behind the arrivals, a source
    // clock that leapt ahead, or one that gained on the wall clock (what the
    // gap before this packet allows, each time).
    const bool retie = !fragmentOpen_ ? shiftUs != 0
                                      : shiftUs > kTieToleranceUs || shiftUs < -kClockStepUs ||
                                            (aheadUs > kTieToleranceUs && aheadUs <= kClockStepUs && shiftUs < 0);
    if (!retie) return;
  }
  tieStartUs_ = startUs;
  tieOriginUs_ = held.decodeUs;
  head_.startUs = startUs;
  head_.originUs = held.decodeUs;
  tied_ = true;
  fragmentOpen_ = false;
  output_->Begin(head_);
}

bool RecordingSink::Put(const Held& held, const std::uint8_t* data, std::size_t size) {
  local_arc::Packet packet;
  packet.video = held.video;
  packet.keyFrame = held.video && held.key;
  packet.decodeUs = held.decodeUs;
  packet.presentUs = held.presentUs;
  packet.data = data;
  packet.size = size;
  const bool starts = held.video ? held.key : !hasVideo_;
  try {
    if (starts) Tie(held);
    // Before the first key frame of a source nothing can be written.
    if (!tied_) return true;
    output_->Write(packet, held.wallUs);
    camera_->ArchiveFailed(quality_, false);
    refusing_ = false;
    if (starts) fragmentOpen_ = true;
    if (fragmentOpen_) lastStoredUs_ = std::max(lastStoredUs_, StoredUs(held.decodeUs));
    return true;
  } catch (const local_arc::ArchiveError& e) {
    if (e.Error() != EFBIG) {
      camera_->ArchiveRefused(quality_, e);
      Refused(e.what());
      return false;
    }
    // Garbage from the source, not a fault of the archive: the packet is left
    // out, and so is the rest of its group, whose pictures would refer to it;
    // the next key frame starts a new fragment.
    utils::LogOnChannel(
        MediaLogger(), ulxlog::kWarn,
        "Camera " + camera_->Name() + " stream " + std::to_string(quality_) + ": a packet was left out: " + e.what());
    Close();
    return false;
  } catch (const std::exception& e) {
    Refused(e.what());
    return false;
  }
}

void RecordingSink::Refused(const std::string& error) {
  // Said once until a packet is written again, not at every try: a full disk
  // refuses every few seconds for as long as it stays full, and the camera's
  // state says so meanwhile.
  if (!refusing_) {
    utils::LogOnChannel(
        MediaLogger(), ulxlog::kError,
        "Camera " + camera_->Name() + " stream " + std::to_string(quality_) + " cannot be recorded: " + error);
  }
  refusing_ = true;
  camera_->ArchiveFailed(quality_, true);
  writing_ = false;
  fragmentOpen_ = false;
  tied_ = false;
  retryAtUs_ = clock_->MonotonicUs() + kArchiveRetryUs;
  try {
    output_->End();
  } catch (const std::exception&) {
  }
}

void RecordingSink::Hold(Held held) {
  if (buffer_.empty() && !held.key) return;
  if (held.key && !buffer_.empty()) {
    // The first group goes while the groups after it still cover the
    // pre-record time.
    const std::int64_t preUs = camera_->PreRecordUs();
    for (;;) {
      const auto second = std::find_if(std::next(buffer_.begin()), buffer_.end(), [](const Held& h) { return h.key; });
      if (second == buffer_.end() || held.monoUs - second->monoUs < preUs) break;
      while (buffer_.begin() != second) {
        bufferedBytes_ -= buffer_.front().data.size();
        buffer_.pop_front();
      }
    }
  }
  bufferedBytes_ += held.data.size();
  buffer_.push_back(std::move(held));
  // Bounded in bytes: the oldest groups go first, and a single group larger
  // than the bound is given up.
  while (bufferedBytes_ > bufferBytes_ && !buffer_.empty()) {
    bufferedBytes_ -= buffer_.front().data.size();
    buffer_.pop_front();
    while (!buffer_.empty() && !buffer_.front().key) {
      bufferedBytes_ -= buffer_.front().data.size();
      buffer_.pop_front();
    }
  }
}

}  // namespace vs_core
