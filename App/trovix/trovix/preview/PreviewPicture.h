// One picture of a running preview: RGB888 rows Stride() bytes apart, each
// row starting on a four-byte boundary as QImage lays them out, so a widget
// can show the pixels without copying them. Copies share the pixels.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace trovix {

class PreviewPicture {
 public:
  // The null picture.
  PreviewPicture() = default;
  // A picture of the size whose pixels are not set yet; both sides positive.
  PreviewPicture(int width, int height);

  bool IsNull() const { return pixels_ == nullptr; }
  int Width() const { return width_; }
  int Height() const { return height_; }
  int Stride() const { return stride_; }
  const std::uint8_t* Bits() const { return pixels_ ? pixels_->data() : nullptr; }

  // True when no other copy shares the pixels, so they may be written.
  bool IsUnshared() const;
  // The pixels to write; only while IsUnshared.
  std::uint8_t* MutableBits() { return pixels_ ? pixels_->data() : nullptr; }
  // Copies packed rows (width x 3 bytes each) into the picture's rows.
  void FillFromPackedRows(const std::uint8_t* rgb);

 private:
  std::shared_ptr<std::vector<std::uint8_t>> pixels_;
  int width_ = 0;
  int height_ = 0;
  int stride_ = 0;
};

}  // namespace trovix
