// A bounded queue between threads with a push side and a pop side.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>

namespace utils {
namespace tsq {

enum PopResult_t : int { kPopped = 0, kTimeout = 1, kClosed = 2 };

template <class T>
class ThreadsafeQueue {
 public:
  explicit ThreadsafeQueue(std::size_t capacity) : capacity_(capacity ? capacity : 1) {}
  ThreadsafeQueue(const ThreadsafeQueue&) = delete;
  ThreadsafeQueue& operator=(const ThreadsafeQueue&) = delete;

  // Waits while the queue is full and the push side is open. False (the item
  // dropped) when the push side is closed.
  bool Push(T item) {
    std::unique_lock<std::mutex> lock(mutex_);
    notFull_.wait(lock, [this] { return pushClosed_ || items_.size() < capacity_; });
    if (pushClosed_) return false;
    items_.push_back(std::move(item));
    notEmpty_.notify_one();
    return true;
  }

  // Waits for the oldest item; false when the pop side is closed.
  bool Pop(T* item) { return PopImpl(item, nullptr) == kPopped; }

  // Waits at most the milliseconds (0 or less: does not block).
  PopResult_t PopFor(T* item, long long milliseconds) {
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds > 0 ? milliseconds : 0);
    return PopImpl(item, &deadline);
  }

  // Closes both sides, drops what is queued and wakes every waiter.
  void Close() {
    std::lock_guard<std::mutex> lock(mutex_);
    pushClosed_ = popClosed_ = true;
    items_.clear();
    notEmpty_.notify_all();
    notFull_.notify_all();
  }
  // Closes the push side only: what is queued can still be popped.
  void ClosePush() {
    std::lock_guard<std::mutex> lock(mutex_);
    pushClosed_ = true;
    notFull_.notify_all();
    notEmpty_.notify_all();
  }

  bool IsPopClosed() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return popClosed_;
  }
  bool IsPushClosed() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return pushClosed_;
  }
  std::size_t Size() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return items_.size();
  }
  std::size_t Capacity() const { return capacity_; }

 private:
  PopResult_t PopImpl(T* item, const std::chrono::steady_clock::time_point* deadline) {
    std::unique_lock<std::mutex> lock(mutex_);
    // A queue whose push side is closed and which is empty will stay empty.
    auto ready = [this] { return popClosed_ || !items_.empty() || pushClosed_; };
    if (deadline) {
      if (!notEmpty_.wait_until(lock, *deadline, ready)) return kTimeout;
    } else {
      notEmpty_.wait(lock, ready);
    }
    if (popClosed_ || items_.empty()) return kClosed;
    if (item) *item = std::move(items_.front());
    items_.pop_front();
    notFull_.notify_one();
    return kPopped;
  }

  const std::size_t capacity_;
  mutable std::mutex mutex_;
  std::condition_variable notEmpty_;
  std::condition_variable notFull_;
  std::deque<T> items_;
  bool pushClosed_ = false;
  bool popClosed_ = false;
};

}  // namespace tsq
}  // namespace utils
