// The recording of a camera: its mode (continuous, on detection, by weekly
// schedule, off), its detections, and the sinks that take a recorded
// stream's packets into the archive, with the pre-record buffer in front.
// Recording never decodes: the sinks see packets only.
#pragma once

#include <atomic>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/local_arc/archive.h"
#include "platform/vscore/media/core_recording.h"
#include "platform/vscore/media/stream_sniffer.h"
#include "platform/vscore/utils/schedule.h"

#include "packet_stage.h"
#include "platform/vscore/media/packet_time.h"
#include "stored_time_tie.h"

namespace vs_core {

// The recorder's clocks: the wall clock (since the epoch), a monotonic one,
// and the local time of a wall-clock instant. Tests give their own.
class RecorderClock {
 public:
  virtual ~RecorderClock() = default;
  virtual std::int64_t WallUs() const = 0;
  virtual std::int64_t MonotonicUs() const = 0;
  // By the machine's time zone, daylight saving included.
  virtual std::tm LocalTime(std::int64_t wallUs) const;
};

std::shared_ptr<RecorderClock> SystemRecorderClock();

enum RecordingState_t : int {
  kRecordingOff = 0,
  kRecordingOn,
  kRecordingWaiting,  // for a detection
  kRecordingSourceLost,
  kRecordingArchiveUnavailable,
  kRecordingDiskFull,    // below the archive's free-space floor, nothing left to remove
  kRecordingConnecting,  // a source has not answered yet since its stream started
};

// "off", "recording", "waiting for detection", "source unreachable",
// "archive unavailable", "disk full" (CameraRecorder::StateText adds the
// figures), "connecting".
const char* RecordingStateName(RecordingState_t state);

// A source that delivered nothing for this long counts as lost: one that
// answered and then fell silent, and one that has not answered this long
// since its stream started.
constexpr std::int64_t kSourceSilenceUs = 5'000'000;

// The mode, detections and state of one camera. Thread-safe: the stream
// threads report to it, the owner sets the mode and ticks it.
class CameraRecorder {
 public:
  CameraRecorder(std::string name, std::shared_ptr<RecorderClock> clock);

  const std::string& Name() const { return name_; }
  // Replaces the schedule by a fixed mode.
  void SetMode(RecordMode_t mode);
  // Adds a task of the weekly schedule, which from then on sets the mode.
  void AddTask(const utils::DayInterval& task);
  void SetRecordTimes(std::int64_t preRecordUs, std::int64_t postRecordUs);
  std::int64_t PreRecordUs() const;
  // Follows the schedule at the clock's local time; true when the mode
  // changed.
  bool Tick();
  RecordMode_t Mode() const;
  // Something was detected: on detection, recording goes on until
  // postRecordTime after the last one.
  void Trigger();
  // Whether packets arriving now are written.
  bool Recording() const;

  // What the streams report, by quality; kNoArchive: no archive takes the
  // camera's streams.
  static constexpr int kNoArchive = 0;
  void StreamOpening(int quality);
  void StreamSeen(int quality);
  // The server stood still until now (frozen, starved): a source is silent
  // only from here on, since what it sent meanwhile waits to be read.
  void Resumed();
  void StreamLost(int quality);
  // why: what the archive answered, which the state says until the archive
  // takes a packet again or says more itself (a disk turned read-only is
  // told at the first refused write, not at the archive's next check).
  void ArchiveFailed(int quality, bool failed, std::string why = {});
  // The archive refused a stream's packet: a full disk is told with its
  // figures until the archive takes a packet again (ArchiveFailed false).
  void ArchiveRefused(int quality, const local_arc::ArchiveError& error);
  // The streams it records (to find the silent ones). A stream not expected
  // before starts anew: "connecting" until its source answers.
  void ExpectStreams(std::set<int> qualities);

  RecordingState_t State() const;
  // The state as users read it: its name, and for a full disk
  // "disk full: N MiB free, M MiB kept free".
  std::string StateText() const;

 private:
  struct StreamStatus;
  RecordingState_t StateLocked() const;
  bool RecordingLocked(std::int64_t nowUs) const;
  // The stream's status, made when it is new.
  StreamStatus& StatusLocked(int quality);

