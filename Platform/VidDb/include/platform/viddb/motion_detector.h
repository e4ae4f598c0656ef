// Motion-detector records of the device database: exclusion zones.
#pragma once

#include <json/value.h>

#include <cstdint>
#include <string>
#include <vector>

namespace vid_db {
namespace motion_detector {

// One exclusion zone in the detector's relative units: a picture spans 0 to
// 10000 on each axis.
struct Rectangle {
  std::uint32_t left = 0;
  std::uint32_t top = 0;
  std::uint32_t right = 0;
  std::uint32_t bottom = 0;

  friend bool operator==(const Rectangle& a, const Rectangle& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
  }
  friend bool operator!=(const Rectangle& a, const Rectangle& b) { return !(a == b); }
};

// The JSON form of a zone list: an array of {"left", "top", "right", "bottom"}
// objects of unsigned integers.
Json::Value RectangleListToJson(const std::vector<Rectangle>& zones);

// Reads a zone list. Null gives the empty list. False, and the list left as it
// was, when the value is not a zone list.
bool RectangleListFromJson(const Json::Value& value, std::vector<Rectangle>& zones);
// The same from the list's JSON text.
bool RectangleListFromJson(const std::string& text, std::vector<Rectangle>& zones);

}  // namespace motion_detector
}  // namespace vid_db
