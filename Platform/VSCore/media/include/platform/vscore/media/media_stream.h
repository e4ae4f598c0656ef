// Records of the media core's streams: which stream of a camera, how the core
// buffers it and where its pictures and sound come from.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/viddb/service_settings.h"
#include "platform/vscore/utils/entity_id.h"

// The streams of a camera, as bits.
enum StreamQuality : int {
  kStreamQualityHigh = 1,
  kStreamQualityMedium = 2,
  kStreamQualityLow = 4,
};

namespace vs_stream {

struct MediaStreamSettings {
  utils::StreamId id;
  std::string name;
  std::uint64_t bufferLimitBytes = 0;  // 0 the core's own limit
  std::uint32_t bufferLimitSec = 0;
  bool disableTimeShift = false;
  bool forceActive = false;  // run the stream while nobody watches
  bool probeMode = false;
  bool timestampControl = false;
  bool cameraMotion = false;  // the camera reports motion on this stream
};

// The video source of a stream, and a source of its sound when that comes
// from elsewhere.
struct MediaSourceSettings {
  vid_db::media::SourceSettings video;
  std::optional<vid_db::media::SourceSettings> audio;
};

bool operator==(const MediaStreamSettings& a, const MediaStreamSettings& b);
bool operator==(const MediaSourceSettings& a, const MediaSourceSettings& b);

}  // namespace vs_stream
