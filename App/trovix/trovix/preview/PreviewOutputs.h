// Where the preview manager shows a running preview: a picture output and a
// sound meter. The preview widgets (widgets/) are the real ones; a test can
// put recorders in their place and run a preview without a screen.
#pragma once

#include <QString>

#include <cstddef>

#include "platform/vscore/media/preview_stream.h"
#include "preview/MotionDetectionZones.h"
#include "preview/PreviewPicture.h"

namespace trovix {

class PreviewVideoOutput {
 public:
  virtual ~PreviewVideoOutput() = default;

  // Any thread: the preview's frame worker and the media core's threads call
  // these.
  // The picture to show; a null one clears it.
  virtual void SetPicture(const PreviewPicture& picture) = 0;
  // The motion grid of the current picture.
  virtual void SetMotionGrid(const MotionDetectionZones& grid) = 0;
  virtual void StopProgress() = 0;
  // Repaints soon.
  virtual void RequestRepaint() = 0;
  // Plays PCM bytes of the format OpenAudio opened.
  virtual void WriteAudio(const char* data, std::size_t size) = 0;

  // GUI thread only.
  // No picture, no stream description.
  virtual void ClearImage() = 0;
  virtual void SetText(const QString& text) = 0;
  virtual void StartProgress() = 0;
  virtual void Repaint() = 0;
  // The description of the stream being shown.
  virtual void SetStreamInfo(const vs_stream::VideoParams& video, const vs_stream::AudioParams& audio) = 0;
  // Sound output for the PCM format of the preview.
  virtual void OpenAudio(int sampleRate, int channels, int sampleFormat) = 0;
};

class PreviewSoundOutput {
 public:
  virtual ~PreviewSoundOutput() = default;

  // Any thread.
  virtual void WriteAudio(const char* data, std::size_t size) = 0;

  // GUI thread only.
  virtual void OpenAudio(int sampleRate, int channels, int sampleFormat) = 0;
  // The newest sound-detector level (0..100) with the threshold it was
  // measured against.
  virtual void AddLevel(int threshold, int level) = 0;
  virtual void Repaint() = 0;
};

}  // namespace trovix
