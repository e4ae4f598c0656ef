// A device found on the network as the GUI carries it: a Qt meta type, so
// that it travels in item data, and the tests of its device type.
#pragma once

#include <QMetaType>

#include "platform/vscore/devices/discovery.h"

namespace trovix {

// The device reported itself as an IP camera (device type 0).
bool IsCameraDevice(const discovery::BasicDevice& device);
// The device reported itself as a DVR/NVR (device type 1).
bool IsDvrDevice(const discovery::BasicDevice& device);

}  // namespace trovix

Q_DECLARE_METATYPE(discovery::BasicDevice)
