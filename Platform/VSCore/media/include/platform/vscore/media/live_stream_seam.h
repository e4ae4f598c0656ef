// What the media core's streams offer the code built on them outside the
// core (the full mode's recording): a camera's stream read from its source,
// handed to packet sinks and watched by the detectors, and how it is made.
// The core's own streams (src/live_stream.h) are these and more; nothing
// outside the core reaches them.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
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

// The detector settings a stream starts with.
struct DetectorSettings {
  int sensitivity = 50;
  std::vector<vid_db::motion_detector::Rectangle> zones;
  int threshold = 0;
  CPreviewStreamCallback* soundCallback = nullptr;
};

// Opens the input of a source URL on the stream's thread; null: the real
// sources. A test gives inputs of its own (the core's src/media_input.h).
using InputFactory = std::function<std::unique_ptr<MediaInput>(const SourceUrl& source, const StopSignal& stop)>;

// The clock a stream's attempts to open its source go by: the time now, and
// a wait until a later time that the stop cuts short (false when stopped).
// Null: the steady clock. A test gives its own, so that the waits between
// attempts take no time.
class ReopenClock {
 public:
  virtual ~ReopenClock() = default;
  virtual std::chrono::steady_clock::time_point Now() const = 0;
  virtual bool WaitUntil(const StopSignal& stop, std::chrono::steady_clock::time_point time) const = 0;
};

// Told on the stream's thread of each picture in which the motion detector
// saw motion (at its sensitivity, outside its zones), and of each sound level
// (0 to 1) the sound detector measured.
using MotionListener = std::function<void()>;
using SoundLevelListener = std::function<void(double level)>;

// Whether the calling thread reads a stream's source: whoever holds a lock
// while stopping a stream waits for this thread, so it must not wait for
// such a lock.
bool OnStreamThread();

// One stream while something takes it: the thread that reads its source (and
// opens it again after a failure), and what it hands the packets to.
class SourceStream {
 public:
  virtual ~SourceStream() = default;

  // Starts reading unless it already does.
  virtual void Run() = 0;
  // Asks the reading to end and returns at once: the reading thread lets the
  // sinks go as it ends. Stopping many streams, ask each first and then Stop
  // each, so that they end (and close what their sinks wrote) side by side.
  virtual void RequestStop() = 0;
  // Ends the reading and every delivery before it returns, then lets the
  // sinks go.
  virtual void Stop() = 0;

  // A sink added while the source is open gets its description first, then
  // the packets since the last key frame (unless it declines them), and is
  // told it caught up, before any new packet. Each sink's calls come one at
  // a time; the hand-over to a joiner waits for no other sink's call (a
  // recorder syncing its file). A sink whose call throws is let go (and
  // logged once); the reading and the other sinks go on.
  virtual void AddSink(std::shared_ptr<vs_stream::PacketSink> sink) = 0;
  // Once it returns, no call of the sink runs or follows (called from one of
  // the stream's own calls, none follows it); it waits for no other sink's
  // call. Any thread.
  virtual void RemoveSink(const std::shared_ptr<vs_stream::PacketSink>& sink) = 0;

  virtual void StartMotionDetector() = 0;
  virtual void StartSoundDetector() = 0;
  virtual void SetSensitivity(int sensitivity) = 0;
  virtual void SetExcludeZones(const std::vector<vid_db::motion_detector::Rectangle>& zones) = 0;
  virtual void SetMotionListener(MotionListener listener) = 0;
  virtual void SetSoundLevelListener(SoundLevelListener listener) = 0;
};

// The stream of a source (without a sound source of its own). holdMs: how
// long a motion cell stays marked, shared by the streams.
std::shared_ptr<SourceStream> MakeSourceStream(utils::StreamId id, SourceUrl video, DetectorSettings detectors,
                                               std::shared_ptr<const std::atomic<unsigned>> holdMs,
                                               InputFactory inputs = nullptr,
                                               std::shared_ptr<const ReopenClock> reopenClock = nullptr);

}  // namespace vs_core
