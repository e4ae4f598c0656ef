// What the server says of itself wherever the configuration and the cloud
// name it: its version, its platform and the device information it sends
// when it is linked to an account.
#pragma once

#include <string>

namespace video_server_lite {

// The four parts of the version joined by ".": "3.12.0.8172".
std::string GetVersionString();
// "linux_server"
std::string GetPlatformName();

// One line of compact JSON, members in name order, ending with a newline:
// "device_serial_number" (and its "device_serial_number_format") when given,
// "vendor" (the given one, else KORVANE_VENDOR) when not empty, "build_type"
// and "app_version".
std::string MakeDeviceInfoJson(const std::string& vendor, const std::string& serialNumber,
                               const std::string& serialNumberFormat);

}  // namespace video_server_lite
