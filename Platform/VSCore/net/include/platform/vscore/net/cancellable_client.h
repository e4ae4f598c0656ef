// A byte-stream connection whose blocking operations another thread can abort.
#pragma once

#include <cstddef>

namespace utils {

// Results of the client operations and of SendAll/RecvAll; 0 means success.
enum ClientStatus_t : int {
  kClientOk = 0,
  kClientTimeout = 1,    // the time limit ran out first
  kClientCancelled = 2,  // Cancel was called
  kClientClosed = 3,     // the peer closed the connection, or there is none
  kClientError = 4,      // a system call failed (see the client's last error)
};

// Time limits are in milliseconds: a positive limit waits at most that long, 0
// does not wait at all (only what can move at once moves), a negative limit
// waits without end.
class AbstractCancellableClient {
 public:
  virtual ~AbstractCancellableClient() = default;

  // Moves at most `length` bytes in one step, waiting up to `timeoutMs` for the
  // connection to become ready. The count moved is stored in `*done` (when
  // given) whatever the result; kClientOk means at least one byte moved.
  virtual int Send(const void* data, std::size_t length, std::size_t* done, int timeoutMs) = 0;
  virtual int Receive(void* buffer, std::size_t length, std::size_t* done, int timeoutMs) = 0;

  // Aborts the operation in progress and every later one; safe from any thread.
  virtual void Cancel() = 0;
  virtual bool IsCancelled() const = 0;
};

}  // namespace utils
