// Stands in for the sound output module while it lives: every preview sound
// output opened meanwhile is a fake that records the format it was opened with
// and the size of each write, with a chosen period size and acceptance.
//
//   test_support::FakeAudioOutput sound;        // period 2048, takes everything
//   widget.OpenAudio(8000, 1, 2);
//   widget.WriteAudio(data, 5000);
//   EXPECT_EQ(sound.Writes(), (std::vector<qint64>{2048, 2048, 904}));
#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <memory>
#include <mutex>
#include <vector>

#include "preview/widgets/PcmOutput.h"

namespace test_support {

class FakeAudioOutput {
 public:
  // periodSize: what the outputs report; accept: the most bytes a write takes
  // (-1 every byte, 0 nothing, a negative other value fails the write).
  explicit FakeAudioOutput(int periodSize = 2048, qint64 accept = -1);
  // Puts the previous factory back.
  ~FakeAudioOutput();
  FakeAudioOutput(const FakeAudioOutput&) = delete;
  FakeAudioOutput& operator=(const FakeAudioOutput&) = delete;

  // The formats of the outputs opened, in order.
  std::vector<trovix::PcmFormat> Opened() const;
  // The number of outputs stopped and destroyed.
  int Closed() const;
  // The size asked of each write, over every output.
  std::vector<qint64> Writes() const;
  // The bytes the outputs took, in order.
  QByteArray Played() const;

  struct State;  // shared with the outputs, which may outlive a test's checks

 private:
  std::shared_ptr<State> state_;
  trovix::AudioOutputFactory previous_;
};

// Where the sound output module is looked for, for one scope (an empty path:
// beside the program, see trovix_tests_beside_sound_module); the module is
// loaded again at the next open, and when the guard goes.
class ScopedSoundModulePath {
 public:
  explicit ScopedSoundModulePath(const QString& path) : previous_(trovix::PcmOutput::SetModulePath(path)) {}
  ~ScopedSoundModulePath() { trovix::PcmOutput::SetModulePath(previous_); }
  ScopedSoundModulePath(const ScopedSoundModulePath&) = delete;
  ScopedSoundModulePath& operator=(const ScopedSoundModulePath&) = delete;

 private:
  QString previous_;
};

}  // namespace test_support
