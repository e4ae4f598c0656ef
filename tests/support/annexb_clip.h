// A media clip's packets as a camera gives them to the recorder: H.264 in
// Annex B form (start codes, the parameter sets in the description), AAC
// raw, times in microseconds. Read with libavformat, so a test can compare
// what it makes of them with the clip (ffmpeg's framemd5 of either).
#pragma once

#include <string>
#include <vector>

#include "platform/local_arc/archive.h"
#include "recorded_stream.h"

namespace test_support {

struct AnnexBClip {
  local_arc::FragmentHead head;         // startUs 0, originUs the first packet's decode time
  std::vector<RecordedPacket> packets;  // in the clip's order
};

// Throws std::runtime_error when the clip cannot be read, is not H.264 or
// its sound is not AAC.
AnnexBClip ReadAnnexBClip(const std::string& path);

// The md5 of every packet of a media file per stream ("0" video, "1" sound
// in the files the tests make), as `ffmpeg -c copy -f framemd5` gives them;
// empty when ffmpeg refuses the file.
struct PacketHashes {
  std::vector<std::string> video;
  std::vector<std::string> audio;
  std::string errors;  // what ffmpeg said
};
PacketHashes FramePacketHashes(const std::string& path);

}  // namespace test_support
