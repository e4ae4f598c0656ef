/*
 * Tells a DVR by its device type and a channel camera by its valid DVR id.
 */
#include "camerasettings/DeviceKind.h"

namespace trovix {

bool IsDvr(const Settings& settings) { return settings.common.deviceType == Settings::kDeviceDvr; }

bool IsDvrChannel(const Settings& settings) {
  return settings.common.deviceType == Settings::kDeviceIpCamera && settings.common.dvrId.IsValid();
}

}  // namespace trovix
