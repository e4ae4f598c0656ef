#include "CSchedulerTimer.h"

#include <pthread.h>
#include <time.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>

#include "CThread.h"
#include "ulxlog/log.h"

namespace {

std::int64_t GetMonotonicTimeInMs() {
  timespec now{};
  if (clock_gettime(CLOCK_MONOTONIC, &now) != 0) {
    std::printf("GetMonotonicTimeInMs: clock_gettime() failed!");
    return -1;
  }
  return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// The wake-up condition of the timer: a mutex, a condition variable on the
// monotonic clock and the signalled flag that Stop sets.
class CConditionWait {
 public:
  CConditionWait() {
    pthread_mutex_init(&mutex_, nullptr);
    pthread_condattr_t attributes;
    pthread_condattr_init(&attributes);
    pthread_condattr_setclock(&attributes, CLOCK_MONOTONIC);
    pthread_cond_init(&condition_, &attributes);
    pthread_condattr_destroy(&attributes);
    initialised_ = true;
  }
  ~CConditionWait() {
    if (initialised_) {
      initialised_ = false;
      pthread_cond_destroy(&condition_);
      pthread_mutex_destroy(&mutex_);
    }
  }
  CConditionWait(const CConditionWait&) = delete;
  CConditionWait& operator=(const CConditionWait&) = delete;

  void Lock() { pthread_mutex_lock(&mutex_); }
  void Unlock() { pthread_mutex_unlock(&mutex_); }

  // With the mutex held.
  bool IsSignalled() const { return signalled_; }
  void ClearSignalled() { signalled_ = false; }
  void Signal() {
    signalled_ = true;
    pthread_cond_signal(&condition_);
  }

  // With the mutex held: waits until the flag is signalled or the absolute
  // monotonic deadline passes. Spurious wake-ups wait again. Returns 0 when
  // signalled, ETIMEDOUT at the deadline, or the error of the wait.
  int WaitUntil(const timespec& deadline) {
    while (!signalled_) {
      const int result = pthread_cond_timedwait(&condition_, &mutex_, &deadline);
      if (result == ETIMEDOUT) return signalled_ ? 0 : ETIMEDOUT;
      if (result != 0) return result;
    }
    return 0;
  }

 private:
  bool initialised_ = false;
  pthread_mutex_t mutex_;
  pthread_cond_t condition_;
  bool signalled_ = false;
};

}  // namespace

class CSchedulerTimer::Private {
 public:
  // Set by Start and read by the timer's thread without the mutex.
  std::atomic<CCallbackSchedulerTimer*> callback{nullptr};
  std::atomic<std::int32_t> id{0};
  std::atomic<bool> running{false};
  std::atomic<std::int32_t> periodMs{0};
  CConditionWait condition;
  // Last, so that its thread has ended before the condition goes.
  CThread thread;
};

CSchedulerTimer::CSchedulerTimer() : d_(std::make_unique<Private>()) {}

CSchedulerTimer::~CSchedulerTimer() {
  // The thread waits on the condition that is destroyed with the timer.
  if (d_->running) Stop();
}

bool CSchedulerTimer::Start(CCallbackSchedulerTimer* callback, std::int32_t periodMs, std::int32_t timerId) {
  ULX_TRACE(trovix) << "CSchedulerTimer::Start: " << static_cast<const void*>(this);
  d_->callback = callback;
  d_->id = timerId;
  d_->periodMs = periodMs;
  d_->running = true;
  if (!d_->thread.CreateThread(&CSchedulerTimer::SchedulerThread, this)) {
    ULX_ERROR(trovix) << "CSchedulerTimer::Start: CreateThread failed!";
    return false;
  }
  return true;
}

void CSchedulerTimer::Stop() {
  ULX_TRACE(trovix) << "CSchedulerTimer::Stop: " << static_cast<const void*>(this);
  if (!d_->running.exchange(false)) {
    ULX_DEBUG(trovix) << "CSchedulerTimer::Stop: Already stopped";
    return;
  }
  d_->condition.Lock();
  if (!d_->condition.IsSignalled()) d_->condition.Signal();
  d_->condition.Unlock();
  d_->thread.WaitThread();
}

std::uint32_t CSchedulerTimer::SchedulerThread(void* timer) {
  Private& d = *static_cast<CSchedulerTimer*>(timer)->d_;
  d.condition.Lock();
  d.condition.ClearSignalled();
  d.condition.Unlock();
  while (d.running) {
    const std::int64_t period = d.periodMs;
    d.condition.Lock();
    if (d.condition.IsSignalled()) {
      d.condition.Unlock();
      ULX_TRACE(trovix) << "CSchedulerTimer::SchedulerThread: stoping!";
      break;
    }
    // The period counts from here, after the previous call has returned.
    const std::int64_t deadlineMs = GetMonotonicTimeInMs() + period;
    timespec deadline{};
    deadline.tv_sec = static_cast<time_t>(deadlineMs / 1000);
    deadline.tv_nsec = static_cast<long>((deadlineMs % 1000) * 1000000 + 1);
    if (deadline.tv_nsec < 0) {
      // A negative deadline (clock failure with a period of 0 or less).
      deadline.tv_sec = 0;
      deadline.tv_nsec = 0;
    }
    const int result = d.condition.WaitUntil(deadline);
    if (result == 0) {
      d.condition.Unlock();
      ULX_TRACE(trovix) << "CSchedulerTimer::SchedulerThread: stoping!";
      break;
    }
    if (result == ETIMEDOUT) {
      d.condition.Unlock();
      CCallbackSchedulerTimer* callback = d.callback;
      if (callback != nullptr && callback->OnSchedulerTimer(d.id) != 0) continue;
      ULX_TRACE(trovix) << "CSchedulerTimer::SchedulerThread: CallbackSchedulerTimer = FALSE!";
      break;
    }
    ULX_ERROR(trovix) << "CConditionWait: wait condition (time) error " << result;
    d.condition.Unlock();
    ULX_ERROR(trovix) << "CSchedulerTimer::SchedulerThread: WaitCondition error!";
    break;
  }
  ULX_TRACE(trovix) << "CSchedulerTimer::SchedulerThread: stoped!";
  return 0;
}
