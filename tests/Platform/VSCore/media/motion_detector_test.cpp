// The motion detector on made pictures, with made times: what it sees of a
// moving box, a box that stops, sensor noise and a change of light; its
// sensitivity, zones and cells.
#include "motion_detector.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

using vid_db::motion_detector::Rectangle;
using vs_core::BrightnessPlane;
using vs_core::MotionDetector;

constexpr std::int64_t kFrameUs = 40'000;  // 25 pictures a second

// A grey scene (full-range luma), optionally with sensor noise and a bright
// box.
class Scene {
 public:
  Scene(int width, int height) : width_(width), height_(height), plane_(static_cast<std::size_t>(width * height)) {}

  // Gaussian-like noise of about this deviation (in brightness levels).
  void SetNoise(double deviation) {
    noise_.resize(plane_.size() * 2);
    std::mt19937 random(7);
    // The sum of 12 uniform values less 6 has a deviation of 1.
    for (auto& value : noise_) {
      int sum = 0;
      for (int i = 0; i < 12; ++i) sum += static_cast<int>(random() % 1000);
      value = static_cast<std::int8_t>(std::clamp((sum - 6000) * deviation / 1000.0, -127.0, 127.0));
    }
  }

  // The next picture: the background at `level`, the box (when its size is
  // not 0) at its place.
  BrightnessPlane Draw(int level, int boxLeft = 0, int boxTop = 0, int boxWidth = 0, int boxHeight = 0) {
    std::fill(plane_.begin(), plane_.end(), static_cast<std::uint8_t>(level));
    for (int y = std::max(0, boxTop); y < std::min(height_, boxTop + boxHeight); ++y) {
      for (int x = std::max(0, boxLeft); x < std::min(width_, boxLeft + boxWidth); ++x) {
        plane_[static_cast<std::size_t>(y * width_ + x)] = 230;
      }
    }
    if (!noise_.empty()) {
      // A different stretch of the noise for every picture.
      const std::size_t offset = (++pictures_ * 104729u) % plane_.size();
      for (std::size_t i = 0; i < plane_.size(); ++i) {
        plane_[i] = static_cast<std::uint8_t>(std::clamp(plane_[i] + noise_[offset + i], 0, 255));
      }
    }
    return {plane_.data(), width_, height_, width_, BrightnessPlane::kFullLuma};
  }

 private:
  const int width_;
  const int height_;
  std::vector<std::uint8_t> plane_;
  std::vector<std::int8_t> noise_;
  std::size_t pictures_ = 0;
};

// The pictures (by number) in which the detector saw motion.
std::string MovedPictures(const std::vector<bool>& moved) {
  std::string text;
  for (std::size_t i = 0; i < moved.size(); ++i) {
    if (moved[i]) text += std::to_string(i) + " ";
  }
  return text;
}

// A box crossing a 720p picture back and forth at 4 to 12 points a picture
// for 20 s is seen in every picture that shows it, from its first to its
// last, and in none before or after (the scene settles at once).
TEST(MotionDetector, SeesAMovingBoxInEveryPictureWhileItMoves) {
  constexpr int kWidth = 1280;
  constexpr int kHeight = 720;
  constexpr int kBox = 120;
  constexpr int kFirst = 50;  // the first picture with the box
  constexpr int kLast = 549;  // the last one
  constexpr int kEnd = 650;
  Scene scene(kWidth, kHeight);
  MotionDetector detector;
  std::vector<bool> moved;
  int position = 0;
  for (int n = 0; n < kEnd; ++n) {
    const bool shown = n >= kFirst && n <= kLast;
    if (shown) position += 4 + (n * 7) % 9;
    const int travel = kWidth - kBox;
    const int phase = position % (2 * travel);
    const int left = phase < travel ? phase : 2 * travel - phase;
    const BrightnessPlane picture = shown ? scene.Draw(64, left, 300, kBox, kBox) : scene.Draw(64);
    const bool compared = detector.Take(picture, n * kFrameUs);
    EXPECT_EQ(compared, n > 0);
    moved.push_back(detector.Moved());
  }
  std::vector<bool> expected(kEnd, false);
  std::fill(expected.begin() + kFirst, expected.begin() + kLast + 1, true);
  EXPECT_EQ(MovedPictures(moved), MovedPictures(expected));
}

