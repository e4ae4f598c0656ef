// Sensors of the device database: named inputs, each with an id, an enabled
// flag and the cameras it belongs to.
#pragma once

#include <json/value.h>

#include <cstdint>
#include <string>
#include <vector>

namespace vid_db {
namespace sensors {

struct Sensor {
  std::string name;
  std::int64_t id = -1;
  bool isEnabled = true;
  std::vector<std::uint32_t> cameraIdList;

  friend bool operator==(const Sensor& a, const Sensor& b) {
    return a.name == b.name && a.id == b.id && a.isEnabled == b.isEnabled && a.cameraIdList == b.cameraIdList;
  }
  friend bool operator!=(const Sensor& a, const Sensor& b) { return !(a == b); }
};

// Reads the configuration's "sensors" array of {"name", "id", "isEnabled",
// "cameraIdList"} objects (elements that are not objects are skipped) into
// the list, which is replaced. Without such an array the list is emptied and
// a debug line says so. The configuration is not changed. A member JsonCpp
// cannot convert raises Json::Exception, the list then unchanged.
void SensorsFromJson(const Json::Value& config, std::vector<Sensor>& sensors);

// Writes the list as the configuration's "sensors" (an empty list removes
// the member); "cameraIdList" is left out for a sensor without cameras. A
// configuration that is not an object is left alone.
void SensorsToJson(const std::vector<Sensor>& sensors, Json::Value& config);

}  // namespace sensors
}  // namespace vid_db
