#include "preview/PreviewPicture.h"

#include <atomic>
#include <cstring>

namespace trovix {

PreviewPicture::PreviewPicture(int width, int height) : width_(width), height_(height), stride_((width * 3 + 3) & ~3) {
  pixels_ = std::make_shared<std::vector<std::uint8_t>>(static_cast<std::size_t>(stride_) *
                                                        static_cast<std::size_t>(height_));
}

bool PreviewPicture::IsUnshared() const {
  if (pixels_.use_count() != 1) return false;
  // The last other holder let go on another thread: its reads of the pixels
  // come before the writes that follow.
  std::atomic_thread_fence(std::memory_order_acquire);
  return true;
}

void PreviewPicture::FillFromPackedRows(const std::uint8_t* rgb) {
  std::uint8_t* bits = MutableBits();
  if (bits == nullptr) return;
  const std::size_t row = static_cast<std::size_t>(width_) * 3;
  const auto stride = static_cast<std::size_t>(stride_);
  if (stride == row) {
    std::memcpy(bits, rgb, row * static_cast<std::size_t>(height_));
    return;
  }
  for (int y = 0; y < height_; ++y) {
    std::memcpy(bits + static_cast<std::size_t>(y) * stride, rgb + static_cast<std::size_t>(y) * row, row);
  }
}

}  // namespace trovix
