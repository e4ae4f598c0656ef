// One stream of streams-only mode while something takes it: the thread that
// reads its source (and opens it again after a failure), and what it hands
// the pictures, sound and packets to: previews, the detectors and the
// sniffers' sinks.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/viddb/motion_detector.h"
#include "platform/vscore/media/live_stream_seam.h"
#include "platform/vscore/media/preview_stream.h"
#include "platform/vscore/media/stream_sniffer.h"
#include "platform/vscore/utils/entity_id.h"

namespace vs_core {

struct PreviewRequest {
  bool keyFramesOnly = false;
  unsigned gridColumns = 0;  // 0: 16
  AUDIO_FORMAT format;       // zeros: no sound
  CPreviewStreamCallback* callback = nullptr;
};

// Takes each picture of a stream, on the stream's thread.
using PictureTap = std::function<void(const vs_stream::RgbFrame& picture)>;

// The most a stream keeps of its current group of pictures for the sinks
// that join it: a 16 Mbit/s camera with a 2-s group fits.
constexpr std::size_t kJoinGroupBytes = std::size_t{4} << 20;

// How long a stream waits before it opens its source again: 1 s after a
// source that was open, doubling after each failed attempt up to 5 s.
std::chrono::milliseconds ReopenDelay(int failedAttempts);

// A stream whose source has not answered since the stream started is
// connecting for this long (as long as the recorder gives a silent source):
// meanwhile it tries the source again this often, so that a camera that comes
// up then is recording before it could count as unreachable. After that, and
// once the source has answered, ReopenDelay holds.
constexpr std::chrono::milliseconds kConnectingTime(5000);
constexpr std::chrono::milliseconds kConnectingReopenDelay(500);

// A stream of the core: a source stream (live_stream_seam.h) that previews,
// a sound source of its own and the analytics' picture taps may also take.
class LiveStream : public SourceStream {
 public:
  // sound: a source of the sound of its own, read beside the pictures'.
  // holdMs: how long a motion cell stays marked, shared by the streams.
  // reopenClock: what the waits between attempts to open a source go by;
  // null: the steady clock.
  LiveStream(utils::StreamId id, SourceUrl video, std::optional<SourceUrl> sound, DetectorSettings detectors,
             std::shared_ptr<const std::atomic<unsigned>> holdMs, InputFactory inputs = nullptr,
             std::shared_ptr<const ReopenClock> reopenClock = nullptr);
  // Stops the thread.
  ~LiveStream() override;
  LiveStream(const LiveStream&) = delete;
  LiveStream& operator=(const LiveStream&) = delete;

  void Run() override;
  void RequestStop() override;
  void Stop() override;

  // Adds a preview; its deliveries start with the next picture. The id
  // removes it again.
  int AddPreview(const PreviewRequest& request);
  // Once it returns, no call of the preview's callback runs or will follow;
  // the sound detector stops calling the same callback too.
  void RemovePreview(int id);

  void AddSink(std::shared_ptr<vs_stream::PacketSink> sink) override;
  void RemoveSink(const std::shared_ptr<vs_stream::PacketSink>& sink) override;
  // An analytics module's reader of the pictures: they are decoded while
  // it is there.
  void AddPictureTap(PictureTap tap);
  void StartMotionDetector() override;
  void StartSoundDetector() override;
  void SetSensitivity(int sensitivity) override;
  void SetExcludeZones(const std::vector<vid_db::motion_detector::Rectangle>& zones) override;
  // A negative threshold keeps the one it has.
  void SetSoundDetector(int threshold, CPreviewStreamCallback* callback);
  void SetMotionListener(MotionListener listener) override;
  void SetSoundLevelListener(SoundLevelListener listener) override;

 private:
  class Private;
  std::unique_ptr<Private> d_;
};

}  // namespace vs_core
