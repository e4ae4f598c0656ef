// The full mode's recording into local_arc's archive folders: what the
// server gives every core it makes (CMainApp::Params::recorder), so that
// only the server carries the recorder and the archive writer.
#pragma once

#include <memory>

#include "platform/vscore/media/core_recording.h"

namespace vs_core {

// A recording engine with the system's clock, the archive folders of the
// configuration and the cameras' real sources.
std::unique_ptr<CoreRecording> MakeArchiveRecording();

}  // namespace vs_core
