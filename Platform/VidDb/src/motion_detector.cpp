/*
 * Converts exclusion zones between relative units and picture points, and reads and writes zone
 * lists as JSON. The two geometry functions mirror each other in how they treat the inclusive
 * right and bottom edges. JSON text is parsed and passed to the overload for values, which reads
 * element by element into a separate list and hands it over only when all of them were good. The
 * readers check types; range, emptiness and duplicates are checked in AddRectangleToList.
 */
#include "platform/viddb/motion_detector.h"

#include <json/reader.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

namespace vid_db {
namespace motion_detector {

namespace {

// A missing key reads as null through the const operator[] and is refused like a negative number
// or a fraction; out is then not written.
bool ReadCoordinate(const Json::Value& object, const char* key, std::uint32_t& out) {
  const Json::Value& v = object[key];
  if (!v.isIntegral() || !v.isUInt()) return false;
  out = v.asUInt();
  return true;
}

// A point offset along a picture side of `span` points, in relative units.
std::uint32_t ToRelative(long long offset, long long span) {
  // Offset 960 in a span of 1920 gives 5000.
  const double units = std::round(static_cast<double>(offset) * kRelativeSpan / static_cast<double>(span));
  // The clamp has to come before the cast: a rectangle may start left of the picture, and
  // converting a negative double to an unsigned type is undefined.
  return static_cast<std::uint32_t>(std::clamp(units, 0.0, static_cast<double>(kRelativeSpan)));
}

int ToAbsolute(std::uint32_t units, long long span) {
  return static_cast<int>(std::lround(static_cast<double>(units) * static_cast<double>(span) / kRelativeSpan));
}

}  // namespace

Rectangle FromAbsoluteToRelative(const AbsoluteRectangle& rect, const AbsoluteRectangle& picture) {
  // long long keeps the difference of two int edges from overflowing. The + 1 counts both
  // inclusive edges: 0 to 1919 is 1920 points.
  const long long width = static_cast<long long>(picture.right) - picture.left + 1;
  const long long height = static_cast<long long>(picture.bottom) - picture.top + 1;
  if (width <= 0 || height <= 0 || rect.right < rect.left || rect.bottom < rect.top) return Rectangle();
  Rectangle relative;
  relative.left = ToRelative(static_cast<long long>(rect.left) - picture.left, width);
  relative.top = ToRelative(static_cast<long long>(rect.top) - picture.top, height);
  // The + 1 turns the inclusive edge into an exclusive one: in a picture of 0 to 1919, the points
  // 960 to 1919 give 5000 to 10000. Without it the right edge would be 9995.
  relative.right = ToRelative(static_cast<long long>(rect.right) + 1 - picture.left, width);
  relative.bottom = ToRelative(static_cast<long long>(rect.bottom) + 1 - picture.top, height);
  return relative;
}

AbsoluteRectangle FromRelativeToAbsolute(const Rectangle& rect, const AbsoluteRectangle& picture) {
  const long long width = static_cast<long long>(picture.right) - picture.left + 1;
  const long long height = static_cast<long long>(picture.bottom) - picture.top + 1;
  if (width <= 0 || height <= 0 || rect.left >= rect.right || rect.top >= rect.bottom) {
    return AbsoluteRectangle();
  }
  AbsoluteRectangle absolute;
  absolute.left = picture.left + ToAbsolute(rect.left, width);
  absolute.top = picture.top + ToAbsolute(rect.top, height);
  // The - 1 makes the edge inclusive again: 10000 units of 1920 points give 1920, so the last
  // point is 1919. A zone narrower than a point may round to right = left - 1, an empty rectangle.
  absolute.right = picture.left + ToAbsolute(rect.right, width) - 1;
  absolute.bottom = picture.top + ToAbsolute(rect.bottom, height) - 1;
  return absolute;
}

bool AddRectangleToList(const Rectangle& zone, std::vector<Rectangle>& zones) {
  if (zone.left >= zone.right || zone.top >= zone.bottom || zone.right > kRelativeSpan || zone.bottom > kRelativeSpan) {
    return false;
  }
  // Only an exact duplicate is refused; overlapping zones are kept side by side.
  if (std::find(zones.begin(), zones.end(), zone) != zones.end()) return false;
  zones.push_back(zone);
  return true;
}

void RectangleToJson(const Rectangle& zone, Json::Value& object) {
  // Json::Value equality compares the type too. JsonCpp's reader gives small positive numbers as
  // signed integers, so a written zone equals the same zone read back.
  object["left"] = Json::Int64(zone.left);
  object["top"] = Json::Int64(zone.top);
  object["right"] = Json::Int64(zone.right);
  object["bottom"] = Json::Int64(zone.bottom);
}

bool RectangleFromJson(const Json::Value& item, Rectangle& zone) {
  if (!item.isObject()) return false;
  Rectangle read;
  if (!ReadCoordinate(item, "left", read.left) || !ReadCoordinate(item, "top", read.top) ||
      !ReadCoordinate(item, "right", read.right) || !ReadCoordinate(item, "bottom", read.bottom)) {
    return false;
  }
  zone = read;
  return true;
}

Json::Value RectangleListToJson(const std::vector<Rectangle>& zones) {
  Json::Value list(Json::arrayValue);
  for (const auto& zone : zones) {
    Json::Value object(Json::objectValue);
    RectangleToJson(zone, object);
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
    Rectangle zone;
    if (!RectangleFromJson(item, zone)) return false;
    read.push_back(zone);
  }
  zones = std::move(read);
  return true;
}

bool RectangleListFromJson(const std::string& text, std::vector<Rectangle>& zones) {
  Json::CharReaderBuilder builder;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value value;
  // The text null does parse, and the overload for values then empties the list.
  if (!reader->parse(text.data(), text.data() + text.size(), &value, nullptr)) return false;
  return RectangleListFromJson(value, zones);
}

}  // namespace motion_detector
}  // namespace vid_db
