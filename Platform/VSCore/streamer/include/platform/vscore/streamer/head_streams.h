// The streams of an output file or fragmented MP4 made from a recorded
// fragment's head: what the export and the local view's muxer both set up
// before their first packet.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/local_arc/archive.h"

struct AVFormatContext;

namespace streamer {

// Whether a head's video (H.264, H.265, MJPEG, MPEG-4) and sound (AAC, MP3,
// Opus, G.711) can go into an MP4 or Matroska file.
bool HeadHasVideo(const local_arc::FragmentHead& head);
bool HeadHasAudio(const local_arc::FragmentHead& head);
bool IsHevc(const local_arc::FragmentHead& head);

// The H.264 (or H.265) parameter sets an Annex B picture carries, in Annex B
// form; empty when it has none.
std::vector<std::uint8_t> InBandParameterSets(const std::uint8_t* data, std::size_t size, bool hevc);

// The stream indexes of an output; -1: none.
struct HeadStreams {
  int video = -1;
  int audio = -1;
};

// Adds the head's streams to an output that has no header yet: codecs, the
// picture's size, the sound's rate and channels, and the codec
// configurations as extradata (the head's parameter sets, else those of
// `firstPicture`, the stream's first key frame, when it carries them). Time
// bases are microseconds, which the format may change at its header. With
// `withAudio` false the sound is left out. Throws std::runtime_error when
// FFmpeg cannot be loaded or has no memory.
HeadStreams AddHeadStreams(AVFormatContext* output, const local_arc::FragmentHead& head, bool withAudio,
                           const std::uint8_t* firstPicture = nullptr, std::size_t firstPictureSize = 0);

}  // namespace streamer
