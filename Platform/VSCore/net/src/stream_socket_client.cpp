/*
 * Runs a TCP connection on a non-blocking socket, so that one poll can wait for the socket, the
 * deadline and a cancel together. Connect, Send and Receive turn their time limit into an absolute
 * deadline and do their waiting in WaitFor. Cancel touches only an atomic flag and an eventfd,
 * which wakes that poll from another thread. Nothing here clears either of them, so a cancelled
 * client stays cancelled even after Attach gives it a new socket.
 */
#include "platform/vscore/net/stream_socket_client.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <system_error>

#include "platform/vscore/utils/clock.h"

namespace utils {
namespace {

// Milliseconds left for poll(): -1 waits without end.
int RemainingFor(std::int64_t deadline) {
  if (deadline < 0) return -1;
  const std::int64_t left = deadline - GetMonotonicTimeInMs();
  // A passed deadline gives 0, not a negative number, which poll would take as waiting without
  // end. With 0 it still looks once, so a limit of 0 moves what is ready.
  return left > 0 ? static_cast<int>(left) : 0;
}

std::int64_t DeadlineFor(int timeoutMs) {
  if (timeoutMs < 0) return -1;
  return GetMonotonicTimeInMs() + timeoutMs;
}

}  // namespace

class StreamSocketClient::Private {
 public:
  Private() {
    cancelFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (cancelFd_ < 0) throw std::system_error(errno, std::generic_category(), "eventfd");
  }
  ~Private() {
    CloseSocket();
    ::close(cancelFd_);
  }

  void CloseSocket() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

  void Adopt(int fd) {
    CloseSocket();
    fd_ = fd;
    if (fd_ >= 0) {
      // An adopted socket may be a blocking one. Readiness can be gone by the time of the send or
      // recv, and a blocking call would then hang out of reach of the deadline and of Cancel.
      const int flags = ::fcntl(fd_, F_GETFL);
      if (flags >= 0) ::fcntl(fd_, F_SETFL, flags | O_NONBLOCK);
    }
  }

  // Waits until the socket has `events` ready, the deadline passes or the
  // client is cancelled.
  int WaitFor(short events, std::int64_t deadline) {
    for (;;) {
      if (cancelled_.load()) return kClientCancelled;
      pollfd fds[2] = {{fd_, events, 0}, {cancelFd_, POLLIN, 0}};
      const int n = ::poll(fds, 2, RemainingFor(deadline));
      if (n < 0) {
        // A signal only restarts the wait with the time left: interrupted 200 ms into a limit of
        // 500, the next poll gets 300.
        if (errno == EINTR) continue;
        lastError_ = errno;
        return kClientError;
      }
      // Cancel wins over a socket that became ready in the same poll.
      if (cancelled_.load() || (fds[1].revents & POLLIN)) return kClientCancelled;
      if (n == 0) return kClientTimeout;
      // Errors and hang-ups are left for the following call to report.
      if (fds[0].revents != 0) return kClientOk;
    }
  }

  int fd_ = -1;
  int cancelFd_ = -1;
  int lastError_ = 0;
  std::atomic<bool> cancelled_{false};
};

StreamSocketClient::StreamSocketClient() : d_(new Private) {}

StreamSocketClient::StreamSocketClient(int fd) : d_(new Private) { d_->Adopt(fd); }

StreamSocketClient::~StreamSocketClient() = default;

int StreamSocketClient::Connect(const std::string& host, std::uint16_t port, int timeoutMs) {
  d_->CloseSocket();
  if (d_->cancelled_.load()) return kClientCancelled;
  const std::int64_t deadline = DeadlineFor(timeoutMs);

  addrinfo hints;
  std::memset(&hints, 0, sizeof hints);
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* list = nullptr;
  const std::string service = std::to_string(port);
  const int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &list);
  if (rc != 0) {
    // The resolver has its own error codes and sets errno only for EAI_SYSTEM; its other failures
    // are reported as EHOSTUNREACH so that GetLastError stays an errno.
    d_->lastError_ = rc == EAI_SYSTEM ? errno : EHOSTUNREACH;
    return kClientError;
  }

