#include "platform/vscore/streamer/archive_player.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <deque>
#include <stdexcept>
#include <utility>
#include <vector>

#include "platform/vscore/streamer/head_streams.h"

namespace streamer {

namespace {

constexpr std::int64_t kFrameUs = 40'000;
// How far after a moment where nothing was recorded playback looks for the
// next recording: a day, as far as the page's timeline shows.
constexpr std::int64_t kNextRecordingUs = 24LL * 3600 * 1'000'000;
// More than a tick of the slowest track time base an MP4 of ours has (1/8000
// s of sound), less than any step between two packets.
constexpr std::int64_t kTickSlackUs = 200;

const char* QualityName(int quality) {
  switch (quality) {
    case 2: return "medium";
    case 4: return "low";
    default: return "high";
  }
}

// Whether a step between two pictures (of sound, without pictures) is a
// hole in the recording: longer than a gap, and far longer than the steps of
// the stream (a camera may send a picture every few seconds), once a step
// is known.
bool IsHole(std::int64_t stepUs, std::int64_t usualStepUs) {
  return usualStepUs > 0 && stepUs > std::max(ArchivePlayer::kGapUs, 4 * usualStepUs);
}

// A packet read ahead of its turn.
struct OwnedPacket {
  local_arc::Packet packet;
  std::vector<std::uint8_t> data;

  explicit OwnedPacket(const local_arc::Packet& from) : packet(from), data(from.data, from.data + from.size) {}
  local_arc::Packet View() const {
    local_arc::Packet view = packet;
    view.data = data.data();
    view.size = data.size();
    return view;
  }
};

}  // namespace

std::string LocalTimeText(std::int64_t wallUs) {
  const std::time_t seconds = static_cast<std::time_t>(wallUs / 1'000'000);
  std::tm local{};
  localtime_r(&seconds, &local);
  char text[32] = {};
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return text;
}

class ArchivePlayer::Private {
 public:
  Private(std::shared_ptr<const local_arc::Archive> archive, std::string camera, int quality, std::int64_t momentUs,
          ArchivePlayer::RecordingNow recordingNow)
      : archive_(std::move(archive)),
        camera_(std::move(camera)),
        quality_(quality),
        recordingNow_(std::move(recordingNow)) {
    const std::string stream = "camera " + camera_ + "'s " + QualityName(quality_) + " stream";
    const std::int64_t askedUs = momentUs;
    std::vector<local_arc::FragmentInfo> rows = archive_->Fragments(camera_, quality_, momentUs, momentUs);
    if (rows.empty()) {
      // A moment where nothing was recorded plays the next recording of the
      // day after it; the time skipped is told as a gap (below), unless it
      // is a pause the timeline closes.
      rows = archive_->Fragments(camera_, quality_, momentUs, momentUs + kNextRecordingUs);
      if (!rows.empty()) momentUs = rows.front().startUs;
    }
    if (rows.empty()) {
      if (archive_->Fragments(camera_, quality_, LLONG_MIN, LLONG_MAX).empty()) {
        throw std::runtime_error("nothing of " + stream + " is recorded");
      }
      throw std::runtime_error("nothing of " + stream + " was recorded at or after " + LocalTimeText(momentUs));
    }
    local_arc::FragmentInfo row = rows.front();
    lastRowStartUs_ = row.startUs;
    Open(row);
    while (!Seek(momentUs)) {
      // The fragment ends in a hole: the next one starts at a key frame.
      const std::vector<local_arc::FragmentInfo> later =
          archive_->Fragments(camera_, quality_, row.startUs + 1, LLONG_MAX);
      const auto next = std::find_if(later.begin(), later.end(), [&row](const local_arc::FragmentInfo& each) {
        return each.startUs > row.startUs;
      });
      if (next == later.end()) throw std::runtime_error(readerWhere_ + " holds no picture to start from");
      row = *next;
      lastRowStartUs_ = row.startUs;
      Open(row);
    }
    // A moment in a hole of the recording plays from the key frame after it,
    // and the time skipped is told as any other gap (one the timeline closes
    // is none).
    offsetUs_ = std::max<std::int64_t>(0, momentUs - startUs_);
    if (startUs_ - askedUs > ArchivePlayer::kGapUs) {
      PlayerChunk chunk;
      chunk.kind = PlayerChunk::kGap;
      chunk.wallUs = askedUs;
      chunk.gapEndUs = startUs_;
      chunk.mediaUs = 0;
      ready_.push_front(std::move(chunk));
    }
  }

  std::int64_t StartUs() const { return startUs_; }
  std::int64_t OffsetUs() const { return offsetUs_; }

