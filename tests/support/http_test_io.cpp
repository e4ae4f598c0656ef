/*
 * Carries blocking HTTP connections over loopback sockets for servers that use one thread per
 * connection. Acceptor hands each accepted descriptor to a callback, which can start a worker
 * through Workers; the worker wraps the descriptor in a Stream, and a Reader parses requests from
 * it. Workers and Stream share the set of open descriptors, so that stopping can wake threads
 * blocked on a socket. An owner stops the Acceptor first and the Workers after it, so that no new
 * connection comes in while the workers are joined.
 */
#include "http_test_io.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace test_support {
namespace http_io {

namespace {

// ReadLine compares this with the unread bytes before it reads more, so the buffer may pass it by
// up to one 16 KiB chunk.
constexpr std::size_t kMaxHeadSize = 64 * 1024;

// Text of blanks alone gives an empty string. For " a b" first is 1 and last is 3, so three
// characters remain: "a b".
std::string Trim(const std::string& text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return std::string();
  const auto last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

}  // namespace

// ---------------------------------------------------------------- Acceptor

Acceptor::Acceptor(std::function<void(int)> onAccept) : onAccept_(std::move(onAccept)) {
  IgnoreSigpipe();
  listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listenFd_ < 0) throw std::runtime_error("loopback server: socket failed");
  const int one = 1;
  ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in address;
  std::memset(&address, 0, sizeof address);
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system choose a free port; getsockname below reads the choice back into the
  // same address.
  address.sin_port = 0;
  socklen_t length = sizeof address;
  if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listenFd_, 64) != 0 ||
      ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
      ::pipe2(wakeFds_, O_CLOEXEC) != 0) {
    ::close(listenFd_);
    throw std::runtime_error("loopback server: cannot listen on 127.0.0.1");
  }
  port_ = ntohs(address.sin_port);
  // The thread starts last, as Run needs the listening socket and the wake pipe, and a constructor
  // that throws earlier leaves no thread to join.
  thread_ = std::thread([this] { Run(); });
}

Acceptor::~Acceptor() {
  // Run polls these descriptors until it is joined, so they may be closed only after Stop.
  Stop();
  ::close(listenFd_);
  ::close(wakeFds_[0]);
  ::close(wakeFds_[1]);
}

void Acceptor::Stop() {
  if (!thread_.joinable()) return;
  const char byte = 0;
  // Run polls without a timeout, and this byte is what wakes it. Nobody reads the byte, so the
  // pipe stays readable until Run sees it.
  ssize_t ignored = ::write(wakeFds_[1], &byte, 1);
  (void)ignored;
  thread_.join();
}

void Acceptor::Run() {
  for (;;) {
    pollfd fds[2] = {{listenFd_, POLLIN, 0}, {wakeFds_[0], POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // The wake pipe is looked at first, so a stop wins over a connection that arrived in the same
    // round.
    if (fds[1].revents != 0) return;
    if (fds[0].revents & POLLIN) {
      const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      // Replies go out in several writes; without this each would wait for the
      // peer's delayed acknowledgement.
      const int one = 1;
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      // The callback takes over the descriptor. It runs on this thread, so a slow callback delays
      // both the next accept and Stop.
      onAccept_(fd);
    }
  }
}

// ---------------------------------------------------------------- Workers

Workers::~Workers() { Stop(); }

bool Workers::Start(std::function<void()> work) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Checked under the lock that Stop sets it with, so no thread can join the list after Stop has
  // taken it.
  if (stopping_) return false;
  threads_.emplace_back(std::move(work));
  return true;
}

bool Workers::Register(int fd) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (stopping_) return false;
  fds_.insert(fd);
  return true;
}

void Workers::Unregister(int fd) {
  std::lock_guard<std::mutex> lock(mutex_);
  fds_.erase(fd);
}

void Workers::Stop(const std::function<void()>& beforeShutdown) {
  std::vector<std::thread> threads;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    // The list is taken out so that the joins below run without the lock: a worker needs it in
    // Unregister before it can end. A second Stop finds an empty list.
    threads.swap(threads_);
  }
  if (beforeShutdown) beforeShutdown();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Shutting down wakes the blocked worker but leaves the descriptor to its Stream. A registered
    // descriptor is still open here, since Stream unregisters before it closes.
    for (int fd : fds_) ::shutdown(fd, SHUT_RDWR);
  }
  for (auto& t : threads) t.join();
}

// ---------------------------------------------------------------- Stream

Stream::Stream(int fd, SSL_CTX* tls, Workers* workers) : fd_(fd), workers_(workers) {
  // When stopping has begun, Workers::Stop may have passed its shutdown loop already, so the
  // stream shuts its own socket down; otherwise its first read could block the join for good.
  if (workers_ != nullptr && !workers_->Register(fd_)) ::shutdown(fd_, SHUT_RDWR);
  if (tls != nullptr) {
    ssl_ = SSL_new(tls);
    if (ssl_ != nullptr) SSL_set_fd(ssl_, fd_);
  }
}

Stream::~Stream() {
  if (ssl_ != nullptr) SSL_free(ssl_);
  // Unregistering must come before the close: the system may give the number to a new socket at
  // once, and Workers::Stop would then shut down the wrong one.
  if (workers_ != nullptr) workers_->Unregister(fd_);
  ::close(fd_);
}

bool Stream::Accept() {
  if (ssl_ == nullptr) return true;
  return SSL_accept(ssl_) == 1;
}

std::size_t Stream::Read(char* buffer, std::size_t size) {
  if (ssl_ != nullptr) {
    const int n = SSL_read(ssl_, buffer, static_cast<int>(size));
    return n > 0 ? static_cast<std::size_t>(n) : 0;
  }
  for (;;) {
    const ssize_t n = ::recv(fd_, buffer, size, 0);
    if (n < 0 && errno == EINTR) continue;
    return n > 0 ? static_cast<std::size_t>(n) : 0;
  }
}

