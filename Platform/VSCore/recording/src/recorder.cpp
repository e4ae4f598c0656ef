#include "recorder.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <utility>

#include "platform/vscore/fragment_head/fragment_head.h"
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

void CameraRecorder::StreamOpening(int quality) {
  std::lock_guard<std::mutex> lock(mutex_);
  StatusLocked(quality).openingUs = clock_->MonotonicUs();
}

void CameraRecorder::StreamSeen(int quality) {
  std::lock_guard<std::mutex> lock(mutex_);
  StreamStatus& status = StatusLocked(quality);
  status.lastSeenUs = clock_->MonotonicUs();
  status.openingUs = -1;
  status.lost = false;
}

void CameraRecorder::Resumed() {
  std::lock_guard<std::mutex> lock(mutex_);
  resumedUs_ = clock_->MonotonicUs();
}

void CameraRecorder::StreamLost(int quality) {
  std::lock_guard<std::mutex> lock(mutex_);
  // A stream tells of every failed attempt: one whose source never answered
  // is still connecting, until the time a silent source is given runs out.
  // Lost then, it stays so through the next attempts until it answers.
  StreamStatus& status = StatusLocked(quality);
  status.openingUs = -1;
  if (status.lastSeenUs >= 0 || clock_->MonotonicUs() - status.sinceUs >= kSourceSilenceUs) status.lost = true;
}

