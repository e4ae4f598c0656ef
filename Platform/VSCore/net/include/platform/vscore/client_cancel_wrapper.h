// A client together with the flag that tells a long operation (an HTTP
// transfer, say) to give up, so the canceller and the worker agree on it.
#pragma once

#include <mutex>

namespace utils {

template <class Client>
class ClientCancelWrapper {
 public:
  ClientCancelWrapper() = default;
  ClientCancelWrapper(const ClientCancelWrapper&) = delete;
  ClientCancelWrapper& operator=(const ClientCancelWrapper&) = delete;

  // Sets the flag and aborts the client's current or next operation.
  void Cancel() {
    std::lock_guard<std::mutex> lock(mutex_);
    cancelled_ = true;
    client_.Cancel();
  }

  bool IsCancelled() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return cancelled_;
  }

  Client& GetClient() { return client_; }
  const Client& GetClient() const { return client_; }

 private:
  Client client_;
  mutable std::mutex mutex_;
  bool cancelled_ = false;
};

}  // namespace utils
