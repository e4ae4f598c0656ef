/*
 * Turns a rate, a channel count and a sample code into a started output, and feeds it bytes.
 * Open() maps the code with MakeFormat, gets a port from MakePort and keeps the device and period
 * that Write() uses. Two locks are involved: each object's mutex_ guards its port, and the one in
 * Outputs guards the shared source. Open() takes the second while holding the first, so code
 * running under the Outputs lock must not wait for a PcmOutput.
 */
#include "preview/widgets/PcmOutput.h"

#include <QFile>
#include <QFileInfo>
#include <QIODevice>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <utility>

#include "platform/vscore/utils/loaded_library.h"
#include "ulxlog/channels.h"
#include "ulxlog/log.h"

namespace trovix {

namespace {

// The process-wide source of outputs.
struct Outputs {
  std::mutex mutex;
  AudioOutputFactory replacement;  // a test's; empty: the module
  QString modulePath;              // empty: beside the executable
  bool moduleTried = false;
  MakeSoundOutput_f makeOutput = nullptr;  // the loaded module's entry point
};

Outputs& TheOutputs() {
  static Outputs outputs;
  return outputs;
}

QString DefaultModulePath() {
  // On Linux this link names the running executable, so the module is found whatever the working
  // directory is.
  const QString executable = QFile::symLinkTarget(QStringLiteral("/proc/self/exe"));
  return QFileInfo(executable).absolutePath() + QLatin1Char('/') + QLatin1String(kSoundOutputModuleFile);
}

// Loaded for good: the ports it made, and Qt Multimedia's own plugins, may
// live until the process ends.
MakeSoundOutput_f LoadModule(const QString& path) {
  const QByteArray file = QFile::encodeName(path);
  const utils::LoadedLibrary library(file.toStdString(), file.constData());
  MakeSoundOutput_f entry = nullptr;
  library.Bind(entry, kMakeSoundOutputSymbol);
  return entry;
}

std::unique_ptr<AudioOutputPort> MakePort(const PcmFormat& format) {
  Outputs& outputs = TheOutputs();
  std::lock_guard<std::mutex> lock(outputs.mutex);
  // Called with the Outputs lock held: a factory that called SetFactory or SetModulePath would
  // deadlock, as the mutex is not recursive.
  if (outputs.replacement) return outputs.replacement(format);
  if (!outputs.moduleTried) {
    // Set before the load, so after a failure later opens return null at once, without another
    // attempt or warning.
    outputs.moduleTried = true;
    const QString path = outputs.modulePath.isEmpty() ? DefaultModulePath() : outputs.modulePath;
    try {
      outputs.makeOutput = LoadModule(path);
    } catch (const std::runtime_error& e) {
      ULX_WARN(trovix) << "Sound output unavailable: " << e.what();
    }
  }
  if (outputs.makeOutput == nullptr) return nullptr;
  return std::unique_ptr<AudioOutputPort>(outputs.makeOutput(&format));
}

}  // namespace

PcmOutput::~PcmOutput() { Close(); }

std::optional<PcmFormat> PcmOutput::MakeFormat(int sampleRate, int channels, int sampleFormat) {
  PcmFormat format;
  format.sampleRate = sampleRate;
  format.channels = channels;
  // Each pair is a packed code and its planar form, 32 times as large: 2 and 64 both give signed
  // 16-bit samples.
  switch (sampleFormat) {
    case 1:
    case 32:
      format.sampleType = PcmSampleType_t::kUnsignedInt;
      format.sampleSize = 8;
      break;
    case 2:
    case 64:
      format.sampleType = PcmSampleType_t::kSignedInt;
      format.sampleSize = 16;
      break;
    case 4:
    case 128:
      format.sampleType = PcmSampleType_t::kSignedInt;
      format.sampleSize = 32;
      break;
    case 8:
    case 256:
      format.sampleType = PcmSampleType_t::kFloat;
      format.sampleSize = 32;
      break;
    case 16:
    case 512:
      format.sampleType = PcmSampleType_t::kFloat;
      format.sampleSize = 64;
      break;
    default: return std::nullopt;
  }
  return format;
}

AudioOutputFactory PcmOutput::SetFactory(AudioOutputFactory factory) {
  Outputs& outputs = TheOutputs();
  std::lock_guard<std::mutex> lock(outputs.mutex);
  return std::exchange(outputs.replacement, std::move(factory));
}

QString PcmOutput::SetModulePath(const QString& path) {
  Outputs& outputs = TheOutputs();
  std::lock_guard<std::mutex> lock(outputs.mutex);
  // Forgets an earlier failure as well as the loaded entry point, even when the path is the same.
  outputs.moduleTried = false;
  outputs.makeOutput = nullptr;
  return std::exchange(outputs.modulePath, path);
}

bool PcmOutput::Open(int sampleRate, int channels, int sampleFormat) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Closed before the new format is checked, so a rejected format leaves no output open. Close()
  // would deadlock here, since mutex_ is already held.
  CloseLocked();
  const std::optional<PcmFormat> format = MakeFormat(sampleRate, channels, sampleFormat);
  if (!format || !format->IsValid()) return false;
  port_ = MakePort(*format);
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
  // The caller holds mutex_. The device belongs to the port, so the pointer is cleared before the
  // port goes and Write() cannot find a dangling one.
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
