/*
 * Takes what the media core delivers, stores the latest values under data_.mutex and emits a
 * signal once the lock is gone, so a directly connected slot can lock the data itself. Stream
 * information has to come first: its output size is what PictureBuffer and OnPreviewVideoFrame
 * compare with. A picture written into the memory lent by PictureBuffer is taken over as it is;
 * one from other memory is copied into a picture from FreePicture.
 */
#include "preview/PreviewStreamCallback.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

namespace trovix {

using Lock = utils::ScopedLock<utils::ThreadMutex>;

PreviewStreamCallback::PreviewStreamCallback(QObject* parent, std::size_t keptPictures)
    : QObject(parent), keptPictures_(keptPictures) {}

PreviewStreamCallback::~PreviewStreamCallback() = default;

void PreviewStreamCallback::OnPreviewStreamInfo(const vs_stream::VideoParams& output,
                                                const vs_stream::VideoParams& video,
                                                const vs_stream::AudioParams& audio) {
  {
    Lock lock(data_.mutex);
    if (output.width > 0 && output.height > 0) {
      data_.frameWidth = output.width;
      data_.frameHeight = output.height;
      data_.videoParams = video;
      data_.audioParams = audio;
    }
  }
  emit NewStreamInfo();
}

void PreviewStreamCallback::OnPreviewAudioFormat(const AUDIO_FORMAT& format) {
  {
    Lock lock(data_.mutex);
    data_.pcmSampleRate = format.sampleRate;
    data_.pcmChannels = format.channels;
    data_.pcmSampleFormat = format.sampleFormat;
  }
  emit NewStreamInfo();
}

void PreviewStreamCallback::OnPreviewVideoFrame(const vs_stream::RgbFrame& frame, const std::uint8_t* grid,
                                                unsigned cols, unsigned rows) {
  {
    Lock lock(data_.mutex);
    if (data_.frameWidth <= 0 || data_.frameHeight <= 0) return;
    const std::size_t row = static_cast<std::size_t>(data_.frameWidth) * 3;
    const std::size_t height = static_cast<std::size_t>(data_.frameHeight);
    // A negative or zero line length becomes 0 and then fails the stride check below, instead of
    // wrapping to a huge unsigned value.
    const std::size_t stride = frame.bytesPerLine > 0 ? static_cast<std::size_t>(frame.bytesPerLine) : 0;
    // The last row may come without padding: 2 x 3 pixels with a stride of 8 need 8 * 2 + 6 = 22
    // bytes, not 24.
    if (frame.data == nullptr || frame.width != data_.frameWidth || frame.height != data_.frameHeight || stride < row ||
        frame.size < stride * (height - 1) + row) {
      return;
    }
    PreviewPicture picture;
    if (!lent_.IsNull() && frame.data == lent_.Bits()) {
      // Written in place by the core.
      picture = std::move(lent_);
      // The move empties only the pixel pointer; this also clears the size and stride left behind.
      lent_ = PreviewPicture();
    } else {
      std::uint8_t* bits = nullptr;
      picture = FreePicture(data_.frameWidth, data_.frameHeight, bits);
      if (bits == nullptr) return;
      const auto bytesPerLine = static_cast<std::size_t>(picture.Stride());
      for (std::size_t y = 0; y < height; ++y) std::memcpy(bits + y * bytesPerLine, frame.data + y * stride, row);
    }
    data_.picture = std::move(picture);
    if (grid != nullptr && cols != 0 && rows != 0) {
      if (cols != data_.gridCols || rows != data_.gridRows) {
        data_.gridCols = cols;
        data_.gridRows = rows;
        // Sized to cols * rows here, so the copy below can take its length from the vector.
        data_.motionGrid.resize(static_cast<std::size_t>(cols) * rows);
      }
      std::memcpy(data_.motionGrid.data(), grid, data_.motionGrid.size());
    } else {
      data_.gridCols = data_.gridRows = 0;
      data_.motionGrid.clear();
    }
  }
  emit NewVideoFrame();
}

vs_stream::RgbBuffer PreviewStreamCallback::PictureBuffer(int width, int height) {
  Lock lock(data_.mutex);
  // Ends a loan that never came back as a frame, so that FreePicture can find that picture
  // unshared and lend it again.
  lent_ = PreviewPicture();
  if (width <= 0 || height <= 0 || width != data_.frameWidth || height != data_.frameHeight) return {};
  std::uint8_t* bits = nullptr;
  lent_ = FreePicture(width, height, bits);
  if (bits == nullptr) return {};
  return {bits, lent_.Stride()};
}

PreviewPicture PreviewStreamCallback::FreePicture(int width, int height, std::uint8_t*& bits) {
  // After a change of size the old pictures would never match again; whoever still shows one keeps
  // its pixels alive.
  pool_.erase(std::remove_if(pool_.begin(), pool_.end(),
                             [&](const PreviewPicture& old) { return old.Width() != width || old.Height() != height; }),
              pool_.end());
  // Only the pool holds it: the queue and the output have let it go.
  const auto reusable =
      std::find_if(pool_.begin(), pool_.end(), [](const PreviewPicture& picture) { return picture.IsUnshared(); });
  if (reusable != pool_.end()) {
    bits = reusable->MutableBits();
    // The returned copy raises the use count to two, which keeps later searches off this picture
    // until its holders drop it.
    return *reusable;
  }
  PreviewPicture picture;
  try {
    picture = PreviewPicture(width, height);
  } catch (const std::bad_alloc&) {
    bits = nullptr;
    return picture;
  }
  bits = picture.MutableBits();
  // With the pool full, the picture is still handed out, but its memory is freed with its last
  // holder.
  if (pool_.size() < keptPictures_) pool_.push_back(picture);
  return picture;
}

void PreviewStreamCallback::OnPreviewAudioFrame(const void* data, std::size_t size) {
  if (size == 0 || data == nullptr) return;
  {
    Lock lock(data_.mutex);
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    data_.audio.assign(bytes, bytes + size);
  }
  emit NewAudioFrame();
}

void PreviewStreamCallback::OnPreviewAudioDetection(double level, double threshold) {
  {
    Lock lock(data_.mutex);
    data_.level = level;
    data_.threshold = threshold;
  }
  emit NewAudioDetectionInfo();
}

}  // namespace trovix
