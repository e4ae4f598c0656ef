// Threads and the task pool of the media-core utilities.
#pragma once

#include <atomic>
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/vscore/utils/noncopyable.h"

namespace utils {

// A thread that runs one function. Joined by Join or, at the latest, by the
// destructor. A Thread destroyed on its own thread detaches instead.
class Thread : private Noncopyable {
 public:
  explicit Thread(std::function<void()> body);
  ~Thread();
  void Join();
  bool IsJoinable() const { return thread_.joinable(); }
  // True while the function has not returned.
  bool IsRunning() const;

 private:
  std::thread thread_;
  std::shared_ptr<std::atomic<bool>> running_;
};

// The outcome of a task started with InvokeAsyncTask.
class AsyncTaskResult : private Noncopyable {
 public:
  AsyncTaskResult() = default;
  // Blocks until the task has finished. Must not be called from the task itself.
  void Wait();
  // Waits at most the milliseconds; true when the task has finished.
  bool WaitFor(long long milliseconds);
  bool IsReady() const;
  // What the task threw, or null.
  std::exception_ptr GetException() const;

  // Used by the pool.
  void SetFinished(std::exception_ptr error);

 private:
  mutable std::mutex mutex_;
  std::condition_variable finished_;
  bool ready_ = false;
  std::exception_ptr error_;
};

// Runs the function once on the process's task pool and returns at once. The
// pool lends every task a thread of its own for as long as it runs (idle
// threads are reused), so tasks may wait for each other. An exception thrown
// by the task is logged on "utils" and kept in the result. Whoever starts a
// task waits for it (AsyncTaskResult::Wait) before releasing what it uses;
// the pool joins its threads when the process ends.
std::shared_ptr<AsyncTaskResult> InvokeAsyncTask(std::function<void()> task);

}  // namespace utils
