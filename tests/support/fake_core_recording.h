// A recording for a core to hand its recording calls to: it notes each call
// as a line ("SetMode 5 1", "Start", ...) and answers what the test set.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/vscore/media/core_recording.h"

namespace test_support {

class FakeCoreRecording : public vs_core::CoreRecording {
 public:
  // What the fake notes and answers, shared with the test: the core owns
  // the fake.
  struct Log {
    std::mutex mutex;
    std::vector<std::string> calls;
    std::shared_ptr<utils::mbus::MsgBus> bus;  // of the last Start
    std::map<utils::EntityId, std::string> states;
    // Called outside the lock each time the states are asked; a test may
    // hold the asker there.
    std::function<void()> statesAsked;

    std::vector<std::string> Calls() {
      std::lock_guard<std::mutex> lock(mutex);
      return calls;
    }
  };

  explicit FakeCoreRecording(std::shared_ptr<Log> log) : log_(std::move(log)) {}

  void Configure(const VideoServer::Settings& settings) override {
    Note("Configure " + std::to_string(settings.archives.size()));
  }
  void AddSource(const vs_stream::MediaStreamSettings& stream, const vs_stream::MediaSourceSettings&) override {
    Note("AddSource " + std::to_string(stream.id.AsInt()));
  }
  void AddAnalytics(const vs_vca::ModuleSettings& module) override { Note("AddAnalytics " + module.name); }
  void SetSensitivity(utils::EntityId camera, int sensitivity) override {
    Note("SetSensitivity " + camera.ToString() + " " + std::to_string(sensitivity));
  }
  void SetExcludeZones(utils::EntityId camera, const std::vector<vid_db::motion_detector::Rectangle>& zones) override {
    Note("SetExcludeZones " + camera.ToString() + " " + std::to_string(zones.size()));
  }
  void SetSoundThreshold(utils::EntityId camera, int threshold) override {
    Note("SetSoundThreshold " + camera.ToString() + " " + std::to_string(threshold));
  }
  void SetMode(utils::EntityId camera, vs_core::RecordMode_t mode) override {
    Note("SetMode " + camera.ToString() + " " + std::to_string(mode));
  }
  void AddTask(utils::EntityId camera, const utils::DayInterval& task) override {
    Note("AddTask " + camera.ToString() + " " + std::to_string(task.dayOfWeek));
  }
  void Start(std::shared_ptr<utils::mbus::MsgBus> bus) override {
    Note("Start");
    std::lock_guard<std::mutex> lock(log_->mutex);
    log_->bus = std::move(bus);
  }
  void Stop() override { Note("Stop"); }
  std::map<utils::EntityId, std::string> StateTexts() const override {
    std::function<void()> asked;
    {
      std::lock_guard<std::mutex> lock(log_->mutex);
      asked = log_->statesAsked;
    }
    if (asked) asked();
    std::lock_guard<std::mutex> lock(log_->mutex);
    return log_->states;
  }
  std::shared_ptr<void> WatchLive(utils::EntityId camera, std::shared_ptr<vs_stream::PacketSink>) override {
    Note("WatchLive " + camera.ToString());
    return std::make_shared<int>(0);
  }

 private:
  void Note(std::string call) {
    std::lock_guard<std::mutex> lock(log_->mutex);
    log_->calls.push_back(std::move(call));
  }

  const std::shared_ptr<Log> log_;
};

}  // namespace test_support
