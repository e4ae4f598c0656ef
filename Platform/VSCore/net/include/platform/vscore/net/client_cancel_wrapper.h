// A client together with the flag that tells a long operation (an HTTP
// transfer, say) to give up, so the canceller and the worker agree on it.
#pragma once

#include "platform/vscore/utils/mutex.h"

namespace utils {

template <class Client>
class ClientCancelWrapper {
 public:
  ClientCancelWrapper() = default;
  ClientCancelWrapper(const ClientCancelWrapper&) = delete;
  ClientCancelWrapper& operator=(const ClientCancelWrapper&) = delete;

  // Sets the flag and aborts the client's current or next operation.
  void Cancel() {
    ScopedLock<ThreadMutex> lock(mutex_);
    cancelled_ = true;
    client_.Cancel();
  }

  bool IsCancelled() const {
    ScopedLock<ThreadMutex> lock(mutex_);
    return cancelled_;
  }

  Client& GetClient() { return client_; }
  const Client& GetClient() const { return client_; }

 private:
  Client client_;
  mutable ThreadMutex mutex_;
  bool cancelled_ = false;
};

}  // namespace utils
