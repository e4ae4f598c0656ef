// The core's own motion detector: compares each picture's brightness with a
// model of the still scene, so that an object is seen for as long as it
// moves (or stands where the scene had none), not only where its edges
// moved since the last picture. It knows pictures as planes of bytes only;
// the streams hand it what they decoded.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/viddb/motion_detector.h"

namespace vs_core {

// A picture's brightness as the detector reads it: RGB888 rows, or an 8-bit
// luma plane (full range, or limited to 16..235 as most video is).
struct BrightnessPlane {
  enum Kind_t { kRgb24, kFullLuma, kLimitedLuma };
  const std::uint8_t* data = nullptr;
  int width = 0;
  int height = 0;
  int bytesPerLine = 0;
  Kind_t kind = kRgb24;
};

// Not thread-safe: the stream that owns it calls it under its lock.
class MotionDetector {
 public:
  // Each point of the scene model follows a scene that changes no faster than
  // this margin (of 255) per time constant; a point further from its model
  // than the margin has changed.
  static constexpr int kChangedBrightness = 24;
  // How fast the model of a still point follows the light (a cloud, dusk, the
  // camera's exposure): a change slower than the margin per second is never
  // seen.
  static constexpr std::int64_t kFollowUs = 1'000'000;
  // How long something that came into the scene and stays there (a parked
  // car, a moved chair, a light switched on) is seen before it is taken for
  // part of the scene.
  static constexpr std::int64_t kAbsorbUs = 30'000'000;
  // The grid whose cells decide whether a picture holds motion.
  static constexpr unsigned kGridColumns = 16;

  MotionDetector();
  ~MotionDetector();
  MotionDetector(const MotionDetector&) = delete;
  MotionDetector& operator=(const MotionDetector&) = delete;

  // 0 to 100 (clamped): the more sensitive, the smaller the share of a grid
  // cell's points that has to change: any at 100, half of them at 0.
  void SetSensitivity(int sensitivity);
  // Points inside a zone never count; the model still follows them, so that
  // a zone taken away does not show the light's changes meanwhile as motion.
  void SetZones(const std::vector<vid_db::motion_detector::Rectangle>& zones);

  // Takes the next picture, seen at timeUs (any steady clock). False while
  // there is nothing to compare it with: the first picture after Reset or of
  // a new size starts the model.
  bool Take(const BrightnessPlane& picture, std::int64_t timeUs);
  // The source was lost: the next picture starts the model again.
  void Reset();

  // Whether a cell of the kGridColumns grid saw motion in the last picture
  // taken; false when it was not compared.
  bool Moved() const;
  // For a grid of cols x rows cells over the last picture compared, whether
  // each cell (row by row) saw motion, by the same rule. Cells without points
  // outside the zones never do.
  void MovedCells(unsigned cols, unsigned rows, std::vector<std::uint8_t>& moved) const;

 private:
  class Private;
  std::unique_ptr<Private> d_;
};

}  // namespace vs_core
