/*
 * Copies sensors between a configuration's "sensors" array and a list of Sensor records. Members
 * absent from an element keep Sensor's defaults. Writing replaces the whole array, so members that
 * Sensor has no field for do not survive a read followed by a write.
 */
#include "platform/viddb/sensors.h"

#include "platform/vscore/utils/utils_log.h"

namespace vid_db {
namespace sensors {

void SensorsFromJson(const Json::Value& config, std::vector<Sensor>& sensors) {
  // JsonCpp's operator[] with a key fails on a value that is neither an object nor null, so the
  // type is tested first.
  const Json::Value& list = config.isObject() ? config["sensors"] : Json::Value::nullSingleton();
  if (!list.isArray()) {
    sensors.clear();
    utils::LogOnUtilsChannel(ulxlog::kDebug, "<vid_db::sensors> Failed to load sensors configuration from JSON file.");
    return;
  }
  // The conversions below may throw, so the caller's list is touched only by the swap at the end.
  std::vector<Sensor> read;
  for (const Json::Value& element : list) {
    if (!element.isObject()) continue;
    Sensor sensor;
    if (element.isMember("name")) sensor.name = element["name"].asString();
    if (element.isMember("id")) sensor.id = element["id"].asInt64();
    if (element.isMember("isEnabled")) sensor.isEnabled = element["isEnabled"].asBool();
    // No isMember test is needed: the element is const, so a missing key yields null, which is not
    // an array.
    const Json::Value& cameras = element["cameraIdList"];
    if (cameras.isArray()) {
      for (const Json::Value& camera : cameras) sensor.cameraIdList.push_back(camera.asUInt());
    }
    read.push_back(std::move(sensor));
  }
  sensors.swap(read);
}

void SensorsToJson(const std::vector<Sensor>& sensors, Json::Value& config) {
  if (!config.isObject()) return;
  Json::Value list(Json::arrayValue);
  for (const Sensor& sensor : sensors) {
    Json::Value object(Json::objectValue);
    object["name"] = sensor.name;
    object["id"] = Json::Int64(sensor.id);
    object["isEnabled"] = sensor.isEnabled;
    if (!sensor.cameraIdList.empty()) {
      Json::Value& cameras = object["cameraIdList"] = Json::Value(Json::arrayValue);
      // Signed JSON integers, as the JSON reader gives them back.
      for (std::uint32_t camera : sensor.cameraIdList) cameras.append(Json::Int64(camera));
    }
    list.append(std::move(object));
  }
  config.removeMember("sensors");
  if (!list.empty()) config["sensors"] = std::move(list);
}

}  // namespace sensors
}  // namespace vid_db
