#include "preview/PreviewStreamCallback.h"

#include <algorithm>
#include <cstring>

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
    const std::size_t stride = frame.bytesPerLine > 0 ? static_cast<std::size_t>(frame.bytesPerLine) : 0;
    if (frame.data == nullptr || frame.width != data_.frameWidth || frame.height != data_.frameHeight ||
        stride < row || frame.size < stride * (height - 1) + row) {
      return;
    }
    QImage picture;
    if (!lent_.isNull() && frame.data == lent_.constBits()) {
      // Written in place by the core.
      picture.swap(lent_);
    } else {
      std::uint8_t* bits = nullptr;
      picture = FreePicture(QSize(data_.frameWidth, data_.frameHeight), bits);
      if (bits == nullptr) return;
      const auto bytesPerLine = static_cast<std::size_t>(picture.bytesPerLine());
      for (std::size_t y = 0; y < height; ++y) std::memcpy(bits + y * bytesPerLine, frame.data + y * stride, row);
    }
    data_.picture.swap(picture);
    if (grid != nullptr && cols != 0 && rows != 0) {
      if (cols != data_.gridCols || rows != data_.gridRows) {
        data_.gridCols = cols;
        data_.gridRows = rows;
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
  lent_ = QImage();
  if (width <= 0 || height <= 0 || width != data_.frameWidth || height != data_.frameHeight) return {};
  std::uint8_t* bits = nullptr;
  lent_ = FreePicture(QSize(width, height), bits);
  if (bits == nullptr) return {};
  return {bits, lent_.bytesPerLine()};
}

QImage PreviewStreamCallback::FreePicture(const QSize& size, std::uint8_t*& bits) {
  pool_.erase(std::remove_if(pool_.begin(), pool_.end(), [&](const QImage& old) { return old.size() != size; }),
              pool_.end());
  const auto reusable =
      std::find_if(pool_.begin(), pool_.end(), [](const QImage& image) { return image.isDetached(); });
  if (reusable != pool_.end()) {
    bits = reusable->bits();
    return *reusable;
  }
  QImage image(size, QImage::Format_RGB888);
  bits = image.isNull() ? nullptr : image.bits();
  if (bits != nullptr && pool_.size() < keptPictures_) pool_.push_back(image);
  return image;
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
