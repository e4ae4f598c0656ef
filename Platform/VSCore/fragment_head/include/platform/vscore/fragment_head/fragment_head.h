// A stream's description as the head of an archive's fragment: the one rule
// by which both the recording and the local view's live stream describe what
// a camera sends.
#pragma once

#include <string>

#include "platform/local_arc/archive.h"
#include "platform/vscore/media/stream_sniffer.h"

namespace vs_core {

// The head of a fragment of the camera's stream of the quality, as the source
// describes it; its times (startUs, originUs) are left to the writer.
local_arc::FragmentHead MakeFragmentHead(const std::string& camera, int quality,
                                         const vs_stream::StreamDescription& description);

}  // namespace vs_core
