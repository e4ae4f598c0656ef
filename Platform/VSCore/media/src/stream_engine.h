// The streams-only mode of the core: the sources added, the streams that run
// and what takes their pictures, sound and packets.
#pragma once

#include <json/value.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/viddb/motion_detector.h"
#include "platform/vscore/media/live_stream_seam.h"
#include "platform/vscore/media/media_stream.h"
#include "platform/vscore/media/preview_stream.h"
#include "platform/vscore/media/stream_sniffer.h"
#include "platform/vscore/media/vca.h"
#include "platform/vscore/utils/entity_id.h"

namespace vs_core {

class LiveStream;

// The analytics modules that the engine does not run itself (this core only
// simulates them: simulated/tampering.h), and the sources only they feed.
// Called under the engine's lock.
class AnalyticsModules {
 public:
  // What the modules may ask of the engine's streams while they start.
  struct StreamHost {
    // The camera's high stream, made on first need; null without a source.
    std::function<std::shared_ptr<LiveStream>(utils::EntityId camera)> highStreamOf;
    // The URLs of the camera's sources.
    std::function<std::vector<std::string>(utils::EntityId camera)> urlsOf;
  };

  virtual ~AnalyticsModules() = default;
  // Takes a module's settings; false for a module they do not run.
  virtual bool AddModule(const vs_vca::ModuleSettings& module) = 0;
  // The input of a camera's source that only a module feeds; null for any
  // other source.
  virtual InputFactory InputsOf(utils::EntityId camera, const std::string& url) = 0;
  virtual void Start(const StreamHost& host) = 0;
  virtual void Stop() = 0;
};

class StreamEngine {
 public:
  // analytics: the modules that it does not run itself; null: none.
  explicit StreamEngine(std::unique_ptr<AnalyticsModules> analytics = nullptr);
  // Stops every stream.
  ~StreamEngine();
  StreamEngine(const StreamEngine&) = delete;
  StreamEngine& operator=(const StreamEngine&) = delete;

  // A source of a stream; one added again replaces the first.
  void AddSource(const vs_stream::MediaStreamSettings& stream, const vs_stream::MediaSourceSettings& source);
  void AddSniffer(const utils::StreamId& stream, StreamQuality quality, const Json::Value& settings);
  void SetSinkFactory(vs_stream::PacketSinkFactory factory);
  // The settings of a motion detector module ("sensitivity", "exluded_zones")
  // become the stream's detector settings; any other module goes to the
  // analytics modules given.
  void AddAnalytics(const vs_vca::ModuleSettings& module);

  void Init();
  // Starts the sniffers' streams and the analytics modules.
  bool Start();
  void Stop();
  void SetHoldPeriod(unsigned periodMs);

  // onStop runs when the handle's Stop is called.
  std::unique_ptr<CPreviewHandle> StartPreview(const utils::StreamId& stream, StreamQuality quality, bool keyFramesOnly,
                                               unsigned gridColumns, const AUDIO_FORMAT* format,
                                               CPreviewStreamCallback* callback, std::function<void()> onStop);
  bool StartMotionDetector(const utils::StreamId& stream);
  bool StartSoundDetector(const utils::StreamId& stream);
  bool SetSensitivity(const utils::StreamId& stream, int sensitivity);
  bool SetExcludeZones(const utils::StreamId& stream, const std::vector<vid_db::motion_detector::Rectangle>& zones);
  // A negative threshold keeps the one the detector has.
  bool SetSoundDetector(const utils::StreamId& stream, int threshold, CPreviewStreamCallback* callback);

 private:
  struct Private;
  std::unique_ptr<Private> d_;
};

}  // namespace vs_core
