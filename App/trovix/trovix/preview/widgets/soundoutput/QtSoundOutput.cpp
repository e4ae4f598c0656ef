// The sound output module: Qt Multimedia's QAudioOutput on the default
// device behind the preview's AudioOutputPort. PcmOutput loads it the first
// time a preview plays sound.
#include <QAudio>
#include <QAudioOutput>
#include <QIODevice>

#include <exception>

#include "preview/widgets/AudioOutputPort.h"
#include "preview/widgets/soundoutput/QtSoundFormat.h"

namespace trovix {
namespace {

class QtAudioOutputPort final : public AudioOutputPort {
 public:
  explicit QtAudioOutputPort(const PcmFormat& format) : output_(ToQAudioFormat(format)) {}

  QIODevice* Start(int bufferSize) override {
    output_.setBufferSize(bufferSize);
    return output_.start();
  }
  int PeriodSize() const override { return output_.periodSize(); }
  bool IsStopped() const override { return output_.state() == QAudio::StoppedState; }
  void Stop() override { output_.stop(); }

 private:
  QAudioOutput output_;
};

}  // namespace
}  // namespace trovix

// Named as kMakeSoundOutputSymbol; the pointer below checks its type against
// the loader's.
extern "C" Q_DECL_EXPORT trovix::AudioOutputPort* trovix_make_sound_output_v1(
    const trovix::PcmFormat* format) noexcept;
[[maybe_unused]] static constexpr trovix::MakeSoundOutput_f kEntryPoint = &trovix_make_sound_output_v1;

extern "C" Q_DECL_EXPORT trovix::AudioOutputPort* trovix_make_sound_output_v1(
    const trovix::PcmFormat* format) noexcept {
  if (format == nullptr) return nullptr;
  try {
    return new trovix::QtAudioOutputPort(*format);
  } catch (const std::exception&) {
    return nullptr;
  }
}
