/*
 * Keeps locked_ in step with the mutex, so a repeated Lock or Unlock and a null mutex do nothing.
 */
#include "CMutexLocker.h"

CMutexLocker::CMutexLocker(utils::ThreadMutex* mutex, bool lockNow) : mutex_(mutex) {
  if (lockNow) Lock();
}

CMutexLocker::~CMutexLocker() { Unlock(); }

void CMutexLocker::Lock() {
  if (locked_ || mutex_ == nullptr) return;
  mutex_->Lock();
  locked_ = true;
}

void CMutexLocker::Unlock() {
  if (!locked_) return;
  mutex_->Unlock();
  locked_ = false;
}
