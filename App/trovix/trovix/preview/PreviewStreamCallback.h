// The receiver of a running preview: the media core calls it on its own
// threads with stream information, pictures, sound and sound-detector
// values. It keeps the latest of each in one block under one lock and tells
// the preview manager by signal (emitted after the lock is released).
// Pictures are pictures of a pool that the core writes into directly; one
// that nobody else holds any more (the queue and the widget let it go) is
// used again instead of allocating.
#pragma once

#include <QObject>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/vscore/media/preview_stream.h"
#include "platform/vscore/utils/mutex.h"
#include "preview/PreviewPicture.h"

namespace trovix {

struct PreviewStreamData {
  PreviewPicture picture;                // the latest, frameWidth x frameHeight
  std::vector<std::uint8_t> audio;       // the last chunk of PCM bytes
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
  // keptPictures: how many pictures the pool keeps for reuse.
  explicit PreviewStreamCallback(QObject* parent = nullptr, std::size_t keptPictures = 2);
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
  // A free picture of the pool, of the announced size; none for another.
  vs_stream::RgbBuffer PictureBuffer(int width, int height) override;
  void OnPreviewAudioFrame(const void* data, std::size_t size) override;
  void OnPreviewAudioDetection(double level, double threshold) override;

  PreviewStreamData& GetData() { return data_; }

 signals:
  void NewVideoFrame();
  void NewAudioFrame();
  void NewStreamInfo();
  void NewAudioDetectionInfo();

 private:
  // Under data_.mutex: a picture of the size that nobody else holds, and
  // its bits (written while only the pool or the result holds it, so no
  // copy is made); null when there is no memory for it.
  PreviewPicture FreePicture(int width, int height, std::uint8_t*& bits);

  PreviewStreamData data_;
  // Under data_.mutex.
  const std::size_t keptPictures_;
  std::vector<PreviewPicture> pool_;
  PreviewPicture lent_;  // the core writes the next picture into it
};

}  // namespace trovix
