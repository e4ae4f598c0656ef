// A scripted attach task for the tests of what drives attach tasks, and the
// factory that makes and records them.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

#include "attach/interfaces.h"

namespace attach_test {

// What a test sees of one task and how it ends it; outlives the task.
class FakeTaskState {
 public:
  FakeTaskState(korvane_rest::attach::Settings settings, korvane_rest::attach::ServerSettings server, int timeoutMs)
      : settings(std::move(settings)), server(std::move(server)), timeoutMs(timeoutMs) {}

  // Ends the attempt with the result (the first end counts).
  void Finish(const vs_attach_utils::Result& result) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!result_) result_ = result;
    changed_.notify_all();
  }
  void Cancel() {
    std::lock_guard<std::mutex> lock(mutex_);
    canceled_ = true;
    if (endOnCancel_ && !result_) result_ = vs_attach_utils::Result{3, std::nullopt};
    changed_.notify_all();
  }
  // A slow task: Cancel does not end it, only Finish does.
  void IgnoreCancel() {
    std::lock_guard<std::mutex> lock(mutex_);
    endOnCancel_ = false;
  }
  void ThrowOnWait() {
    std::lock_guard<std::mutex> lock(mutex_);
    throwOnWait_ = true;
  }
  bool Canceled() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return canceled_;
  }
  bool Started() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return started_;
  }
  int WaitCalls() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return waitCalls_;
  }
  bool WaitForWaitCalls(int count) const {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return waitCalls_ >= count; });
  }

  // For the task.
  void MarkStarted() {
    std::lock_guard<std::mutex> lock(mutex_);
    started_ = true;
  }
  vs_attach_utils::Result AwaitEnd() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return result_.has_value(); });
    return *result_;
  }
  vs_attach_utils::Result Wait() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ++waitCalls_;
      changed_.notify_all();
    }
    const vs_attach_utils::Result result = AwaitEnd();
    std::lock_guard<std::mutex> lock(mutex_);
    if (throwOnWait_) throw std::runtime_error("boom");
    return result;
  }

  const korvane_rest::attach::Settings settings;
  const korvane_rest::attach::ServerSettings server;
  const int timeoutMs;

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::optional<vs_attach_utils::Result> result_;
  bool canceled_ = false;
  bool endOnCancel_ = true;
  bool throwOnWait_ = false;
  bool started_ = false;
  int waitCalls_ = 0;
};

class FakeAttachTask : public vs_attach_utils::AttachTask {
 public:
  explicit FakeAttachTask(std::shared_ptr<FakeTaskState> state) : state_(std::move(state)) {}
  ~FakeAttachTask() override {
    state_->Cancel();
    if (thread_.joinable()) thread_.join();
  }

  void Start(OnFinished onFinished) override {
    if (thread_.joinable()) return;
    state_->MarkStarted();
    thread_ = std::thread([state = state_, onFinished = std::move(onFinished)] {
      const vs_attach_utils::Result result = state->AwaitEnd();
      if (onFinished) onFinished(result);
    });
  }
  void Cancel() override { state_->Cancel(); }
  vs_attach_utils::Result Wait() override {
    const vs_attach_utils::Result result = state_->Wait();
    if (thread_.joinable()) thread_.join();
    return result;
  }

 private:
  std::shared_ptr<FakeTaskState> state_;
  std::thread thread_;
};

// Makes fake tasks: the i-th task ends at once with the i-th result of the
// script; without one (or with nullopt) it runs until it is canceled or the
// test finishes it.
class FakeAttachTasks {
 public:
  explicit FakeAttachTasks(std::vector<std::optional<vs_attach_utils::Result>> script = {})
      : script_(std::move(script)) {}

  vs_attach_utils::AttachTaskFactory Factory() {
    return [this](const korvane_rest::attach::Settings& settings, const korvane_rest::attach::ServerSettings& server,
                  int timeoutMs) {
      auto state = std::make_shared<FakeTaskState>(settings, server, timeoutMs);
      std::lock_guard<std::mutex> lock(mutex_);
      if (made_.size() < script_.size() && script_[made_.size()]) {
        state->Finish(*script_[made_.size()]);
      }
      made_.push_back(state);
      changed_.notify_all();
      return new FakeAttachTask(state);
    };
  }

  std::size_t Count() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return made_.size();
  }
  bool WaitForCount(std::size_t count) const {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return made_.size() >= count; });
  }
  std::shared_ptr<FakeTaskState> Task(std::size_t index) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return made_.at(index);
  }

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<std::optional<vs_attach_utils::Result>> script_;
  std::vector<std::shared_ptr<FakeTaskState>> made_;
};

}  // namespace attach_test