  bool Next(PlayerChunk& chunk) {
    while (ready_.empty() && !finished_) Pump();
    if (ready_.empty()) return false;
    chunk = std::move(ready_.front());
    ready_.pop_front();
    return true;
  }

 private:
  // Opens a fragment of the index, never one outside the archive's folder
  // nor through a link.
  void Open(const local_arc::FragmentInfo& row) {
    const std::string where = "the recording of camera " + camera_ + " at " + LocalTimeText(row.startUs);
    try {
      reader_ = std::make_unique<local_arc::FragmentReader>(archive_->Folder(), row);
    } catch (const local_arc::ArchiveError& e) {
      if (e.Error() == ENOENT) throw std::runtime_error(where + " is gone: " + row.path);
      if (e.Error() == ELOOP) throw std::runtime_error(where + " lies outside the archive's folder: " + row.path);
      throw std::runtime_error(where + " cannot be read: " + e.what());
    }
    readerWhere_ = where;
    readerPath_ = row.path;
    head_ = reader_->Head();
    video_ = HeadHasVideo(head_);
  }

  bool Read(local_arc::Packet& packet) {
    try {
      return reader_->Next(packet);
    } catch (const local_arc::ArchiveError& e) {
      throw std::runtime_error(readerWhere_ + " cannot be read: " + e.what());
    }
  }

  // Whether the fragment being read has grown since its row was read.
  bool Follow(const local_arc::FragmentInfo& row) {
    try {
      return reader_->Follow(row);
    } catch (const local_arc::ArchiveError& e) {
      throw std::runtime_error(readerWhere_ + " cannot be read: " + e.what());
    }
  }

  std::int64_t WallOf(const local_arc::Packet& packet) const {
    return local_arc::WallUsFromDecode(head_, packet.decodeUs);
  }

  bool Leads(const local_arc::Packet& packet) const { return video_ ? packet.video : !packet.video; }
  // Where playback may start: a key frame, or any sound of a stream without pictures.
  bool Starts(const local_arc::Packet& packet) const { return Leads(packet) && (packet.keyFrame || !video_); }

  // Reads up to the moment, keeping what follows the last key frame at or
  // before it. A hole in the recording ends a group: what follows it
  // refers to pictures that were lost, up to the next key frame. False when
  // the fragment ends in such a hole.
  bool Seek(std::int64_t momentUs) {
    std::vector<OwnedPacket> group;
    local_arc::Packet packet;
    std::int64_t lastLeadWallUs = LLONG_MIN;
    std::int64_t stepUs = 0;
    bool holed = false;
    while (Read(packet)) {
      const std::int64_t wall = WallOf(packet);
      const bool hole = lastLeadWallUs != LLONG_MIN && IsHole(wall - lastLeadWallUs, stepUs);
      holed = holed || hole;
      if (Leads(packet)) {
        if (lastLeadWallUs != LLONG_MIN && !hole && wall > lastLeadWallUs) stepUs = wall - lastLeadWallUs;
        lastLeadWallUs = wall;
      }
      if (Leads(packet) && wall > momentUs && !group.empty() && !hole) {
        group.emplace_back(packet);
        break;
      }
      if (hole) group.clear();
      if (Starts(packet)) group.clear();
      if (!group.empty() || Starts(packet)) group.emplace_back(packet);
    }
    if (group.empty()) {
      if (holed) return false;
      throw std::runtime_error(readerWhere_ + " holds no picture to start from");
    }
    startUs_ = WallOf(group.front().packet);
    shiftUs_ = -startUs_;
    breaks_.push_back({0, startUs_});
    NewMuxer();
    for (const OwnedPacket& owned : group) Feed(owned.View());
    return true;
  }

  void NewMuxer() {
    muxer_ = std::make_unique<Fmp4Muxer>(head_, Fmp4Muxer::Options());
    muxerHead_ = head_;
    initGiven_ = false;
    GiveInit();
  }

  void GiveInit() {
    if (initGiven_ || !muxer_->InitSegment()) return;
    PlayerChunk chunk;
    chunk.kind = PlayerChunk::kInit;
    chunk.bytes = muxer_->InitSegment();
    chunk.mimeType = muxer_->MimeType();
    ready_.push_back(std::move(chunk));
    initGiven_ = true;
  }