bool Stream::Write(const std::string& data) {
  std::size_t done = 0;
  while (done < data.size()) {
    if (ssl_ != nullptr) {
      const int n = SSL_write(ssl_, data.data() + done, static_cast<int>(data.size() - done));
      if (n <= 0) return false;
      done += static_cast<std::size_t>(n);
    } else {
      // The flag covers plain sends; SSL_write takes none, so TLS streams rely on SIGPIPE being
      // ignored for the process.
      const ssize_t n = ::send(fd_, data.data() + done, data.size() - done, MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      done += static_cast<std::size_t>(n);
    }
  }
  return true;
}

// ---------------------------------------------------------------- Reader

bool Reader::Fill() {
  char chunk[16 * 1024];
  const std::size_t n = stream_.Read(chunk, sizeof chunk);
  if (n == 0) return false;
  buffer_.append(chunk, n);
  return true;
}

// Takes one line without its CRLF and leaves the rest buffered: from "Host: a\r\nAcc" it returns
// "Host: a" and keeps "Acc" for the next call.
bool Reader::ReadLine(std::string& line) {
  for (;;) {
    const auto end = buffer_.find("\r\n");
    if (end != std::string::npos) {
      line = buffer_.substr(0, end);
      buffer_.erase(0, end + 2);
      return true;
    }
    if (buffer_.size() > kMaxHeadSize || !Fill()) return false;
  }
}

bool Reader::ReadExact(std::size_t count, std::string& out) {
  while (buffer_.size() < count) {
    if (!Fill()) return false;
  }
  // Appends rather than assigns, so that the chunks of a chunked body add up in the request.
  out.append(buffer_, 0, count);
  buffer_.erase(0, count);
  return true;
}

bool Reader::ReadRequest(HttpTestRequest& request, const std::function<void()>& onContinue) {
  request = HttpTestRequest();
  std::string line;
  if (!ReadLine(line)) return false;
  const auto sp1 = line.find(' ');
  const auto sp2 = line.rfind(' ');
  // The first and last spaces delimit the target. "GET /a?b=1 HTTP/1.1" has them at 3 and 10,
  // giving the target "/a?b=1" and the path "/a"; a line with fewer than two spaces is refused.
  if (sp1 == std::string::npos || sp2 == sp1) return false;
  request.method = line.substr(0, sp1);
  request.target = line.substr(sp1 + 1, sp2 - sp1 - 1);
  request.version = line.substr(sp2 + 1);
  request.path = request.target.substr(0, request.target.find('?'));

  for (;;) {
    if (!ReadLine(line)) return false;
    if (line.empty()) break;
    const auto colon = line.find(':');
    if (colon == std::string::npos) return false;
    request.headers.emplace_back(Trim(line.substr(0, colon)), Trim(line.substr(colon + 1)));
  }

  // This must come before the body is read: the client may hold the body back until it gets the
  // interim answer, and both sides would wait.
  if (onContinue && ::strcasecmp(request.Header("Expect").c_str(), "100-continue") == 0) onContinue();

  if (::strcasecmp(request.Header("Transfer-Encoding").c_str(), "chunked") == 0) {
    for (;;) {
      if (!ReadLine(line)) return false;
      char* end = nullptr;
      // Chunk sizes are hexadecimal, and strtoul stops at an extension: "1a;x" means 26 bytes. The
      // data is followed by a CRLF of its own, which the empty line checked below consumes.
      const unsigned long size = std::strtoul(line.c_str(), &end, 16);
      if (end == line.c_str()) return false;
      if (size == 0) break;
      if (!ReadExact(size, request.body) || !ReadLine(line) || !line.empty()) return false;
    }
    do {  // trailers up to the empty line
      if (!ReadLine(line)) return false;
    } while (!line.empty());
    return true;
  }
  // Looked at only when the body is not chunked. With neither header the body is empty and nothing
  // more is read, as the connection may stay open for another request.
  const std::string length = request.Header("Content-Length");
  if (!length.empty()) {
    return ReadExact(std::strtoul(length.c_str(), nullptr, 10), request.body);
  }
  return true;
}

std::string Reader::TakeBuffered() {
  std::string rest;
  rest.swap(buffer_);
  return rest;
}

// ---------------------------------------------------------------- helpers

int ConnectLoopback(const std::string& host, std::uint16_t port) {
  // Names are compared, not resolved, so "localhost" leads to the IPv4 address below.
  if (!IsLoopbackHost(host)) return -1;
  const bool v6 = host == "::1" || host == "[::1]";
  const int fd = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  int rc = -1;
  if (v6) {
    sockaddr_in6 address;
    std::memset(&address, 0, sizeof address);
    address.sin6_family = AF_INET6;
    address.sin6_addr = in6addr_loopback;
    address.sin6_port = htons(port);
    rc = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  } else {
    sockaddr_in address;
    std::memset(&address, 0, sizeof address);
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    rc = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  }
  if (rc != 0) {
    ::close(fd);
    return -1;
  }
  const int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return fd;
}

bool IsLoopbackHost(const std::string& host) {
  return host == "127.0.0.1" || host == "localhost" || host == "::1" || host == "[::1]";
}

std::string ReasonPhrase(int status) {
  switch (status) {
    case 100: return "Continue";
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 407: return "Proxy Authentication Required";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    default: return "Status";
  }
}

void IgnoreSigpipe() {
  static const bool done = [] {
    ::signal(SIGPIPE, SIG_IGN);
    return true;
  }();
  (void)done;
}

}  // namespace http_io
}  // namespace test_support
