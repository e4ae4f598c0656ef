// Motion-detector records of the device database: exclusion zones, and the
// conversions between them and the picture points of a shown picture.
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

// The relative units span a picture: 0 is its left (top) edge, 10000 its
// right (bottom) edge.
inline constexpr std::uint32_t kRelativeSpan = 10000;

// A rectangle of picture points, both corners inside it (as a QRect holds
// them): it spans right - left + 1 points across. Empty when right < left or
// bottom < top.
struct AbsoluteRectangle {
  int left = 0;
  int top = 0;
  int right = -1;
  int bottom = -1;

  friend bool operator==(const AbsoluteRectangle& a, const AbsoluteRectangle& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
  }
};

// The points of `rect` in the relative units of `picture`, the rectangle the
// picture is shown in: linear, rounded to the nearest unit, clipped to 0..10000.
// An empty rectangle or picture gives a rectangle with left >= right or
// top >= bottom.
Rectangle FromAbsoluteToRelative(const AbsoluteRectangle& rect, const AbsoluteRectangle& picture);
// The reverse: the points of `picture` that the relative rectangle covers.
// A relative rectangle with left >= right or top >= bottom gives an empty one.
AbsoluteRectangle FromRelativeToAbsolute(const Rectangle& rect, const AbsoluteRectangle& picture);
// Appends the zone to the list. False, the list unchanged, for an empty zone
// (left >= right or top >= bottom), one reaching past 10000, or one the list
// already holds.
bool AddRectangleToList(const Rectangle& zone, std::vector<Rectangle>& zones);

// The JSON form of a zone list: an array of {"left", "top", "right", "bottom"}
// objects of unsigned integers.
Json::Value RectangleListToJson(const std::vector<Rectangle>& zones);
// One element of such a list: the zone's four members set in the object, and
// the zone read from an element (false when the element is not one).
void RectangleToJson(const Rectangle& zone, Json::Value& object);
bool RectangleFromJson(const Json::Value& item, Rectangle& zone);

// Reads a zone list. Null gives the empty list. False, and the list left as it
// was, when the value is not a zone list.
bool RectangleListFromJson(const Json::Value& value, std::vector<Rectangle>& zones);
// The same from the list's JSON text.
bool RectangleListFromJson(const std::string& text, std::vector<Rectangle>& zones);

}  // namespace motion_detector
}  // namespace vid_db
