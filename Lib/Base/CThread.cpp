#include "CThread.h"

#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "platform/vscore/utils/mutex.h"
#include "ulxlog/log.h"

namespace {

// What the owner and its thread share. The mutex orders the end of the thread
// (self-detach) against WaitThread (join), so a thread is either detached or
// joined, never both. CreateThread records the handle while holding the mutex,
// and the thread takes the mutex before it detaches, so it never sees a handle
// that is not stored yet. The thread holds its own reference: an owner that
// finds the thread detached may go at once, while the thread is still leaving
// the mutex.
struct SharedState {
  utils::ThreadMutex mutex;
  pthread_t handle{};
  // Written under the mutex; read without it only for quick checks that the
  // mutex then confirms.
  std::atomic<bool> recorded{false};
  bool joinRequested = false;
};

struct Launch {
  std::shared_ptr<SharedState> state;
  CThread::ThreadFunction function;
  void* userData;
};

}  // namespace

class CThread::Private {
 public:
  std::shared_ptr<SharedState> state = std::make_shared<SharedState>();
};

CThread::CThread() : d_(std::make_unique<Private>()) {}

CThread::~CThread() {
  if (d_->state->recorded) {
    ULX_DEBUG(trovix) << "CThread: Warning! Thread not finished! Waiting...";
    WaitThread();
  }
}

bool CThread::CreateThread(ThreadFunction function, void* userData) {
  if (function == nullptr) {
    ULX_ERROR(trovix) << "CThread::CreateThread: threadFuncPtr error!";
    return false;
  }
  SharedState& state = *d_->state;
  std::unique_lock<utils::ThreadMutex> lock(state.mutex);
  if (state.recorded) {
    lock.unlock();
    ULX_ERROR(trovix) << "CThread::CreateThread: Error! Trying to use already exists object!";
    return false;
  }
  state.joinRequested = false;
  auto launch = std::make_unique<Launch>(Launch{d_->state, function, userData});
  pthread_t handle;
  const int error = pthread_create(&handle, nullptr, &CThread::ThreadStarter, launch.get());
  if (error != 0) {
    lock.unlock();
    ULX_ERROR(trovix) << "CThread::Start: Create thread error! Errno = " << error;
    return false;
  }
  launch.release();  // the thread owns it now
  state.handle = handle;
  state.recorded = true;
  return true;
}

void* CThread::ThreadStarter(void* launchRecord) {
  const std::unique_ptr<Launch> launch(static_cast<Launch*>(launchRecord));
  SharedState& state = *launch->state;
  {
    // Waits until CreateThread has recorded the handle.
    std::lock_guard<utils::ThreadMutex> lock(state.mutex);
  }
  const std::uint32_t result = launch->function(launch->userData);
  {
    std::lock_guard<utils::ThreadMutex> lock(state.mutex);
    if (!state.joinRequested) {
      pthread_detach(pthread_self());
      state.handle = pthread_t{};
      state.recorded = false;
    }
  }
  return reinterpret_cast<void*>(static_cast<std::uintptr_t>(result));
}

void CThread::WaitThread() {
  SharedState& state = *d_->state;
  if (!state.recorded) {
    ULX_TRACE(trovix) << "CThread::WaitThread: thread_id == 0 #1";
    return;
  }
  std::unique_lock<utils::ThreadMutex> lock(state.mutex);
  if (!state.recorded) {
    lock.unlock();
    // The thread ended and detached itself in between.
    ULX_TRACE(trovix) << "CThread::WaitThread: thread_id == 0 #2";
    return;
  }
  state.joinRequested = true;
  const pthread_t handle = state.handle;
  lock.unlock();
  pthread_join(handle, nullptr);
  lock.lock();
  state.handle = pthread_t{};
  state.recorded = false;
  state.joinRequested = false;
}
