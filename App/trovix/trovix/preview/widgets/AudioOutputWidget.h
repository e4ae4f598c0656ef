// The sound level meter: vertical bars of the recent sound-detector levels
// (0..100, oldest on the left) with a line at the detector threshold; bars at
// or above the threshold are red. While a preview manager feeds it, it also
// plays the preview's sound.
#pragma once

#include <QWidget>

#include <cstddef>
#include <vector>

#include "preview/PreviewOutputs.h"
#include "preview/widgets/PcmOutput.h"

namespace trovix {

class AudioOutputWidget final : public QWidget, public PreviewSoundOutput {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(AudioOutputWidget)

 public:
  // barCount must be positive.
  AudioOutputWidget(QWidget* parent, unsigned barCount);
  ~AudioOutputWidget() override;

  // The threshold drawn until live levels arrive; no repaint.
  void SetThreshold(int threshold);
  // Back to no live data: every bar 0.
  void Reset();
  // The newest level with the threshold it was measured against; the oldest
  // bar goes. No repaint: the caller repaints.
  void AddLevel(int threshold, int level) override;
  void Repaint() override { update(); }

  // Sound output for the PCM format of the preview (see PcmOutput). Open and
  // close on the GUI thread; WriteAudio from any thread.
  void OpenAudio(int sampleRate, int channels, int sampleFormat) override;
  void CloseAudio();
  void WriteAudio(const char* data, std::size_t size) override;

  const std::vector<unsigned>& Levels() const { return levels_; }
  // The threshold the line is drawn at: the live one once levels arrived.
  int Threshold() const { return liveData_ ? liveThreshold_ : configuredThreshold_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::vector<unsigned> levels_;
  int liveThreshold_ = 0;
  int configuredThreshold_ = 0;
  bool liveData_ = false;
  PcmOutput audio_;
};

}  // namespace trovix