  int result = kClientError;
  for (addrinfo* ai = list; ai != nullptr; ai = ai->ai_next) {
    const int fd = ::socket(ai->ai_family, ai->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, ai->ai_protocol);
    if (fd < 0) {
      d_->lastError_ = errno;
      continue;
    }
    // Held in fd_ already while connecting, because WaitFor polls that field.
    d_->fd_ = fd;
    if (::connect(fd, ai->ai_addr, ai->ai_addrlen) == 0) {
      result = kClientOk;
    } else if (errno != EINPROGRESS) {
      d_->lastError_ = errno;
      result = kClientError;
    } else {
      result = d_->WaitFor(POLLOUT, deadline);
      if (result == kClientOk) {
        // Writable only means that the attempt has ended; SO_ERROR tells whether it succeeded.
        int error = 0;
        socklen_t len = sizeof error;
        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) != 0) error = errno;
        if (error != 0) {
          d_->lastError_ = error;
          result = kClientError;
        }
      }
    }
    if (result == kClientOk) break;
    // Closed before the next address is tried, so a failed Connect leaves no socket behind and
    // IsConnected answers false.
    d_->CloseSocket();
    // All addresses share one deadline, so after a timeout or a cancel there is nothing left to
    // try with; other failures go on to the next address.
    if (result == kClientTimeout || result == kClientCancelled) break;
  }
  ::freeaddrinfo(list);
  if (result == kClientOk) {
    // Small writes go out at once instead of waiting to be merged with later ones.
    const int one = 1;
    ::setsockopt(d_->fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  }
  return result;
}

void StreamSocketClient::Attach(int fd) { d_->Adopt(fd); }

// The socket handed back stays in non-blocking mode.
int StreamSocketClient::Detach() {
  const int fd = d_->fd_;
  d_->fd_ = -1;
  return fd;
}

void StreamSocketClient::Close() { d_->CloseSocket(); }

bool StreamSocketClient::IsConnected() const { return d_->fd_ >= 0; }

int StreamSocketClient::GetFd() const { return d_->fd_; }

int StreamSocketClient::GetCancelFd() const { return d_->cancelFd_; }

int StreamSocketClient::GetLastError() const { return d_->lastError_; }

int StreamSocketClient::Send(const void* data, std::size_t length, std::size_t* done, int timeoutMs) {
  if (done != nullptr) *done = 0;
  if (d_->fd_ < 0) return kClientClosed;
  if (length == 0) return d_->cancelled_.load() ? kClientCancelled : kClientOk;
  const std::int64_t deadline = DeadlineFor(timeoutMs);
  for (;;) {
    const int ready = d_->WaitFor(POLLOUT, deadline);
    if (ready != kClientOk) return ready;
    // Without MSG_NOSIGNAL, writing to a connection the peer has closed would raise SIGPIPE, which
    // by default ends the process; this way it comes back as EPIPE.
    const ssize_t n = ::send(d_->fd_, data, length, MSG_NOSIGNAL);
    if (n > 0) {
      if (done != nullptr) *done = static_cast<std::size_t>(n);
      return kClientOk;
    }
    if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) {
      // With a limit of 0 a lost readiness ends the call with nothing moved; otherwise the loop
      // waits again until the same deadline.
      if (timeoutMs == 0) return kClientTimeout;
      continue;
    }
    d_->lastError_ = errno;
    return (errno == EPIPE || errno == ECONNRESET) ? kClientClosed : kClientError;
  }
}

int StreamSocketClient::Receive(void* buffer, std::size_t length, std::size_t* done, int timeoutMs) {
  if (done != nullptr) *done = 0;
  if (d_->fd_ < 0) return kClientClosed;
  if (length == 0) return d_->cancelled_.load() ? kClientCancelled : kClientOk;
  const std::int64_t deadline = DeadlineFor(timeoutMs);
  for (;;) {
    const int ready = d_->WaitFor(POLLIN, deadline);
    if (ready != kClientOk) return ready;
    const ssize_t n = ::recv(d_->fd_, buffer, length, 0);
    if (n > 0) {
      if (done != nullptr) *done = static_cast<std::size_t>(n);
      return kClientOk;
    }
    // An orderly close by the peer. It cannot stand for an empty request, since a length of 0
    // returned above.
    if (n == 0) return kClientClosed;
    if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) {
      if (timeoutMs == 0) return kClientTimeout;
      continue;
    }
    d_->lastError_ = errno;
    return errno == ECONNRESET ? kClientClosed : kClientError;
  }
}

void StreamSocketClient::Cancel() {
  // The flag is set before the eventfd is written, so whoever wakes on GetCancelFd already finds
  // IsCancelled true.
  d_->cancelled_.store(true);
  const std::uint64_t one = 1;
  // The counter only ever needs to be non-zero; a full counter is fine.
  ssize_t ignored = ::write(d_->cancelFd_, &one, sizeof one);
  (void)ignored;
}

bool StreamSocketClient::IsCancelled() const { return d_->cancelled_.load(); }

}  // namespace utils
