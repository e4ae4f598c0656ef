// The streams-only mode of the core: the sources added, the streams that run
// and what takes their pictures, sound and packets.
#pragma once

#include <json/value.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/viddb/motion_detector.h"
#include "platform/vscore/media/media_stream.h"
#include "platform/vscore/media/preview_stream.h"
#include "platform/vscore/media/stream_sniffer.h"
#include "platform/vscore/media/vca.h"
#include "platform/vscore/utils/entity_id.h"

namespace vs_core {

class StreamEngine {
 public:
  StreamEngine();
  // Stops every stream.
  ~StreamEngine();
  StreamEngine(const StreamEngine&) = delete;
  StreamEngine& operator=(const StreamEngine&) = delete;

  // A source of a stream; one added again replaces the first.
  void AddSource(const vs_stream::MediaStreamSettings& stream, const vs_stream::MediaSourceSettings& source);
  void AddSniffer(const utils::StreamId& stream, StreamQuality quality, const Json::Value& settings);
  void SetSinkFactory(vs_stream::PacketSinkFactory factory);
  // The settings of a motion detector module ("sensitivity", "exluded_zones")
  // become the stream's detector settings. A "tampering" module is simulated:
  // it detects nothing, and when its "core"."outputs"."debug_osd" names a
  // camera whose URL is "viewport://", that camera shows the module's
  // pictures inside a border of the "debug_osd"."settings" font colour.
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
