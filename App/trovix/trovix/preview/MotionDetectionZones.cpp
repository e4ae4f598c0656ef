/*
 * Takes over a motion grid only when its bytes cover the whole picture; a refused grid leaves
 * width and height zero.
 */
#include "preview/MotionDetectionZones.h"

#include <cassert>
#include <cstddef>
#include <utility>

namespace trovix {

MotionDetectionZones::MotionDetectionZones(std::vector<std::uint8_t> cells, unsigned width, unsigned height) {
  if (cells.size() < static_cast<std::size_t>(width) * height || width == 0 || height == 0) return;
  cells_ = std::move(cells);
  width_ = width;
  height_ = height;
}

bool MotionDetectionZones::IsMotion(unsigned col, unsigned row) const {
  assert(col < width_ && "col < width_");
  assert(row < height_ && "row < height_");
  // In a grid 16 wide, column 3 of row 2 is byte 2 * 16 + 3 = 35.
  return cells_[static_cast<std::size_t>(row) * width_ + col] != 0;
}

}  // namespace trovix