  const std::string name_;
  const std::shared_ptr<RecorderClock> clock_;
  mutable std::mutex mutex_;
  RecordMode_t fixedMode_ = kRecordOff;
  bool scheduled_ = false;
  std::set<utils::DayInterval> tasks_;
  RecordMode_t mode_ = kRecordOff;
  std::int64_t preRecordUs_ = 4'000'000;
  std::int64_t postRecordUs_ = 4'000'000;
  std::int64_t lastTriggerUs_ = 0;
  bool triggered_ = false;
  std::int64_t resumedUs_ = INT64_MIN;  // monotonic; when the server last went on after standing still
  struct StreamStatus {
    std::int64_t sinceUs = 0;      // monotonic; when the stream started
    std::int64_t lastSeenUs = -1;  // monotonic; -1 nothing yet
    std::int64_t openingUs = -1;   // monotonic; when the attempt under way began, -1 none
    bool lost = false;
    bool archiveFailed = false;
    std::string archiveWhy;  // of a failed archive, what it answered; empty: nothing
    bool diskFull = false;
    std::int64_t availableBytes = 0;  // of a full disk, and what its floor keeps free
    std::int64_t keptFreeBytes = 0;
  };
  std::map<int, StreamStatus> streams_;
};

// When a stop of the recording was asked, by the monotonic clock: a sink
// writes what came before it, and starts no fragment with what came after.
// The engine asks, its sinks read.
class StopNotice {
 public:
  void Ask(std::int64_t monoUs) { askedUs_.store(monoUs); }
  // INT64_MAX: not asked.
  std::int64_t AskedUs() const { return askedUs_.load(); }

 private:
  std::atomic<std::int64_t> askedUs_{INT64_MAX};
};

// A recorded packet as the recorder hands it on: where it is stored.
struct StoredPacket {
  bool video = true;
  bool keyFrame = false;
  std::int64_t storedUs = 0;        // the wall clock it is stored at
  std::int64_t presentAfterUs = 0;  // its presentation time less its decode time
  const std::uint8_t* data = nullptr;
  std::size_t size = 0;
};

// The packet as the archive keeps it under the fragment's head: the decode
// time that puts it at its stored time.
local_arc::Packet ArchivePacket(const local_arc::FragmentHead& head, const StoredPacket& packet);

// Where a recorded stream's packets go: an archive's stream writer, or a
// test's record of them.
class FragmentOutput {
 public:
  virtual ~FragmentOutput() = default;
  // The fragment's head: the wall clock and the source's time of its first
  // packet.
  virtual void Begin(const local_arc::FragmentHead& head) = 0;
  // nowUs: the wall clock as it is written. Throws local_arc::ArchiveError
  // when the archive cannot take it.
  virtual void Write(const StoredPacket& packet, std::int64_t nowUs) = 0;
  virtual void End() = 0;
  // The latest wall-clock end of the stream's indexed fragments that end at
  // or after fromUs; INT64_MIN when none does.
  virtual std::int64_t IndexedEndUs(std::int64_t fromUs) {
    (void)fromUs;
    return INT64_MIN;
  }
};

// Takes one recorded stream's packets: keeps a pre-record buffer from a key
// frame while the camera does not record, writes the buffer and then the
// packets while it does, closes the fragment when it stops (at the next key
// frame, so that the buffer goes on where the fragment ended). A new
// description or a lost source starts a new fragment; so does the next key
// frame after times that went back (a camera set back or restarted), and
// after pictures lost on the way (those until that key frame, which refer to
// the lost ones, are not stored). A refusing archive is tried again after a
// pause, at a key frame. Each packet is stored at the time the tie gives it
// (StoredTimeTie), and reaches the writer in the order of the stored times
// (PacketStage): the index's spans never overlap, and no packet is lost or
// written twice.
class RecordingSink : public vs_stream::PacketSink {
 public:
  // bufferBytes bounds the pre-record buffer.
  RecordingSink(std::shared_ptr<CameraRecorder> camera, std::string cameraId, int quality,
                std::unique_ptr<FragmentOutput> output, std::shared_ptr<RecorderClock> clock, std::size_t bufferBytes);
  ~RecordingSink() override;

  void OnStreamDescription(const vs_stream::StreamDescription& description) override;
  void OnVideoPacket(const vs_stream::MediaPacket& packet) override;
  void OnAudioPacket(const vs_stream::MediaPacket& packet) override;
  void OnSourceOpening() override;
  void OnSourceLost() override;
  // Where it learns of a stop.
  void SetStopNotice(std::shared_ptr<const StopNotice> notice) { stopNotice_ = std::move(notice); }
  // A packet's time in the archive is when this sink took it: a group that
  // reached the stream before this sink joined would be placed late by its
  // age, so a late joiner starts at the next key frame instead.
  bool WantsCurrentGroup() const override { return false; }

