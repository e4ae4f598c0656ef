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

#include "platform/ulxlog/core.h"
#include "platform/viddb/motion_detector.h"
#include "platform/vscore/media/preview_stream.h"
#include "platform/vscore/media/stream_sniffer.h"
#include "platform/vscore/utils/entity_id.h"

namespace vs_core {

class MediaInput;
class StopSignal;

// The channel of the stream threads' log lines ("media").
ulxlog::Logger& MediaLogger();

struct SourceUrl {
  std::string url;
  int rtspTransport = 0;  // 0 automatic, 1 UDP, 2 TCP
  bool sound = true;      // the source's sound is used
};

struct PreviewRequest {
  bool keyFramesOnly = false;
  unsigned gridColumns = 0;  // 0: 16
  AUDIO_FORMAT format;       // zeros: no sound
  CPreviewStreamCallback* callback = nullptr;
};

// The detector settings a stream starts with.
struct DetectorSettings {
  int sensitivity = 50;
  std::vector<vid_db::motion_detector::Rectangle> zones;
  int threshold = 0;
  CPreviewStreamCallback* soundCallback = nullptr;
};

// Opens the input of a source URL on the stream's thread (MakeMediaInput
// unless the engine gives another).
using InputFactory = std::function<std::unique_ptr<MediaInput>(const SourceUrl& source, const StopSignal& stop)>;

// Takes each picture of a stream, on the stream's thread.
using PictureTap = std::function<void(const vs_stream::RgbFrame& picture)>;
// Told on the stream's thread of each picture in which the motion detector
// saw motion (at its sensitivity, outside its zones), and of each sound level
// (0 to 1) the sound detector measured.
using MotionListener = std::function<void()>;
using SoundLevelListener = std::function<void(double level)>;

// The most a stream keeps of its current group of pictures for the sinks
// that join it: a 16 Mbit/s camera with a 2-s group fits.
constexpr std::size_t kJoinGroupBytes = std::size_t{4} << 20;

// How long a stream waits before it opens its source again: 1 s after a
// source that was open, doubling after each failed attempt up to 5 s.
std::chrono::milliseconds ReopenDelay(int failedAttempts);

// Whether the calling thread reads a stream's source: whoever holds a lock
// while stopping a stream waits for this thread, so it must not wait for
// such a lock.
bool OnStreamThread();

class LiveStream {
 public:
  // sound: a source of the sound of its own, read beside the pictures'.
  // holdMs: how long a motion cell stays marked, shared by the streams.
  LiveStream(utils::StreamId id, SourceUrl video, std::optional<SourceUrl> sound, DetectorSettings detectors,
             std::shared_ptr<const std::atomic<unsigned>> holdMs, InputFactory inputs = nullptr);
  // Stops the thread.
  ~LiveStream();
  LiveStream(const LiveStream&) = delete;
  LiveStream& operator=(const LiveStream&) = delete;

  // Starts reading unless it already does.
  void Run();
  // Asks the reading to end and returns at once: the reading thread lets the
  // sinks go as it ends. Stopping many streams, ask each first and then Stop
  // each, so that they end (and close what their sinks wrote) side by side.
  void RequestStop();
  // Ends the reading and every delivery before it returns, then lets the
  // sinks go.
  void Stop();

  // Adds a preview; its deliveries start with the next picture. The id
  // removes it again.
  int AddPreview(const PreviewRequest& request);
  // Once it returns, no call of the preview's callback runs or will follow;
  // the sound detector stops calling the same callback too.
  void RemovePreview(int id);

  // A sink added while the source is open gets its description first, then
  // the packets since the last key frame (unless it declines them), and is
  // told it caught up, before any new packet. Each sink's calls come one at
  // a time; the hand-over to a joiner waits for no other sink's call (a
  // recorder syncing its file). A sink whose call throws is let go (and
  // logged once); the reading and the other sinks go on.
  void AddSink(std::shared_ptr<vs_stream::PacketSink> sink);
  // Once it returns, no call of the sink runs or follows (called from one of
  // the stream's own calls, none follows it); it waits for no other sink's
  // call. Any thread.
  void RemoveSink(const std::shared_ptr<vs_stream::PacketSink>& sink);
  // An analytics module's reader of the pictures: they are decoded while
  // it is there.
  void AddPictureTap(PictureTap tap);
  void StartMotionDetector();
  void StartSoundDetector();
  void SetSensitivity(int sensitivity);
  void SetExcludeZones(const std::vector<vid_db::motion_detector::Rectangle>& zones);
  // A negative threshold keeps the one it has.
  void SetSoundDetector(int threshold, CPreviewStreamCallback* callback);
  void SetMotionListener(MotionListener listener);
  void SetSoundLevelListener(SoundLevelListener listener);

 private:
  class Private;
  std::unique_ptr<Private> d_;
};

}  // namespace vs_core
