// Requests to the ONVIF PTZ service: continuous moves and their stop.
#pragma once

#include <string>

#include "platform/vscore/devices/onvif_utils.h"

namespace onvif_utils {
namespace ptz {

// The speeds of a continuous move, each from -1 to 1 of the device's default
// speed space: pan positive to the right, tilt positive upwards, zoom
// positive inwards. An axis left out is not moved.
struct Velocity {
  bool hasPanTilt = false;
  float pan = 0;
  float tilt = 0;
  bool hasZoom = false;
  float zoom = 0;
};

namespace request {

OnvifRequest ContinuousMove(const UserData& login, const std::string& profileToken, const Velocity& velocity);
// Stops the movement of the axes named.
OnvifRequest Stop(const UserData& login, const std::string& profileToken, bool panTilt, bool zoom);

}  // namespace request
}  // namespace ptz
}  // namespace onvif_utils