 private:
  using Held = HeldPacket;
  // A packet as it came: the clocks as read then, and what the tie made of it.
  struct Taken {
    bool video = true;
    vs_stream::MediaPacket packet;
    std::vector<std::uint8_t> data;  // the packet's, once it is held
    ClockReading reading;
    bool tight = false;
    ClockReading now;  // as the tie reads it
    StoredTimeTie::Placed placed;
    std::int64_t shiftUs = 0;  // the ties' moves as it was followed (StoredTimeTie::ShiftUs)
    bool holeTold = false;     // the hole it tells, if any, is told
    bool stepTold = false;     // and the step of the source's clock
  };
  void Take(bool video, const vs_stream::MediaPacket& packet);
  // The tie reads the clocks (a step of the wall clock is logged when
  // fresh) and follows the packet; it is placed, or held while the tie holds
  // the packets after a quiet.
  void Follow(Taken taken, bool fresh);
  // The tie told the quiet the held packets came after: they are followed
  // anew, and placed.
  void FollowHeldAnew();
  // Places what is held as the tie followed it.
  void PlaceHeld();
  // Of a packet after a hole (lost packets, a silence): said, and nothing
  // after the hole goes into the fragment before it.
  void TellHole(Taken& taken);
  // Of a packet at which the source's time went back or leapt: said, before
  // the hole it may tell as well.
  void TellStep(Taken& taken);
  // Where the packet goes: dropped, the pre-record buffer, the stage.
  void Place(Taken& taken);
  void Hold(Held held);
  // Hands a packet to the writer in the order of the stored times: at once
  // when nothing of the other kind can still come before it, else held
  // until it is due.
  void Stage(Held held, const vs_stream::MediaPacket* packet);
  // Writes the staged packets that are due by the monotonic instant (all of
  // them with `all`); what a refusing archive left is kept in the pre-record
  // buffer.
  void Release(std::int64_t nowMonoUs, bool all);
  // Of the staged packets, writes those stored before the key frame and
  // gives back the rest, oldest first: the fragment ends before the frame.
  std::vector<Held> CutBefore(const Held& key);
  // The archive refused: what waits for the writer goes back to the
  // pre-record buffer, in order.
  void Unwind();
  // Takes the staged packet of the kind off the stage; one that came while
  // the tie was young takes the tie it has now.
  Held Unstage(int kind);
  bool Put(const Held& held, const std::uint8_t* data, std::size_t size);
  // At a packet that starts a fragment: begins one, tied where the archive
  // has nothing yet.
  void Begin(const Held& held);
  // The archive refused a packet: said once, and tried again after a pause.
  void Refused(const std::string& error);
  // Writes what is staged and ends the fragment.
  void Close();
  // Ends the fragment as it is.
  void EndFragment();
  void Restart();

  const std::shared_ptr<CameraRecorder> camera_;
  const std::string cameraId_;
  const int quality_;
  const std::unique_ptr<FragmentOutput> output_;
  const std::shared_ptr<RecorderClock> clock_;
  const std::size_t bufferBytes_;
  bool described_ = false;
  bool hasVideo_ = false;
  local_arc::FragmentHead head_;
  bool fragmentOpen_ = false;  // the writer holds a fragment that the next packet continues
  bool began_ = false;         // the writer was told of a fragment since the last restart
  bool cutPending_ = false;    // the next key frame starts a fragment (the wall clock stepped forward)
  bool wentBack_ = false;      // the source's time went back since its last key frame
  bool lost_ = false;          // pictures were lost since the last key frame: those after them are not stored
  bool holeSilent_ = false;    // and the hole was a silence of the source
  // Where the loss began (stored time, and the ties' shift then), INT64_MIN
  // none: no sound after it goes into the fragment before it.
  std::int64_t lostFromUs_ = INT64_MIN;
  std::int64_t lostShiftUs_ = 0;
  bool indexedEndRead_ = false;
  std::int64_t lastStoredUs_ = INT64_MIN;                   // the latest stored time written
  std::int64_t lastWrittenUs_[2] = {INT64_MIN, INT64_MIN};  // of each kind, into the open fragment
  StoredTimeTie tie_;
  std::int64_t openedAtUs_ = INT64_MIN;  // stage key of the key frame that opened the fragment after none
  bool young_ = false;                   // the latest packet came while the tie was young: no fragment opens yet
  bool writing_ = false;
  std::int64_t wallUs_ = 0;      // the wall clock of the latest packet taken
  std::int64_t retryAtUs_ = -1;  // monotonic; the archive refused until then
  bool refusing_ = false;        // the archive's refusal was logged; no packet was written since
  std::vector<Taken> held_;      // after a quiet, until the packets after it tell it
  std::shared_ptr<const StopNotice> stopNotice_;
  bool stopped_ = false;  // a packet that would start a fragment came after the stop: nothing more is written
  std::deque<Held> buffer_;
  std::size_t bufferedBytes_ = 0;
  PacketStage stage_;  // on their way to the writer
};

}  // namespace vs_core
