// The test clip recorded into an archive as a camera's stream, as the
// recorder would have written it: the tests of what reads the archive back
// need fragments without running the recorder.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "annexb_clip.h"
#include "platform/local_arc/archive.h"

namespace test_support {

// The clip's packets as a camera sends them (annexb_clip.h), starting at the
// first key frame, as a recording does, and with only the pictures marked as
// key frames, as the recorder marks them. The head holds the codecs, the
// picture size and both configurations.
using SourcePacket = RecordedPacket;
using SourceClip = AnnexBClip;

// Throws std::runtime_error when the clip cannot be read or lacks pictures
// or sound.
SourceClip ReadSourceClip(const std::string& path);

// Writes the clip's packets into the archive as the camera's stream, each
// arriving at wallStartUs plus its time, and closes the last fragment.
void RecordClip(const std::shared_ptr<local_arc::Archive>& archive, const std::string& camera, int quality,
                const SourceClip& clip, std::int64_t wallStartUs);

}  // namespace test_support