// A box that comes in and stops is seen until it has stood for the absorb
// time, then taken for part of the scene; one that goes on moving is seen
// all along.
TEST(MotionDetector, AStoppedBoxIsSeenUntilItBecomesPartOfTheScene) {
  Scene scene(320, 240);
  MotionDetector detector;
  constexpr int kFirst = 50;  // the first picture with the box
  constexpr int kStop = 100;  // the box stands still from this picture on
  const int absorbed = kStop + static_cast<int>(MotionDetector::kAbsorbUs / kFrameUs);
  std::vector<int> moved;
  for (int n = 0; n < absorbed + 100; ++n) {
    const int left = n < kFirst ? -100 : std::min(n, kStop) * 2 - 100;
    detector.Take(scene.Draw(64, left, 100, 40, 40), n * kFrameUs);
    if (detector.Moved()) moved.push_back(n);
  }
  ASSERT_FALSE(moved.empty());
  EXPECT_EQ(moved.front(), kFirst);
  EXPECT_EQ(moved.back() - moved.front() + 1, static_cast<int>(moved.size())) << "a gap";
  // The box's points started to differ during its last moves.
  EXPECT_GE(moved.back(), absorbed - 25);
  EXPECT_LE(moved.back(), absorbed);
}

// Sensor noise and light that changes slowly (dusk, a cloud, the camera's
// exposure) are no motion at the default sensitivity; the same light
// switched on at once is.
TEST(MotionDetector, NoiseAndSlowLightChangesAreNoMotion) {
  struct Case {
    const char* name;
    double noise;
    int from;  // the background's level at the start and after 20 s
    int to;
    bool moved;
  } const cases[] = {
      {"noise", 6, 64, 64, false}, {"strong noise", 9, 128, 128, false},    {"dusk", 3, 200, 30, false},
      {"dawn", 3, 30, 200, false}, {"light switched on", 3, 30, 200, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scene scene(160, 120);
    scene.SetNoise(c.noise);
    MotionDetector detector;
    constexpr int kPictures = 500;
    const bool step = std::string(c.name) == "light switched on";
    bool moved = false;
    for (int n = 0; n < kPictures; ++n) {
      const int level = step ? (n < kPictures / 2 ? c.from : c.to) : c.from + (c.to - c.from) * n / kPictures;
      detector.Take(scene.Draw(level), n * kFrameUs);
      moved = moved || detector.Moved();
    }
    EXPECT_EQ(moved, c.moved);
  }
}

// A still box in one cell of the 16 x 9 grid of a 720p picture covers 40 %
// or 11 % of its points: the sensitivity says which share is enough (any
// change at 100, half of the points at 0), and the cells report that cell
// alone; inside a zone nothing counts.
TEST(MotionDetector, SensitivityZonesAndCellsKeepTheirMeaning) {
  struct Case {
    int boxWidth;  // of the cell's 80 points
    int sensitivity;
    std::vector<Rectangle> zones;
    bool moved;
  } const cases[] = {
      {32, 10, {}, false},
      {32, 30, {}, true},
      {32, 50, {}, true},
      {8, 50, {}, false},
      {8, 80, {}, true},
      {8, 100, {}, true},
      {32, 100, {{0, 0, 5000, 10000}}, false},
      {32, 100, {{5000, 0, 10000, 10000}}, true},
  };
  constexpr int kCellLeft = 320;  // the fifth cell of the fourth row
  constexpr int kCellTop = 240;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.boxWidth) + " points at " + std::to_string(c.sensitivity) + ", " +
                 std::to_string(c.zones.size()) + " zones");
    Scene scene(1280, 720);
    MotionDetector detector;
    detector.SetSensitivity(c.sensitivity);
    detector.SetZones(c.zones);
    detector.Take(scene.Draw(64), 0);
    ASSERT_TRUE(detector.Take(scene.Draw(64, kCellLeft, kCellTop, c.boxWidth, 80), kFrameUs));
    EXPECT_EQ(detector.Moved(), c.moved);
    std::vector<std::uint8_t> cells;
    detector.MovedCells(16, 9, cells);
    ASSERT_EQ(cells.size(), 16u * 9u);
    std::vector<std::uint8_t> expected(cells.size(), 0);
    expected[3 * 16 + 4] = c.moved ? 1 : 0;
    EXPECT_EQ(cells, expected);
  }
}

}  // namespace
