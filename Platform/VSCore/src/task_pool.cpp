/*
 * Runs work on other threads, either on a Thread that owns one or through InvokeAsyncTask on a
 * shared pool that grows on demand. A pool task travels through the queue with its
 * AsyncTaskResult, which the worker marks finished, with any exception, once the task has ended.
 * Exceptions are logged and never leave a thread's body.
 */
#include "platform/vscore/utils/task_pool.h"

#include <chrono>
#include <deque>
#include <vector>

#include "platform/vscore/utils/utils_log.h"

namespace utils {

// ------------------------------------------------------------------ Thread

Thread::Thread(std::function<void()> body) : running_(std::make_shared<std::atomic<bool>>(true)) {
  // The thread holds its own reference to the flag, because once detached it can outlive the
  // Thread object.
  auto running = running_;
  thread_ = std::thread([running, body = std::move(body)] {
    try {
      body();
    } catch (const std::exception& e) {
      LogOnUtilsChannel(ulxlog::kError, std::string("<Thread> uncaught exception: ") + e.what());
    } catch (...) {
      LogOnUtilsChannel(ulxlog::kError, "<Thread> uncaught exception");
    }
    running->store(false);
  });
}

Thread::~Thread() {
  if (!thread_.joinable()) return;
  // A thread cannot join itself, so when the body destroys its own Thread object the thread is
  // detached.
  if (thread_.get_id() == std::this_thread::get_id())
    thread_.detach();
  else
    thread_.join();
}

void Thread::Join() {
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

bool Thread::IsRunning() const { return running_->load(); }

// --------------------------------------------------------- AsyncTaskResult

void AsyncTaskResult::Wait() {
  std::unique_lock<std::mutex> lock(mutex_);
  finished_.wait(lock, [this] { return ready_; });
}

bool AsyncTaskResult::WaitFor(long long milliseconds) {
  std::unique_lock<std::mutex> lock(mutex_);
  // Zero or a negative time only checks the state; the result tells whether the task has finished.
  return finished_.wait_for(lock, std::chrono::milliseconds(milliseconds > 0 ? milliseconds : 0),
                            [this] { return ready_; });
}

bool AsyncTaskResult::IsReady() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return ready_;
}

// Null means either success or a task still running, so wait first to tell them apart.
std::exception_ptr AsyncTaskResult::GetException() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return error_;
}

void AsyncTaskResult::SetFinished(std::exception_ptr error) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Both fields change under one lock, so whoever sees ready_ also sees the error.
    ready_ = true;
    error_ = error;
  }
  finished_.notify_all();
}

// ---------------------------------------------------------------- the pool

namespace {

class TaskPool {
 public:
  static TaskPool& Instance() {
    static TaskPool pool;
    return pool;
  }

  ~TaskPool() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    wakeUp_.notify_all();
    // Joining happens without the mutex, which the workers need in order to empty the queue and
    // leave.
    for (auto& worker : workers_) worker.join();
  }

  void Submit(std::function<void()> task, std::shared_ptr<AsyncTaskResult> result) {
    std::lock_guard<std::mutex> lock(mutex_);
    // idle_ still counts a worker that was notified but has not woken. With one idle worker, two
    // quick submissions make the queue 2 long, so the second starts a new thread. Threads stay
    // until the pool is destroyed.
    queue_.emplace_back(std::move(task), std::move(result));
    // Every queued task has a waiting thread of its own, so no task waits
    // behind another that may be waiting for it.
    if (queue_.size() > idle_)
      workers_.emplace_back([this] { Work(); });
    else
      wakeUp_.notify_one();
  }

 private:
  TaskPool() = default;

  void Work() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      while (queue_.empty() && !stopping_) {
        ++idle_;
        wakeUp_.wait(lock);
        --idle_;
      }
      // Stopping ends a worker only when the queue is empty, so tasks already queued still run.
      if (queue_.empty()) return;  // stopping
      auto job = std::move(queue_.front());
      queue_.pop_front();
      // The task runs unlocked, so it can submit further tasks and wait for them.
      lock.unlock();
      std::exception_ptr error;
      try {
        job.first();
      } catch (const std::exception& e) {
        error = std::current_exception();
        LogOnUtilsChannel(ulxlog::kError, std::string("<TaskPool> task failed: ") + e.what());
      } catch (...) {
        error = std::current_exception();
        LogOnUtilsChannel(ulxlog::kError, "<TaskPool> task failed");
      }
      job.first = nullptr;  // releases what the task held before it reports
      job.second->SetFinished(error);
      // Dropped before locking again, so that if this is the last reference the result is
      // destroyed outside the mutex.
      job.second.reset();
      lock.lock();
    }
  }

  std::mutex mutex_;
  std::condition_variable wakeUp_;
  std::deque<std::pair<std::function<void()>, std::shared_ptr<AsyncTaskResult>>> queue_;
  std::vector<std::thread> workers_;
  std::size_t idle_ = 0;
  bool stopping_ = false;
};

}  // namespace

std::shared_ptr<AsyncTaskResult> InvokeAsyncTask(std::function<void()> task) {
  auto result = std::make_shared<AsyncTaskResult>();
  // An empty function yields a result that is already finished, without error and without touching
  // the pool.
  if (!task) {
    result->SetFinished(nullptr);
    return result;
  }
  TaskPool::Instance().Submit(std::move(task), result);
  return result;
}

}  // namespace utils
