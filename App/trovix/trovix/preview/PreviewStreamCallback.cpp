#include "preview/PreviewStreamCallback.h"

#include <cstring>

namespace trovix {

using Lock = utils::ScopedLock<utils::ThreadMutex>;

PreviewStreamCallback::PreviewStreamCallback(QObject* parent) : QObject(parent) {}

PreviewStreamCallback::~PreviewStreamCallback() = default;

void PreviewStreamCallback::OnPreviewStreamInfo(const vs_stream::VideoParams& output,
                                                const vs_stream::VideoParams& video,
                                                const vs_stream::AudioParams& audio) {
  {
    Lock lock(data_.mutex);
    if (output.width > 0 && output.height > 0) {
      data_.frame.resize(static_cast<std::size_t>(output.width) * output.height * 3);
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
    if (data_.frame.empty()) return;
    const std::size_t row = static_cast<std::size_t>(data_.frameWidth) * 3;
    const std::size_t height = static_cast<std::size_t>(data_.frameHeight);
    const std::size_t stride = frame.bytesPerLine > 0 ? static_cast<std::size_t>(frame.bytesPerLine) : 0;
    if (frame.data == nullptr || frame.width != data_.frameWidth || frame.height != data_.frameHeight ||
        stride < row || frame.size < stride * (height - 1) + row) {
      return;
    }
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
    if (stride == row) {
      std::memcpy(data_.frame.data(), frame.data, data_.frame.size());
    } else {
      for (std::size_t y = 0; y < height; ++y) std::memcpy(&data_.frame[y * row], frame.data + y * stride, row);
    }
  }
  emit NewVideoFrame();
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
