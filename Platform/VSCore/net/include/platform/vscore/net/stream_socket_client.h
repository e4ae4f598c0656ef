// TCP client over a socket file descriptor, cancellable from another thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/vscore/net/cancellable_client.h"

namespace utils {

class StreamSocketClient : public AbstractCancellableClient {
 public:
  // Throws std::system_error when the cancel channel cannot be created.
  StreamSocketClient();
  // Takes ownership of an already connected stream socket.
  explicit StreamSocketClient(int fd);
  ~StreamSocketClient() override;
  StreamSocketClient(const StreamSocketClient&) = delete;
  StreamSocketClient& operator=(const StreamSocketClient&) = delete;

  // Connects to host (a numeric address or a name) and port within the time
  // limit, trying each address of the host in turn. Closes any socket held
  // before. Returns a ClientStatus_t.
  int Connect(const std::string& host, std::uint16_t port, int timeoutMs);
  // Takes ownership of a connected socket (closing the one held before).
  void Attach(int fd);
  // Gives up ownership of the socket without closing it; -1 when none.
  int Detach();
  void Close();
  bool IsConnected() const;
  int GetFd() const;
  // Becomes readable once Cancel is called and stays so: lets a caller that
  // waits on other descriptors (an HTTP engine, say) wake at the cancel.
  int GetCancelFd() const;
  // errno of the last failed system call (0 when none failed).
  int GetLastError() const;

  int Send(const void* data, std::size_t length, std::size_t* done, int timeoutMs) override;
  int Receive(void* buffer, std::size_t length, std::size_t* done, int timeoutMs) override;
  void Cancel() override;
  bool IsCancelled() const override;

 private:
  class Private;
  std::unique_ptr<Private> d_;
};

}  // namespace utils
