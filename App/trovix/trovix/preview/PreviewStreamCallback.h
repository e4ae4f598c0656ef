// The receiver of a running preview: the media core calls it on its own
// threads with stream information, pictures, sound and sound-detector
// values. It keeps the latest of each in one block under one lock and tells
// the preview manager by signal (emitted after the lock is released).
#pragma once

#include <QObject>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/vscore/mutex.h"
#include "platform/vscore/preview_stream.h"

namespace trovix {

struct PreviewStreamData {
  std::vector<std::uint8_t> frame;  // RGB888, frameWidth x frameHeight x 3, rows packed
  std::vector<std::uint8_t> audio;  // the last chunk of PCM bytes
  std::vector<std::uint8_t> motionGrid;  // gridCols x gridRows, row by row; non-zero: motion
  unsigned gridCols = 0;
  unsigned gridRows = 0;
  int frameWidth = 0;
  int frameHeight = 0;
  int pcmSampleFormat = 0;
  int pcmSampleRate = -1;
  int pcmChannels = -1;
  double level = 0;  // sound detector, 0..1
  double threshold = 0;
  vs_stream::VideoParams videoParams;
  vs_stream::AudioParams audioParams;
  utils::ThreadMutex mutex;
};

class PreviewStreamCallback final : public QObject, public CPreviewStreamCallback {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(PreviewStreamCallback)

 public:
  explicit PreviewStreamCallback(QObject* parent = nullptr);
  ~PreviewStreamCallback() override;

  // A zero output size stores nothing but is still announced.
  void OnPreviewStreamInfo(const vs_stream::VideoParams& output, const vs_stream::VideoParams& video,
                           const vs_stream::AudioParams& audio) override;
  void OnPreviewAudioFormat(const AUDIO_FORMAT& format) override;
  // Ignored before stream information with a picture size has come, and for
  // a picture that does not have that size: nothing is read past the bytes
  // the core passed.
  void OnPreviewVideoFrame(const vs_stream::RgbFrame& frame, const std::uint8_t* grid, unsigned cols,
                           unsigned rows) override;
  void OnPreviewAudioFrame(const void* data, std::size_t size) override;
  void OnPreviewAudioDetection(double level, double threshold) override;

  PreviewStreamData& GetData() { return data_; }

 signals:
  void NewVideoFrame();
  void NewAudioFrame();
  void NewStreamInfo();
  void NewAudioDetectionInfo();

 private:
  PreviewStreamData data_;
};

}  // namespace trovix
