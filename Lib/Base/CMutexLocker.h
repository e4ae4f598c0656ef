// A scoped lock on a utils::ThreadMutex that can also be unlocked and locked
// again while it lives. Belongs to one thread at a time.
#pragma once

#include "platform/vscore/utils/mutex.h"

class CMutexLocker {
 public:
  // The mutex is not owned. lockNow: lock at once.
  explicit CMutexLocker(utils::ThreadMutex* mutex, bool lockNow = true);
  // Unlocks when locked.
  ~CMutexLocker();
  CMutexLocker(const CMutexLocker&) = delete;
  CMutexLocker& operator=(const CMutexLocker&) = delete;

  bool IsLocked() const { return locked_; }
  void Lock();
  void Unlock();

 private:
  utils::ThreadMutex* mutex_;
  bool locked_ = false;
};
