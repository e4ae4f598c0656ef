// The full mode's recording into local_arc's archive folders: what the
// server gives every core it makes (CMainApp::Params::recorder), so that
// only the server carries the recorder and the archive writer.
#pragma once

#include <memory>
#include <string>

#include "platform/vscore/media/core_recording.h"

namespace vs_core {

// A recording engine with the system's clock, the archive folders of the
// configuration and the cameras' real sources. What it remembers of its
// archives (their identities) lives in the data directory given, a folder
// the server can always write; an empty one keeps no memory (so any folder
// is taken or made an archive).
std::unique_ptr<CoreRecording> MakeArchiveRecording(const std::string& dataDirectory);

}  // namespace vs_core
