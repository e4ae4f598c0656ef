// The test clip recorded into an archive as a camera's stream, as the
// recorder would have written it: the tests of what reads the archive back
// need fragments without running the recorder.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/videoarchive/archive.h"

namespace test_support {

struct SourcePacket {
  bool video = true;
  bool keyFrame = false;
  std::int64_t decodeUs = 0;
  std::int64_t presentUs = 0;
  std::string data;
};

// A clip's packets as a camera sends them: H.264 in Annex B form (the clip's
// length prefixes become start codes, nothing is added), AAC as raw frames,
// times in microseconds of the clip. They start at the first key frame, as a
// recording does; the head holds the codecs, the picture size and both
// configurations.
struct SourceClip {
  local_arc::FragmentHead head;
  std::vector<SourcePacket> packets;
};

// Throws std::runtime_error when the clip cannot be read.
SourceClip ReadSourceClip(const std::string& path);

// Writes the clip's packets into the archive as the camera's stream, each
// arriving at wallStartUs plus its time, and closes the last fragment.
void RecordClip(const std::shared_ptr<local_arc::Archive>& archive, const std::string& camera, int quality,
                const SourceClip& clip, std::int64_t wallStartUs);

}  // namespace test_support
