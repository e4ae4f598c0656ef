#include "CThread.h"

#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <mutex>

#include "platform/vscore/mutex.h"
#include "ulxlog/log.h"

// The mutex orders the end of the thread (self-detach) against WaitThread
// (join), so a thread is either detached or joined, never both. CreateThread
// records the handle while holding the mutex, and the new thread takes the
// mutex before it detaches, so it can never see a handle that is not stored
// yet.
class CThread::Private {
 public:
  ThreadFunction function = nullptr;
  void* userData = nullptr;
  utils::ThreadMutex mutex;
  pthread_t handle{};
  // A thread is recorded in handle. Written under the mutex; read without it
  // only for the quick checks that the mutex then confirms.
  std::atomic<bool> recorded{false};
  bool joinRequested = false;  // WaitThread is joining: the thread must not detach
};

CThread::CThread() : d_(std::make_unique<Private>()) {}

CThread::~CThread() {
  if (d_->recorded) {
    ULX_DEBUG(trovix) << "CThread: Warning! Thread not finished! Waiting...";
    WaitThread();
  }
}

bool CThread::CreateThread(ThreadFunction function, void* userData) {
  if (function == nullptr) {
    ULX_ERROR(trovix) << "CThread::CreateThread: threadFuncPtr error!";
    return false;
  }
  std::unique_lock<utils::ThreadMutex> lock(d_->mutex);
  if (d_->recorded) {
    lock.unlock();
    ULX_ERROR(trovix) << "CThread::CreateThread: Error! Trying to use already exists object!";
    return false;
  }
  d_->function = function;
  d_->userData = userData;
  d_->joinRequested = false;
  pthread_t handle;
  const int error = pthread_create(&handle, nullptr, &CThread::ThreadStarter, this);
  if (error != 0) {
    lock.unlock();
    ULX_ERROR(trovix) << "CThread::Start: Create thread error! Errno = " << error;
    return false;
  }
  d_->handle = handle;
  d_->recorded = true;
  return true;
}

void* CThread::ThreadStarter(void* thread) {
  auto* self = static_cast<CThread*>(thread);
  ThreadFunction function;
  void* userData;
  {
    // Also waits until CreateThread has recorded the handle.
    std::lock_guard<utils::ThreadMutex> lock(self->d_->mutex);
    function = self->d_->function;
    userData = self->d_->userData;
  }
  const std::uint32_t result = function(userData);
  {
    std::lock_guard<utils::ThreadMutex> lock(self->d_->mutex);
    if (!self->d_->joinRequested) {
      pthread_detach(pthread_self());
      self->d_->recorded = false;
      self->d_->handle = pthread_t{};
    }
  }
  // Nothing of the object is touched from here on: once detached, the owner
  // may already be destroying it.
  return reinterpret_cast<void*>(static_cast<std::uintptr_t>(result));
}

void CThread::WaitThread() {
  if (!d_->recorded) {
    ULX_TRACE(trovix) << "CThread::WaitThread: thread_id == 0 #1";
    return;
  }
  std::unique_lock<utils::ThreadMutex> lock(d_->mutex);
  if (!d_->recorded) {
    lock.unlock();
    // The thread ended and detached itself in between.
    ULX_TRACE(trovix) << "CThread::WaitThread: thread_id == 0 #2";
    return;
  }
  d_->joinRequested = true;
  const pthread_t handle = d_->handle;
  lock.unlock();
  pthread_join(handle, nullptr);
  lock.lock();
  d_->recorded = false;
  d_->handle = pthread_t{};
  d_->joinRequested = false;
}
