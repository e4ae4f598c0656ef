// The sound output module: Qt Multimedia's QAudioOutput on the default
// device behind the preview's AudioOutputPort. PcmOutput loads it the first
// time a preview plays sound.
#include <QAudio>
#include <QAudioDeviceInfo>
#include <QAudioOutput>
#include <QIODevice>

#include <atomic>
#include <exception>

#include "preview/widgets/AudioOutputPort.h"
#include "preview/widgets/soundoutput/QtSoundFormat.h"

namespace trovix {
namespace {

class QtAudioOutputPort final : public AudioOutputPort {
 public:
  explicit QtAudioOutputPort(const PcmFormat& format)
      : device_(QAudioDeviceInfo::defaultOutputDevice()), output_(device_, ToQAudioFormat(format)) {}

  QIODevice* Start(int bufferSize) override {
    // Without a sound device Qt starts a null output, which warns on every
    // start: the first start of the process says it, the others stay silent.
    static std::atomic<bool> toldNoDevice{false};
    if (device_.isNull() && toldNoDevice.exchange(true)) return nullptr;
    output_.setBufferSize(bufferSize);
    return output_.start();
  }
  int PeriodSize() const override { return output_.periodSize(); }
  bool IsStopped() const override { return output_.state() == QAudio::StoppedState; }
  void Stop() override { output_.stop(); }

 private:
  const QAudioDeviceInfo device_;  // null: the machine has no sound output
  QAudioOutput output_;
};

}  // namespace
}  // namespace trovix

// Named as kMakeSoundOutputSymbol; the pointer below checks its type against
// the loader's.
extern "C" Q_DECL_EXPORT trovix::AudioOutputPort* trovix_make_sound_output_v1(const trovix::PcmFormat* format) noexcept;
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
