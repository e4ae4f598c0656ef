#include "preview/widgets/PcmOutput.h"

#include <QAudio>
#include <QAudioOutput>
#include <QIODevice>

#include <algorithm>
#include <utility>

namespace trovix {

namespace {

class QtAudioOutputPort : public AudioOutputPort {
 public:
  explicit QtAudioOutputPort(const QAudioFormat& format) : output_(format) {}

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

std::unique_ptr<AudioOutputPort> MakeQtAudioOutputPort(const QAudioFormat& format) {
  return std::make_unique<QtAudioOutputPort>(format);
}

std::mutex& FactoryMutex() {
  static std::mutex mutex;
  return mutex;
}

AudioOutputFactory& Factory() {
  static AudioOutputFactory factory = MakeQtAudioOutputPort;
  return factory;
}

}  // namespace

PcmOutput::~PcmOutput() { Close(); }

std::optional<QAudioFormat> PcmOutput::MakeFormat(int sampleRate, int channels, int sampleFormat) {
  QAudioFormat::SampleType type = QAudioFormat::Unknown;
  int bits = 0;
  switch (sampleFormat) {
    case 1:
    case 32:
      type = QAudioFormat::UnSignedInt;
      bits = 8;
      break;
    case 2:
    case 64:
      type = QAudioFormat::SignedInt;
      bits = 16;
      break;
    case 4:
    case 128:
      type = QAudioFormat::SignedInt;
      bits = 32;
      break;
    case 8:
    case 256:
      type = QAudioFormat::Float;
      bits = 32;
      break;
    case 16:
    case 512:
      type = QAudioFormat::Float;
      bits = 64;
      break;
    default:
      return std::nullopt;
  }
  QAudioFormat format;
  format.setCodec(QStringLiteral("audio/pcm"));
  format.setSampleRate(sampleRate);
  format.setChannelCount(channels);
  format.setByteOrder(QAudioFormat::LittleEndian);
  format.setSampleType(type);
  format.setSampleSize(bits);
  return format;
}

AudioOutputFactory PcmOutput::SetFactory(AudioOutputFactory factory) {
  std::lock_guard<std::mutex> lock(FactoryMutex());
  AudioOutputFactory previous = std::move(Factory());
  Factory() = factory ? std::move(factory) : AudioOutputFactory(MakeQtAudioOutputPort);
  return previous;
}

bool PcmOutput::Open(int sampleRate, int channels, int sampleFormat) {
  std::lock_guard<std::mutex> lock(mutex_);
  CloseLocked();
  const std::optional<QAudioFormat> format = MakeFormat(sampleRate, channels, sampleFormat);
  if (!format || !format->isValid()) return false;
  {
    std::lock_guard<std::mutex> factoryLock(FactoryMutex());
    port_ = Factory()(*format);
  }
  if (!port_) return false;
  device_ = port_->Start(kBufferSize);
  periodSize_ = port_->PeriodSize();
  return true;
}

void PcmOutput::Close() {
  std::lock_guard<std::mutex> lock(mutex_);
  CloseLocked();
}

void PcmOutput::CloseLocked() {
  if (!port_) return;
  device_ = nullptr;
  if (!port_->IsStopped()) port_->Stop();
  port_.reset();
}

bool PcmOutput::IsOpen() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return port_ != nullptr;
}

void PcmOutput::Write(const char* data, std::size_t size) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (device_ == nullptr || size == 0) return;
  // A period of 0 would never advance: write everything at once then.
  const std::size_t chunk = periodSize_ > 0 ? static_cast<std::size_t>(periodSize_) : size;
  std::size_t written = 0;
  while (written < size) {
    const qint64 n = device_->write(data + written, static_cast<qint64>(std::min(chunk, size - written)));
    if (n <= 0) break;
    written += static_cast<std::size_t>(n);
  }
}

}  // namespace trovix
