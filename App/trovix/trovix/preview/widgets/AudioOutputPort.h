// The seam between the preview's sound output (PcmOutput) and what plays the
// sound. The player lives in a module of its own (soundoutput/), loaded the
// first time a preview plays sound, so that a start that plays nothing never
// maps the sound libraries; tests put a fake in its place. This header is all
// the two sides share: plain data, one abstract port and the module's one
// entry point.
#pragma once

class QIODevice;

namespace trovix {

enum class PcmSampleType_t { kUnsignedInt, kSignedInt, kFloat };

// Little-endian PCM as the media core delivers it.
struct PcmFormat {
  int sampleRate = 0;
  int channels = 0;
  PcmSampleType_t sampleType = PcmSampleType_t::kSignedInt;
  int sampleSize = 0;  // bits

  bool IsValid() const { return sampleRate > 0 && channels > 0 && sampleSize > 0; }
  bool operator==(const PcmFormat& other) const {
    return sampleRate == other.sampleRate && channels == other.channels && sampleType == other.sampleType &&
           sampleSize == other.sampleSize;
  }
  bool operator!=(const PcmFormat& other) const { return !(*this == other); }
};

// One opened output.
class AudioOutputPort {
 public:
  virtual ~AudioOutputPort() = default;
  // Starts playing what is written to the returned device (push mode); null
  // when the output cannot start (no sound device, for one).
  virtual QIODevice* Start(int bufferSize) = 0;
  virtual int PeriodSize() const = 0;
  virtual bool IsStopped() const = 0;
  virtual void Stop() = 0;
};

// The module's entry point: an output for the format on the default device,
// which the caller deletes; null when none can be made. Never throws. The
// name carries the version of this header's shapes: a module built against
// other shapes has no such symbol and is refused.
using MakeSoundOutput_f = AudioOutputPort* (*)(const PcmFormat* format);
inline constexpr char kMakeSoundOutputSymbol[] = "trovix_make_sound_output_v1";

// The module's file, looked for beside the running executable.
inline constexpr char kSoundOutputModuleFile[] = "trovix_sound_output.so";

}  // namespace trovix
