// The sound output of the preview widgets: a push-mode output opened for the
// PCM format the media core delivers and written in period-sized chunks.
// Open and Close run on the GUI thread while Write runs on the core's thread;
// one lock keeps them apart, so a write never reaches an output being
// replaced.
//
// The output itself comes from a process-wide factory: the sound output
// module (AudioOutputPort.h) found beside the running executable and loaded
// the first time an output opens, or what a test put in its place. Where the
// module cannot be loaded, sound is unavailable: one log line says why, no
// output opens, and the preview goes on silent.
#pragma once

#include <QString>

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "preview/widgets/AudioOutputPort.h"

namespace trovix {

using AudioOutputFactory = std::function<std::unique_ptr<AudioOutputPort>(const PcmFormat&)>;

class PcmOutput {
 public:
  // The buffer the outputs are opened with, in bytes.
  static constexpr int kBufferSize = 10240;

  PcmOutput() = default;
  ~PcmOutput();
  PcmOutput(const PcmOutput&) = delete;
  PcmOutput& operator=(const PcmOutput&) = delete;

  // The format of a media-core sample-format code (1, 2, 4, 8, 16 and their
  // planar forms 32..512, played as they come); none for any other code.
  static std::optional<PcmFormat> MakeFormat(int sampleRate, int channels, int sampleFormat);
  // Replaces the factory of every output opened later; an empty one restores
  // the module's. Returns the previous factory.
  static AudioOutputFactory SetFactory(AudioOutputFactory factory);
  // The module file the outputs come from when no factory replaces it; empty
  // is kSoundOutputModuleFile beside the running executable. A new path is
  // loaded (and a failure logged) again at the next open. Returns the
  // previous path.
  static QString SetModulePath(const QString& path);

  // Closes the output, then opens one for the format when the code is known
  // and the format valid. True when an output is open afterwards.
  bool Open(int sampleRate, int channels, int sampleFormat);
  void Close();
  bool IsOpen() const;
  // Writes the bytes in chunks of at most one period; a write that takes
  // nothing drops the rest, so the caller's thread never waits for the
  // output. Nothing while closed.
  void Write(const char* data, std::size_t size);

 private:
  void CloseLocked();

  mutable std::mutex mutex_;
  std::unique_ptr<AudioOutputPort> port_;
  QIODevice* device_ = nullptr;  // owned by port_
  int periodSize_ = 0;
};

}  // namespace trovix