  void Feed(const local_arc::Packet& packet) {
    const std::int64_t wall = WallOf(packet);
    newestWallUs_ = std::max(newestWallUs_, wall);
    if (!skipping_ && leadSeen_ && IsHole(wall - lastLeadWallUs_, lastDurationUs_)) {
      // Nothing was recorded for a while inside the fragment (the packets
      // were lost on the way, the server stood still): a gap like one
      // between fragments. The pictures after it up to the next key frame
      // refer to lost ones and cannot be shown whole: the gap runs to it.
      // The picture before it, still waiting in the muxer, was cut short by
      // the loss more often than not (its end lost, a later one's glued on):
      // it goes with the gap.
      holeFromMediaUs_ = video_ && muxer_->DropWaitingPicture() ? lastLeadMediaUs_ : EndMediaUs();
      std::vector<MediaSegment> done;
      muxer_->Flush(done);
      Give(done);
      skipping_ = true;
    }
    if (skipping_) {
      if (!Starts(packet)) return;
      skipping_ = false;
      const std::int64_t endMediaUs = holeFromMediaUs_;
      PlayerChunk chunk;
      chunk.kind = PlayerChunk::kGap;
      chunk.wallUs = WallAtMedia(endMediaUs);
      chunk.gapEndUs = wall;
      chunk.mediaUs = endMediaUs;
      ready_.push_back(std::move(chunk));
      shiftUs_ = endMediaUs - wall;
      breaks_.push_back({endMediaUs, wall});
      soundFromMediaUs_ = endMediaUs;
    }
    local_arc::Packet out = packet;
    out.decodeUs = wall + shiftUs_;
    out.presentUs = packet.presentUs - packet.decodeUs + out.decodeUs;
    // Sound from before the first picture (after a gap: the first picture
    // after it) would play before it.
    if (out.decodeUs < soundFromMediaUs_) return;
    if (Leads(packet)) {
      lastLeadWallUs_ = wall;
      if (leadSeen_ && out.decodeUs > lastLeadMediaUs_) lastDurationUs_ = out.decodeUs - lastLeadMediaUs_;
      lastLeadMediaUs_ = out.decodeUs;
      leadSeen_ = true;
    }
    std::vector<MediaSegment> done;
    muxer_->Write(out, done);
    GiveInit();
    Give(done);
  }

  void Give(const std::vector<MediaSegment>& segments) {
    for (const MediaSegment& segment : segments) {
      PlayerChunk chunk;
      chunk.kind = PlayerChunk::kMedia;
      chunk.bytes = segment.bytes;
      chunk.mediaUs = AtBreak(segment.startUs);
      chunk.wallUs = WallAtMedia(chunk.mediaUs);
      ready_.push_back(std::move(chunk));
    }
  }

  // Where the media time line goes on after the last picture given.
  std::int64_t EndMediaUs() const { return lastLeadMediaUs_ + (lastDurationUs_ > 0 ? lastDurationUs_ : kFrameUs); }

  // A segment's start comes back from the muxer in its track's ticks, up to
  // a tick either side of the microsecond it was given: the first segment
  // after a break starts at the break, to the microsecond, so that its media
  // time and wall clock are the gap's in any rounding.
  std::int64_t AtBreak(std::int64_t mediaUs) const {
    for (const auto& point : breaks_) {
      if (std::abs(mediaUs - point.first) <= kTickSlackUs) return point.first;
    }
    return mediaUs;
  }

  std::int64_t WallAtMedia(std::int64_t mediaUs) const {
    std::pair<std::int64_t, std::int64_t> at = breaks_.front();
    for (const auto& point : breaks_) {
      if (point.first <= mediaUs + kTickSlackUs) at = point;
    }
    if (mediaUs - at.first <= kTickSlackUs) return at.second;
    return at.second + (mediaUs - at.first);
  }

