/*
 * Copies a stream's codec names, audio format, picture size and codec configuration into a new
 * fragment head, leaving the codec fields at their defaults for a medium the stream lacks.
 */
#include "platform/vscore/fragment_head/fragment_head.h"

#include <algorithm>
#include <cstdint>

#include "platform/vscore/media/preview_stream.h"

namespace vs_core {

local_arc::FragmentHead MakeFragmentHead(const std::string& camera, int quality,
                                         const vs_stream::StreamDescription& description) {
  local_arc::FragmentHead head;
  head.camera = camera;
  head.quality = quality;
  // A stream without pictures (or without sound) names no codec for them.
  if (description.video.codec != vs_stream::kVideoCodecNone) {
    head.codecs.videoCodec = vs_stream::VideoCodecName(description.video.codec);
  }
  if (description.audio.codec != vs_stream::kAudioCodecNone) {
    head.codecs.audioCodec = vs_stream::AudioCodecName(description.audio.codec);
    head.codecs.sampleFormat = vs_stream::SampleFormatName(description.audio.sampleFormat);
    // A negative count is raised to 0 before the cast; cast directly, -1 would become 4294967295.
    head.codecs.channels = static_cast<std::uint32_t>(std::max(description.audio.channels, 0));
    head.codecs.sampleRate = static_cast<std::uint32_t>(std::max(description.audio.sampleRate, 0));
  }
  // Size and configuration are copied whether or not a codec was named above.
  head.width = description.video.width;
  head.height = description.video.height;
  head.videoConfig = description.videoConfig;
  head.audioConfig = description.audioConfig;
  return head;
}

}  // namespace vs_core
