// The motion grid of one preview picture: one byte per cell, row by row,
// non-zero where the detector saw motion.
#pragma once

#include <cstdint>
#include <vector>

namespace trovix {

class MotionDetectionZones {
 public:
  MotionDetectionZones() = default;
  // A grid whose cells do not fill width x height is empty.
  MotionDetectionZones(std::vector<std::uint8_t> cells, unsigned width, unsigned height);

  unsigned Width() const { return width_; }
  unsigned Height() const { return height_; }
  // col < Width() and row < Height().
  bool IsMotion(unsigned col, unsigned row) const;

 private:
  std::vector<std::uint8_t> cells_;
  unsigned width_ = 0;
  unsigned height_ = 0;
};

}  // namespace trovix
