// Mutexes and the condition variable of the media-core utilities.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace utils {

namespace detail {

// A plain, non-recursive mutex. The lower-case members make it usable with
// std::lock_guard and std::unique_lock.
class BasicMutex {
 public:
  BasicMutex() = default;
  BasicMutex(const BasicMutex&) = delete;
  BasicMutex& operator=(const BasicMutex&) = delete;

  void Lock() { mutex_.lock(); }
  void Unlock() { mutex_.unlock(); }
  bool TryLock() { return mutex_.try_lock(); }
  void lock() { mutex_.lock(); }
  void unlock() { mutex_.unlock(); }
  bool try_lock() { return mutex_.try_lock(); }

 protected:
  std::mutex mutex_;
};

}  // namespace detail

class ThreadMutex : public detail::BasicMutex {};

class ConditionVariable;

// The mutex a ConditionVariable waits with.
class Mutex : public detail::BasicMutex {
  friend class ConditionVariable;
};

// Holds a mutex locked for its lifetime.
template <class M>
class ScopedLock {
 public:
  explicit ScopedLock(M& mutex) : mutex_(mutex) { mutex_.Lock(); }
  ~ScopedLock() { mutex_.Unlock(); }
  ScopedLock(const ScopedLock&) = delete;
  ScopedLock& operator=(const ScopedLock&) = delete;

 private:
  M& mutex_;
};

// Every wait is entered and left with the mutex locked by the caller. Waits may
// end spuriously: callers re-check their condition.
class ConditionVariable {
 public:
  ConditionVariable() = default;
  ConditionVariable(const ConditionVariable&) = delete;
  ConditionVariable& operator=(const ConditionVariable&) = delete;

  void Wait(Mutex& mutex) {
    std::unique_lock<std::mutex> lock(mutex.mutex_, std::adopt_lock);
    cv_.wait(lock);
    lock.release();
  }
  // Waits at most the given milliseconds (0 or less: does not block). False
  // when the time ran out, true when woken.
  bool WaitFor(Mutex& mutex, long long milliseconds) {
    std::unique_lock<std::mutex> lock(mutex.mutex_, std::adopt_lock);
    const auto status = cv_.wait_for(lock, std::chrono::milliseconds(milliseconds > 0 ? milliseconds : 0));
    lock.release();
    return status == std::cv_status::no_timeout;
  }
  void NotifyOne() { cv_.notify_one(); }
  void NotifyAll() { cv_.notify_all(); }

 private:
  std::condition_variable cv_;
};

}  // namespace utils
