#include "platform/viddb/motion_detector.h"

#include <json/reader.h>

#include <limits>
#include <memory>

namespace vid_db {
namespace motion_detector {

namespace {

bool ReadCoordinate(const Json::Value& object, const char* key, std::uint32_t& out) {
  const Json::Value& v = object[key];
  if (!v.isIntegral() || !v.isUInt()) return false;
  out = v.asUInt();
  return true;
}

}  // namespace

Json::Value RectangleListToJson(const std::vector<Rectangle>& zones) {
  Json::Value list(Json::arrayValue);
  for (const auto& zone : zones) {
    Json::Value object(Json::objectValue);
    object["left"] = Json::Int64(zone.left);
    object["top"] = Json::Int64(zone.top);
    object["right"] = Json::Int64(zone.right);
    object["bottom"] = Json::Int64(zone.bottom);
    list.append(std::move(object));
  }
  return list;
}

bool RectangleListFromJson(const Json::Value& value, std::vector<Rectangle>& zones) {
  if (value.isNull()) {
    zones.clear();
    return true;
  }
  if (!value.isArray()) return false;
  std::vector<Rectangle> read;
  read.reserve(value.size());
  for (const auto& item : value) {
    if (!item.isObject()) return false;
    Rectangle zone;
    if (!ReadCoordinate(item, "left", zone.left) || !ReadCoordinate(item, "top", zone.top) ||
        !ReadCoordinate(item, "right", zone.right) || !ReadCoordinate(item, "bottom", zone.bottom)) {
      return false;
    }
    read.push_back(zone);
  }
  zones = std::move(read);
  return true;
}

bool RectangleListFromJson(const std::string& text, std::vector<Rectangle>& zones) {
  Json::CharReaderBuilder builder;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value value;
  if (!reader->parse(text.data(), text.data() + text.size(), &value, nullptr)) return false;
  return RectangleListFromJson(value, zones);
}

}  // namespace motion_detector
}  // namespace vid_db
