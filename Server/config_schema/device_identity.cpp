/*
 * Builds the server's description of itself; the device JSON takes its build type and version from
 * the two getters here, so a change to either also changes what the JSON reports.
 */
#include "config_schema/device_identity.h"

#include <json/value.h>
#include <json/writer.h>

#include "build_info/build_info.h"
#include "platform/vscore/utils/env.h"

namespace video_server_lite {

std::string GetVersionString() {
  return std::to_string(build_info::kVersionMajor) + "." + std::to_string(build_info::kVersionMinor) + "." +
         std::to_string(build_info::kVersionPatch) + "." + std::to_string(build_info::kVersionBuild);
}

std::string GetPlatformName() { return "linux_server"; }

std::string MakeDeviceInfoJson(const std::string& vendor, const std::string& serialNumber,
                               const std::string& serialNumberFormat) {
  Json::Value info(Json::objectValue);
  if (!serialNumber.empty()) {
    info["device_serial_number"] = serialNumber;
    // Nested on purpose: a format passed with an empty serial number is dropped, since it would
    // describe nothing.
    if (!serialNumberFormat.empty()) info["device_serial_number_format"] = serialNumberFormat;
  }
  std::string effectiveVendor = vendor;
  // The result is not checked because the emptiness test below decides whether "vendor" is
  // written.
  if (effectiveVendor.empty()) utils::GetEnv("KORVANE_VENDOR", &effectiveVendor);
  if (!effectiveVendor.empty()) info["vendor"] = effectiveVendor;
  info["build_type"] = GetPlatformName();
  info["app_version"] = GetVersionString();
  Json::FastWriter writer;
  return writer.write(info);
}

}  // namespace video_server_lite
