/*
 * Replaces the factory of PcmOutput for the life of one object, so that sound goes into memory
 * where a test can inspect it. The factory, each port and each port's device share one State,
 * which therefore outlives the FakeAudioOutput while a port still exists. The mutex guards what is
 * recorded; the two settings are fixed before the factory is installed.
 */
#include "fake_audio_output.h"

#include <QIODevice>

#include <algorithm>

namespace test_support {

struct FakeAudioOutput::State {
  int periodSize = 0;
  // -1 takes whatever is offered; another value caps each write.
  qint64 accept = -1;
  mutable std::mutex mutex;
  std::vector<trovix::PcmFormat> opened;
  int closed = 0;
  std::vector<qint64> writes;
  QByteArray played;
};

namespace {

class FakeDevice : public QIODevice {
 public:
  explicit FakeDevice(std::shared_ptr<FakeAudioOutput::State> state) : state_(std::move(state)) {
    // Opened at once, since QIODevice refuses writes while closed.
    open(QIODevice::WriteOnly);
  }

 protected:
  qint64 readData(char* /*data*/, qint64 /*maxSize*/) override { return -1; }
  qint64 writeData(const char* data, qint64 size) override;

 private:
  std::shared_ptr<FakeAudioOutput::State> state_;
};

class FakePort : public trovix::AudioOutputPort {
 public:
  // state_ is declared before device_, so the copy is made before the move; swapping the members
  // would leave state_ null.
  explicit FakePort(std::shared_ptr<FakeAudioOutput::State> state) : state_(state), device_(std::move(state)) {}
  ~FakePort() override {
    std::lock_guard<std::mutex> lock(state_->mutex);
    // Counts destroyed ports; Stop alone does not add to it.
    ++state_->closed;
  }

  QIODevice* Start(int /*bufferSize*/) override {
    stopped_ = false;
    // The device remains the port's own, so the caller must not delete it.
    return &device_;
  }
  int PeriodSize() const override { return state_->periodSize; }
  bool IsStopped() const override { return stopped_; }
  void Stop() override { stopped_ = true; }

 private:
  std::shared_ptr<FakeAudioOutput::State> state_;
  FakeDevice device_;
  bool stopped_ = true;
};

}  // namespace

qint64 FakeDevice::writeData(const char* data, qint64 size) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  // Records the size offered, not the size taken: with accept at 1000, a write of 4096 logs 4096,
  // plays 1000 bytes and returns 1000.
  state_->writes.push_back(size);
  const qint64 taken = state_->accept == -1 ? size : std::min(size, state_->accept);
  if (taken > 0) state_->played.append(data, static_cast<int>(taken));
  return taken;
}

FakeAudioOutput::FakeAudioOutput(int periodSize, qint64 accept) : state_(std::make_shared<State>()) {
  state_->periodSize = periodSize;
  state_->accept = accept;
  std::shared_ptr<State> state = state_;
  previous_ = trovix::PcmOutput::SetFactory([state](const trovix::PcmFormat& format) {
    {
      std::lock_guard<std::mutex> lock(state->mutex);
      state->opened.push_back(format);
    }
    return std::make_unique<FakePort>(state);
  });
}

// Puts back the factory that was in place before, so nested fakes must end in reverse order.
FakeAudioOutput::~FakeAudioOutput() { trovix::PcmOutput::SetFactory(std::move(previous_)); }

std::vector<trovix::PcmFormat> FakeAudioOutput::Opened() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->opened;
}

int FakeAudioOutput::Closed() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->closed;
}

std::vector<qint64> FakeAudioOutput::Writes() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->writes;
}

QByteArray FakeAudioOutput::Played() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->played;
}

}  // namespace test_support