void CameraRecorder::ArchiveFailed(int quality, bool failed, std::string why) {
  std::lock_guard<std::mutex> lock(mutex_);
  StreamStatus& status = StatusLocked(quality);
  status.archiveFailed = failed;
  status.archiveWhy = failed ? std::move(why) : std::string();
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
  if (state == kRecordingArchiveUnavailable) {
    for (const auto& [quality, status] : streams_) {
      if (status.archiveFailed && !status.archiveWhy.empty()) {
        return std::string(RecordingStateName(state)) + ": " + status.archiveWhy;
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
  // time a silent one is given, nor while an attempt to open it that began
  // within that time goes on (a slow camera, a loaded server).
  bool connecting = false;
  for (const auto& [quality, status] : streams_) {
    if (quality == kNoArchive) continue;
    if (status.lost) return kRecordingSourceLost;
    if (status.lastSeenUs < 0) {
      const bool openingInTime = status.openingUs >= 0 && status.openingUs - status.sinceUs < kSourceSilenceUs;
      if (!openingInTime && now - std::max(status.sinceUs, resumedUs_) >= kSourceSilenceUs) {
        return kRecordingSourceLost;
      }
      connecting = true;
    } else if (now - std::max(status.lastSeenUs, resumedUs_) >= kSourceSilenceUs) {
      return kRecordingSourceLost;
    }
  }
  if (connecting) return kRecordingConnecting;
  return RecordingLocked(now) ? kRecordingOn : kRecordingWaiting;
}

// --- the fragments ---

namespace {
// How long a refusing archive is left alone before the next try.
constexpr std::int64_t kArchiveRetryUs = 5'000'000;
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
  PlaceHeld();
  Release(0, true);
  EndFragment();
  lostFromUs_ = INT64_MIN;
}

void RecordingSink::EndFragment() {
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
  // A new source clock.
  tie_.Restart();
  began_ = false;
  cutPending_ = false;
  wentBack_ = false;
  lost_ = false;
  young_ = false;
  stage_.Restart();
}

void RecordingSink::OnStreamDescription(const vs_stream::StreamDescription& description) {
  // What the last description's stream holds is written under its own head.
  Restart();
  head_ = MakeFragmentHead(cameraId_, quality_, description);
  hasVideo_ = description.video.codec != vs_stream::kVideoCodecNone;
  tie_.SetVideoLeads(hasVideo_);
  stage_.SetKinds(hasVideo_, description.audio.codec != vs_stream::kAudioCodecNone);
  described_ = true;
}

void RecordingSink::OnSourceOpening() { camera_->StreamOpening(quality_); }

void RecordingSink::OnSourceLost() {
  camera_->StreamLost(quality_);
  Close();
  buffer_.clear();
  bufferedBytes_ = 0;
}

void RecordingSink::OnVideoPacket(const vs_stream::MediaPacket& packet) { Take(true, packet); }

void RecordingSink::OnAudioPacket(const vs_stream::MediaPacket& packet) { Take(false, packet); }

void RecordingSink::Take(bool video, const vs_stream::MediaPacket& packet) {
  if (!described_) return;
  // What the reader kept and hands on as the source gives up came before the
  // silence: recorded, but no sign of the camera answering.
  if (!packet.leftOver) camera_->StreamSeen(quality_);
  Taken taken;
  taken.video = video;
  taken.packet = packet;
  taken.reading =
      ReadClocks([this] { return clock_->WallUs(); }, [this] { return clock_->MonotonicUs(); }, &taken.tight);
  // Written now, whatever came before it and waits.
  wallUs_ = taken.reading.wallUs;
  Follow(std::move(taken), true);
}

void RecordingSink::Follow(Taken taken, bool fresh) {
  const StoredTimeTie::Reading read = tie_.Read(taken.reading, taken.tight);
  if (fresh && read.stepUs != 0) {
    utils::LogOnChannel(MediaLogger(), ulxlog::kInfo,
                        "Camera " + camera_->Name() + " stream " + std::to_string(quality_) +
                            ": the wall clock was set " + (read.stepUs < 0 ? "back" : "forward") + " by " +
                            std::to_string(std::abs(read.stepUs) / 1000) + " ms");
  }
  taken.now = read.now;
  const vs_stream::MediaPacket& packet = taken.packet;
  taken.placed = tie_.Follow(taken.video, taken.video ? packet.keyFrame : !hasVideo_, packet.DecodeTime(),
                             PacketMonotonicUs(packet.arrivalUs, taken.now));
  taken.shiftUs = tie_.ShiftUs();
  if (taken.placed.held || taken.placed.rewind || !held_.empty()) {
    // After a quiet the packets that follow tell whether they waited or the
    // source was silent: until then they wait here, and once told they are
    // followed anew.
    if (taken.data.empty()) {
      taken.data.assign(packet.data, packet.data + packet.size);
      taken.packet.data = taken.data.data();
    }
    held_.push_back(std::move(taken));
    if (held_.back().placed.rewind) FollowHeldAnew();
    return;
  }
  Place(taken);
}

void RecordingSink::FollowHeldAnew() {
  std::vector<Taken> again;
  again.swap(held_);
  tie_.Rewind();
  // All are followed before any is placed: a hole that one of them tells is
  // told before those before it are written (the sound after a loss may come
  // before the pictures that tell it).
  std::size_t next = 0;
  for (; next < again.size(); ++next) {
    Taken& t = again[next];
    t.now = tie_.Read(t.reading, t.tight).now;
    t.placed = tie_.Follow(t.video, t.video ? t.packet.keyFrame : !hasVideo_, t.packet.DecodeTime(),
                           PacketMonotonicUs(t.packet.arrivalUs, t.now));
    t.shiftUs = tie_.ShiftUs();
    if (t.placed.held || t.placed.rewind) break;
  }
  for (std::size_t i = 0; i < next; ++i) TellHole(again[i]);
  for (std::size_t i = 0; i < next; ++i) Place(again[i]);
  if (next == again.size()) return;
  // Held again from there.
  held_.push_back(std::move(again[next]));
  const bool rewind = held_.back().placed.rewind;
  for (++next; next < again.size(); ++next) {
    if (rewind) {
      held_.push_back(std::move(again[next]));
    } else {
      Follow(std::move(again[next]), false);
    }
  }
  if (rewind) FollowHeldAnew();
}

void RecordingSink::PlaceHeld() {
  // As followed: nothing after them tells more.
  tie_.KeepHeld();
  std::vector<Taken> held;
  held.swap(held_);
  for (Taken& t : held) Place(t);
}

void RecordingSink::TellHole(Taken& taken) {
  const StoredTimeTie::Placed& placed = taken.placed;
  TellStep(taken);
  taken.holeTold = true;
  // A hole: packets lost on the way, or a source that fell silent, told by
  // the first packet after it of either kind (a step back that only the
  // packet after a hole told is said with it). A silence that the sound
  // told is not told again by the pictures after it (the last picture from
  // before it came with the first after it, late, and the jump looks like a
  // loss).
  if (!(placed.lost && taken.video && !(lost_ && holeSilent_)) && !(placed.silentUs > 0 && !lost_)) return;
  utils::LogOnChannel(
      MediaLogger(), ulxlog::kWarn,
      "Camera " + camera_->Name() + " stream " + std::to_string(quality_) + ": " +
          (placed.silentUs > 0
               ? "the source sent nothing for " + std::to_string(placed.silentUs / 1000) + " ms"
               : std::to_string(placed.lostUs / 1000) + " ms of the source's packets were lost on the way") +
          ", a new fragment starts");
  if (!lost_) {
    lostFromUs_ = placed.lostFromUs;
    lostShiftUs_ = taken.shiftUs;
  }
  lost_ = true;
  holeSilent_ = placed.silentUs > 0;
}

void RecordingSink::TellStep(Taken& taken) {
  const StoredTimeTie::Placed& placed = taken.placed;
  if (taken.stepTold || taken.video != hasVideo_) return;
  taken.stepTold = true;
  const std::string stream = "Camera " + camera_->Name() + " stream " + std::to_string(quality_) + ": ";
  if (placed.wentBack) {
    utils::LogOnChannel(MediaLogger(), ulxlog::kWarn,
                        stream + "the source's time went back by " + std::to_string(-placed.stepUs / 1000) +
                            " ms, a new fragment starts");
  } else if (placed.leapt) {
    utils::LogOnChannel(MediaLogger(), ulxlog::kInfo,
                        stream + "the source's time leapt " + std::to_string(placed.stepUs / 1000) + " ms ahead");
  }
}

void RecordingSink::Place(Taken& taken) {
  const bool video = taken.video;
  const vs_stream::MediaPacket& packet = taken.packet;
  const StoredTimeTie::Placed& placed = taken.placed;
  Held held;
  held.video = video;
  held.key = video ? packet.keyFrame : !hasVideo_;
  // Asked to stop: what came before the stop is written, but no fragment
  // starts after it.
  if (stopNotice_ && held.key && PacketMonotonicUs(packet.arrivalUs, taken.now) > stopNotice_->AskedUs()) {
    stopped_ = true;
  }
  if (stopped_) return;
  held.decodeUs = packet.DecodeTime();
  held.presentUs = packet.timestampUs;
  held.monoUs = taken.now.monotonicUs;
  if (placed.cut) cutPending_ = true;
  // A source whose clock went back (set back, or a camera that restarted)
  // is tied anew at once, and a new fragment starts at its next key frame,
  // whenever that is written; the closed one stays as it was. The pictures
  // until that key frame refer to those before them: they end the fragment
  // they belong to. The key frame carries the cut, not cutPending_: packets
  // still staged from before the step would open a fragment and clear it.
  const bool leads = video == hasVideo_;
  TellStep(taken);
  if (placed.wentBack && leads) wentBack_ = true;
  if (held.key && leads) {
    held.cuts = wentBack_;
    wentBack_ = false;
  }
  if (!taken.holeTold) TellHole(taken);
  if (video && lost_ && tie_.MovedUs(placed.storedUs, taken.shiftUs) >= tie_.MovedUs(lostFromUs_, lostShiftUs_)) {
    // Decoded without the pictures they refer to, they would show what came
    // before the hole, at a later time: none is stored, and a new fragment
    // starts at the next key frame. A picture from before the hole (a
    // parser held it until the next one began) still ends its fragment.
    if (!held.key) return;
    lost_ = false;
    held.cuts = true;
  }
  held.storedUs = placed.storedUs;
  held.shiftUs = taken.shiftUs;
  young_ = placed.young;
  held.young = young_;
  if (!camera_->Recording()) {
    // A fragment ends before a key frame, where the pre-record buffer then
    // starts: what follows it is not cut off from what came before.
    if (writing_ && !held.key) {
      Stage(std::move(held), &packet);
      return;
    }
    std::vector<Held> later = CutBefore(held);
    EndFragment();
    held.data.assign(packet.data, packet.data + packet.size);
    Hold(std::move(held));
    for (Held& h : later) Hold(std::move(h));
    return;
  }
  if (!writing_) {
    if (retryAtUs_ >= 0) {
      // The archive refused: the packets wait in the buffer meanwhile, and
      // the next try starts a fragment of its own.
      if (held.monoUs < retryAtUs_) {
        held.data.assign(packet.data, packet.data + packet.size);
        Hold(std::move(held));
        return;
      }
      retryAtUs_ = -1;
    }
    writing_ = true;
    // The pre-record buffer goes first; it starts at a key frame.
    std::deque<Held> buffered;
    buffered.swap(buffer_);
    bufferedBytes_ = 0;
    for (Held& h : buffered) {
      if (writing_) {
        Stage(std::move(h), nullptr);
      } else {
        Hold(std::move(h));
      }
    }
    if (!writing_) {
      held.data.assign(packet.data, packet.data + packet.size);
      Hold(std::move(held));
      return;
    }
  }
  Stage(std::move(held), &packet);
}

void RecordingSink::Stage(Held held, const vs_stream::MediaPacket* packet) {
  // It goes first: straight to the writer, without a copy.
  if (stage_.Arrive(held, fragmentOpen_) && packet) {
    Put(held, packet->data, packet->size);
    if (!writing_) {
      Unwind();
    } else if (stage_.Holds(!held.video)) {
      Release(held.monoUs, false);
    }
    return;
  }
  if (packet) held.data.assign(packet->data, packet->data + packet->size);
  const std::int64_t nowUs = held.monoUs;
  stage_.Push(std::move(held));
  Release(nowUs, false);
}

RecordingSink::Held RecordingSink::Unstage(int kind) {
  Held held = stage_.Pop(kind);
  if (held.young) {
    held.storedUs = tie_.StoredUs(held.video, held.decodeUs);
    held.shiftUs = tie_.ShiftUs();
    held.young = false;
  }
  return held;
}

void RecordingSink::Release(std::int64_t nowMonoUs, bool all) {
  // No fragment opens while the source's clock is still being tied.
  if (!all && !fragmentOpen_ && young_ && stage_.Bytes() <= bufferBytes_) return;
  for (int kind = 0; (kind = stage_.Due(nowMonoUs, all, fragmentOpen_, bufferBytes_)) >= 0;) {
    const Held held = Unstage(kind);
    Put(held, held.data.data(), held.data.size());
    if (!writing_) {
      Unwind();
      return;
    }
  }
}

void RecordingSink::Unwind() {
  std::vector<Held> rest;
  while (!stage_.Empty()) rest.push_back(Unstage(stage_.Earliest()));
  for (Held& h : rest) Hold(std::move(h));
}

std::vector<RecordingSink::Held> RecordingSink::CutBefore(const Held& key) {
  std::vector<Held> later;
  while (!stage_.Empty()) {
    Held held = Unstage(stage_.Earliest());
    if (held.StageKeyUs() < key.StageKeyUs() && writing_) {
      Put(held, held.data.data(), held.data.size());
    } else {
      later.push_back(std::move(held));
    }
  }
  return later;
}

void RecordingSink::Begin(const Held& held) {
  std::int64_t storedUs = tie_.MovedUs(held.storedUs, held.shiftUs);
  if (!indexedEndRead_) {
    // What an earlier run stored may lie ahead of the wall clock (it was set
    // back since): this run's fragments start after it.
    indexedEndRead_ = true;
    try {
      // Without the lead of a step back, the fragment would start here.
      lastStoredUs_ = std::max(lastStoredUs_, output_->IndexedEndUs(storedUs - tie_.StepLeadUs()));
    } catch (const std::exception& e) {
      utils::LogOnChannel(MediaLogger(), ulxlog::kWarn,
                          "Camera " + camera_->Name() + " stream " + std::to_string(quality_) +
                              ": the archive's recorded times cannot be read: " + e.what());
    }
  }
  storedUs += tie_.StartFragment(storedUs, lastStoredUs_);
  // Sound stored before the first picture of a stretch is not recorded.
  if (!fragmentOpen_) openedAtUs_ = held.StageKeyUs();
  head_.startUs = storedUs;
  head_.originUs = held.decodeUs;
  lastWrittenUs_[0] = lastWrittenUs_[1] = INT64_MIN;
  lostFromUs_ = INT64_MIN;
  cutPending_ = false;
  began_ = true;
  fragmentOpen_ = true;
  output_->Begin(head_);
}

bool RecordingSink::Put(const Held& held, const std::uint8_t* data, std::size_t size) {
  const bool starts = held.video ? held.key : !hasVideo_;
  try {
    if (starts && (!fragmentOpen_ || cutPending_ || held.cuts)) Begin(held);
    // Before the first key frame of a source nothing can be written, nor
    // sound stored before the picture a stretch of the recording starts with.
    if (!began_ || (!held.video && hasVideo_ && held.StageKeyUs() < openedAtUs_)) return true;
    std::int64_t& lastWrittenUs = lastWrittenUs_[held.video ? 1 : 0];
    // The ties may have moved since the packet came; its kind's times rise.
    std::int64_t storedUs = tie_.MovedUs(held.storedUs, held.shiftUs);
    // Sound of the time after a loss has no pictures until the next key
    // frame: in the fragment before the loss it would draw the hole as
    // recorded.
    if (!held.video && lostFromUs_ != INT64_MIN && storedUs >= tie_.MovedUs(lostFromUs_, lostShiftUs_)) return true;
    if (lastWrittenUs != INT64_MIN && storedUs <= lastWrittenUs) storedUs = lastWrittenUs + 1;
    StoredPacket packet;
    packet.video = held.video;
    packet.keyFrame = held.video && held.key;
    packet.storedUs = storedUs;
    packet.presentAfterUs = held.presentUs - held.decodeUs;
    packet.data = data;
    packet.size = size;
    // Written now, whenever the packet came: the writer's clock never goes
    // back for a packet that waited for the other kind.
    output_->Write(packet, wallUs_);
    camera_->ArchiveFailed(quality_, false);
    refusing_ = false;
    if (fragmentOpen_) {
      lastWrittenUs = storedUs;
      lastStoredUs_ = std::max(lastStoredUs_, storedUs);
    }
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
    EndFragment();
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
  camera_->ArchiveFailed(quality_, true, error);
  writing_ = false;
  fragmentOpen_ = false;
  began_ = false;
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
