// The loaded settings as the media core's own settings record.
#pragma once

#include <string>

#include "platform/vscore/media/video_server_settings.h"
#include "video_server_lite/settings.h"

namespace video_server_lite {

// The core settings of the application named appName in the mode. The
// settings gain what the core configuration adds to them: each enabled
// camera in its archive's camera list, and a default archive for a camera
// whose archive is not configured.
VideoServer::Settings BuildCoreSettings(Settings& settings, const std::string& appName, const std::string& mode);

}  // namespace video_server_lite
