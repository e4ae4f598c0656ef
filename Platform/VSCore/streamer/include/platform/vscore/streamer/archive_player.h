// Playback of a camera's recording from a wall-clock moment, as fragmented
// MP4: from the key frame at or before the moment, across the archive's
// fragments, with every gap in the recording reported (a moment in a hole
// plays from the key frame after it, the time skipped its first gap). The caller sets the
// pace: it asks for the next chunk as the browser needs it. A fragment still
// being written is followed as it grows, up to what is recorded now, and
// playback ends only where the camera is no longer recorded.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/local_arc/archive.h"
#include "platform/vscore/streamer/fmp4_muxer.h"

namespace streamer {

// The media time line has no holes: a gap in the recording is closed (the
// browser plays through it) and reported, so the page shows it and maps
// media time to the wall clock by each segment's two times. A gap is a pause
// between fragments or a hole inside one (packets lost on the way); after a
// hole, the pictures up to the next key frame refer to lost ones and are
// left out with it: the gap runs to that key frame.
struct PlayerChunk {
  enum Kind_t {
    kInit,   // an init segment: the first, or the codecs changed
    kMedia,  // a media segment
    kGap,    // nothing was recorded from wallUs to gapEndUs; mediaUs is where it sits
    // All that is recorded so far has been given and the camera is still
    // recorded: more comes (ask again in a moment). `paused` when nothing
    // is written now, wallUs where the recording stands.
    kLiveEdge,
  };
  Kind_t kind = kMedia;
  Bytes bytes;           // kInit, kMedia
  std::string mimeType;  // kInit
  // kMedia: the wall clock of its first packet; kGap: where the gap starts;
  // kLiveEdge: that of the newest packet recorded.
  std::int64_t wallUs = 0;
  std::int64_t mediaUs = 0;
  std::int64_t gapEndUs = 0;  // kGap
  bool paused = false;        // kLiveEdge
};

// What the recorder does with a camera now.
enum CameraRecording_t {
  // Not recorded (its recording is off, the server is stopping): its
  // recording ends where it stops growing.
  kNotRecorded,
  // Written now: the recording grows.
  kRecording,
  // Recorded, but nothing is written now (the camera cannot be reached,
  // waits for a detection, its archive cannot be written): the recording
  // grows again once the recorder can write.
  kRecordingPaused,
};

class ArchivePlayer {
 public:
  // Gaps shorter than this are the recording's own jitter, not gaps.
  static constexpr std::int64_t kGapUs = 2'000'000;
  // A camera whose recording stops while playback follows it goes on being
  // written up to its next key frame, and what is written shows at the next
  // sync (at least once a second): its end is looked for again this many
  // times without finding it grown before playback ends (the service asks
  // every 400 ms).
  static constexpr int kLooksAfterRecording = 5;
  // What the recorder does with the camera now; asked where playback has
  // given all that is recorded, on the thread that calls Next.
  using RecordingNow = std::function<CameraRecording_t()>;

  // Finds the fragment that holds the moment and the key frame at or before
  // it. Throws std::runtime_error with a clear text when the camera's stream
  // has no recording, nothing was recorded at that moment, or its fragment
  // cannot be read. Without `recordingNow` the camera is not recorded:
  // playback ends with what is recorded now.
  ArchivePlayer(std::shared_ptr<const local_arc::Archive> archive, std::string camera, int quality,
                std::int64_t momentUs, RecordingNow recordingNow = RecordingNow());
  ~ArchivePlayer();
  ArchivePlayer(const ArchivePlayer&) = delete;
  ArchivePlayer& operator=(const ArchivePlayer&) = delete;

  // The wall clock of the first picture (media time 0), and how far the
  // asked moment lies after it.
  std::int64_t StartUs() const;
  std::int64_t OffsetUs() const;

  // The next chunk; false once the recording has been played and the
  // camera is no longer recorded (kLiveEdge while it is). Throws
  // std::runtime_error when a fragment is damaged or gone; what came before
  // it has been given.
  bool Next(PlayerChunk& chunk);

 private:
  class Private;
  std::unique_ptr<Private> d_;
};

// The text of a wall clock for messages: local time "YYYY-MM-DD HH:MM:SS".
std::string LocalTimeText(std::int64_t wallUs);

}  // namespace streamer
