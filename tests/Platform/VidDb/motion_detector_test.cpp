// Exclusion zones in relative units and the picture points they cover.
#include "platform/viddb/motion_detector.h"

#include <gtest/gtest.h>

namespace {

using vid_db::motion_detector::AbsoluteRectangle;
using vid_db::motion_detector::Rectangle;

TEST(MotionDetectorUnits, ConversionsBetweenPicturePointsAndRelativeUnits) {
  struct Case {
    const char* name;
    AbsoluteRectangle picture;
    Rectangle relative;
    AbsoluteRectangle points;
  };
  const Case cases[] = {
      // Cell (3, 2) of a 4 x 3 grid over a 400 x 300 picture.
      {"grid cell", {0, 0, 399, 299}, {7500, 6666, 10000, 10000}, {300, 200, 399, 299}},
      {"whole picture, offset", {0, 87, 399, 311}, {0, 0, 10000, 10000}, {0, 87, 399, 311}},
      {"left half of a centred picture", {300, 0, 699, 299}, {0, 0, 5000, 10000}, {300, 0, 499, 299}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(vid_db::motion_detector::FromRelativeToAbsolute(c.relative, c.picture), c.points);
  }
  // Points back to units: the grid cell's top edge lies on a point, so it
  // rounds to that point's unit.
  EXPECT_EQ(vid_db::motion_detector::FromAbsoluteToRelative({300, 200, 399, 299}, {0, 0, 399, 299}),
            (Rectangle{7500, 6667, 10000, 10000}));
  EXPECT_EQ(vid_db::motion_detector::FromAbsoluteToRelative({300, 0, 499, 299}, {300, 0, 699, 299}),
            (Rectangle{0, 0, 5000, 10000}));
  // Points outside the picture are clipped to its edges.
  EXPECT_EQ(vid_db::motion_detector::FromAbsoluteToRelative({-50, -50, 1000, 1000}, {0, 0, 99, 99}),
            (Rectangle{0, 0, 10000, 10000}));
}

TEST(MotionDetectorUnits, EmptyRectanglesAndPicturesGiveEmptyResults) {
  const Rectangle none = vid_db::motion_detector::FromAbsoluteToRelative({10, 10, 5, 20}, {0, 0, 99, 99});
  EXPECT_FALSE(none.left < none.right && none.top < none.bottom);
  const Rectangle noPicture = vid_db::motion_detector::FromAbsoluteToRelative({0, 0, 9, 9}, AbsoluteRectangle());
  EXPECT_FALSE(noPicture.left < noPicture.right && noPicture.top < noPicture.bottom);
  const AbsoluteRectangle points = vid_db::motion_detector::FromRelativeToAbsolute({500, 0, 500, 100}, {0, 0, 99, 99});
  EXPECT_LT(points.right, points.left);
}

TEST(MotionDetectorUnits, TheZoneListRefusesEmptyOversizedAndRepeatedZones) {
  std::vector<Rectangle> zones;
  EXPECT_TRUE(vid_db::motion_detector::AddRectangleToList({0, 0, 5000, 10000}, zones));
  EXPECT_FALSE(vid_db::motion_detector::AddRectangleToList({0, 0, 5000, 10000}, zones));
  EXPECT_FALSE(vid_db::motion_detector::AddRectangleToList({100, 100, 100, 200}, zones));
  EXPECT_FALSE(vid_db::motion_detector::AddRectangleToList({100, 300, 200, 200}, zones));
  EXPECT_FALSE(vid_db::motion_detector::AddRectangleToList({0, 0, 10001, 100}, zones));
  EXPECT_TRUE(vid_db::motion_detector::AddRectangleToList({0, 0, 5000, 9999}, zones));
  EXPECT_EQ(zones, (std::vector<Rectangle>{{0, 0, 5000, 10000}, {0, 0, 5000, 9999}}));
}

}  // namespace
