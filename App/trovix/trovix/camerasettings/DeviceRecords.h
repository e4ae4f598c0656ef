// Records made from found devices.
#pragma once

#include "config/ApplicationSettings.h"

namespace discovery {
struct BasicDevice;
}

namespace trovix {

// A new camera record (no id yet) for a found camera: its name, login,
// manufacturer, model, transport and PTZ flag, and "rtsp://" + its address as
// the main stream.
ApplicationSettings::IpCamera MakeIpCamera(const discovery::BasicDevice& device);
// A new DVR/NVR record for a found recorder. An even channel count is taken;
// an odd one gives one channel, none or a negative one leaves 0.
ApplicationSettings::Dvr MakeDvr(const discovery::BasicDevice& device);

}  // namespace trovix