  void Pump() {
    local_arc::Packet packet;
    if (Read(packet)) {
      quietLooks_ = 0;
      Feed(packet);
      return;
    }
    // What the fragment read has grown by since, then the next fragment of
    // the index, including those written since the start.
    const std::vector<local_arc::FragmentInfo> rows =
        archive_->Fragments(camera_, quality_, lastRowStartUs_, LLONG_MAX);
    const local_arc::FragmentInfo* next = nullptr;
    for (const local_arc::FragmentInfo& row : rows) {
      if (row.startUs == lastRowStartUs_ && row.path == readerPath_) {
        if (Follow(row)) {
          quietLooks_ = 0;
          return;
        }
      } else if (row.startUs > lastRowStartUs_) {
        next = &row;
        break;
      }
    }
    if (next == nullptr) {
      // Played up to what is recorded now: what the muxer holds goes out
      // now, not when the camera's next group completes its segment, so
      // that the page has all that was recorded.
      std::vector<MediaSegment> done;
      muxer_->Flush(done);
      Give(done);
      const CameraRecording_t recording = recordingNow_ ? recordingNow_() : kNotRecorded;
      if (recording == kNotRecorded && (!followed_ || ++quietLooks_ > ArchivePlayer::kLooksAfterRecording)) {
        finished_ = true;
        return;
      }
      followed_ = true;
      PlayerChunk chunk;
      chunk.kind = PlayerChunk::kLiveEdge;
      chunk.paused = recording != kRecording;
      chunk.wallUs = newestWallUs_;
      ready_.push_back(std::move(chunk));
      return;
    }
    quietLooks_ = 0;
    const std::int64_t endMediaUs = skipping_ ? holeFromMediaUs_ : EndMediaUs();
    const std::int64_t endWallUs = WallAtMedia(endMediaUs);
    lastRowStartUs_ = next->startUs;
    Open(*next);
    // A fragment starts at a key frame: the pictures skipped after a hole
    // end there, and the hole's gap is the one between the fragments.
    if (skipping_) {
      skipping_ = false;
      soundFromMediaUs_ = endMediaUs;
    }
    lastLeadWallUs_ = head_.startUs;
    // The media time line goes on without a hole, whatever lies between.
    shiftUs_ = endMediaUs - head_.startUs;
    const bool gap = head_.startUs - endWallUs > ArchivePlayer::kGapUs;
    if (gap || !SameCodecs(head_, muxerHead_)) {
      std::vector<MediaSegment> done;
      muxer_->Flush(done);
      Give(done);
    }
    if (gap) {
      PlayerChunk chunk;
      chunk.kind = PlayerChunk::kGap;
      chunk.wallUs = endWallUs;
      chunk.gapEndUs = head_.startUs;
      chunk.mediaUs = endMediaUs;
      ready_.push_back(std::move(chunk));
    }
    breaks_.push_back({endMediaUs, head_.startUs});
    if (!SameCodecs(head_, muxerHead_)) NewMuxer();
  }

  std::shared_ptr<const local_arc::Archive> archive_;
  std::string camera_;
  int quality_;
  std::unique_ptr<local_arc::FragmentReader> reader_;
  ArchivePlayer::RecordingNow recordingNow_;
  std::string readerWhere_;
  std::string readerPath_;
  local_arc::FragmentHead head_;
  bool video_ = true;
  std::int64_t lastRowStartUs_ = 0;
  std::int64_t startUs_ = 0;
  std::int64_t offsetUs_ = 0;
  std::int64_t shiftUs_ = 0;  // from the wall clock to media time
  // Where the wall clock starts again on the media time line: (media, wall).
  std::vector<std::pair<std::int64_t, std::int64_t>> breaks_;
  std::unique_ptr<Fmp4Muxer> muxer_;
  local_arc::FragmentHead muxerHead_;
  bool initGiven_ = false;
  bool leadSeen_ = false;
  std::int64_t lastLeadMediaUs_ = 0;
  std::int64_t lastDurationUs_ = 0;
  // The wall clock of the last picture given (of sound, without pictures).
  std::int64_t lastLeadWallUs_ = 0;
  // After a hole: what comes before the next key frame is left out, and
  // the media time where the gap sits.
  bool skipping_ = false;
  std::int64_t holeFromMediaUs_ = 0;
  // Sound before this media time is left out: it would come before the
  // first picture, at the start or after a gap.
  std::int64_t soundFromMediaUs_ = 0;
  // Whether playback followed the recording (it reached its end while the
  // camera was recorded), and the looks at its end since it last grew that
  // found the camera no longer recorded.
  bool followed_ = false;
  int quietLooks_ = 0;
  // The wall clock of the newest packet read.
  std::int64_t newestWallUs_ = LLONG_MIN;
  std::deque<PlayerChunk> ready_;
  bool finished_ = false;
};

ArchivePlayer::ArchivePlayer(std::shared_ptr<const local_arc::Archive> archive, std::string camera, int quality,
                             std::int64_t momentUs, RecordingNow recordingNow)
    : d_(std::make_unique<Private>(std::move(archive), std::move(camera), quality, momentUs, std::move(recordingNow))) {
}
ArchivePlayer::~ArchivePlayer() = default;
std::int64_t ArchivePlayer::StartUs() const { return d_->StartUs(); }
std::int64_t ArchivePlayer::OffsetUs() const { return d_->OffsetUs(); }
bool ArchivePlayer::Next(PlayerChunk& chunk) { return d_->Next(chunk); }

}  // namespace streamer
