// Owner of one POSIX thread that runs a plain function. The thread can be
// waited for, or left alone: a thread that ends while nobody waits for it
// detaches itself, and the object can then start another one.
#pragma once

#include <cstdint>
#include <memory>

class CThread {
 public:
  using ThreadFunction = std::uint32_t (*)(void* userData);

  CThread();
  // Waits for a thread that is still recorded.
  ~CThread();
  CThread(const CThread&) = delete;
  CThread& operator=(const CThread&) = delete;

  // False when the function is null, a thread is still recorded, or the thread
  // cannot be created; every failure is logged.
  bool CreateThread(ThreadFunction function, void* userData);
  // Returns at once when no thread is recorded. Must not be called by the
  // thread itself.
  void WaitThread();

 private:
  // The function handed to the thread creation; owns its launch record.
  static void* ThreadStarter(void* launchRecord);

  class Private;
  std::unique_ptr<Private> d_;
};
