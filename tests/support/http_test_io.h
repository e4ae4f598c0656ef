// Socket plumbing shared by the loopback HTTP server and proxy. Blocking I/O;
// an owner stops a blocked worker by shutting its socket down.
#pragma once

#include <openssl/ssl.h>

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "http_test_server.h"

namespace test_support {
namespace http_io {

// A listening socket on 127.0.0.1 with an ephemeral port, and a thread that
// accepts on it until the acceptor stops.
class Acceptor {
 public:
  // Calls onAccept(fd) on the accepting thread for each connection.
  explicit Acceptor(std::function<void(int)> onAccept);
  ~Acceptor();  // Stop()
  Acceptor(const Acceptor&) = delete;
  Acceptor& operator=(const Acceptor&) = delete;

  std::uint16_t Port() const { return port_; }
  // Stops accepting and joins the thread; idempotent.
  void Stop();

 private:
  void Run();

  std::function<void(int)> onAccept_;
  int listenFd_ = -1;
  int wakeFds_[2] = {-1, -1};
  std::uint16_t port_ = 0;
  std::thread thread_;
};

// Worker threads with their sockets: Stop shuts every registered socket down,
// which ends every blocked read or write, and joins the workers.
class Workers {
 public:
  ~Workers();  // Stop()
  // Runs work on a new thread unless stopping; false (and nothing run) then.
  bool Start(std::function<void()> work);
  // A socket that Stop shuts down; false when stopping already.
  bool Register(int fd);
  // Called before the owner closes the socket.
  void Unregister(int fd);
  // Runs before the sockets are shut down (for opening gates, say).
  void Stop(const std::function<void()>& beforeShutdown = nullptr);

 private:
  std::mutex mutex_;
  bool stopping_ = false;
  std::set<int> fds_;
  std::vector<std::thread> threads_;
};

// One connection, plain or TLS. Closes (and unregisters) the socket when it goes.
class Stream {
 public:
  Stream(int fd, SSL_CTX* tls, Workers* workers);
  ~Stream();
  Stream(const Stream&) = delete;
  Stream& operator=(const Stream&) = delete;

  // The server side of the TLS handshake; true at once for a plain stream.
  bool Accept();
  // Up to size bytes; 0 at the end of the stream or on an error.
  std::size_t Read(char* buffer, std::size_t size);
  bool Write(const std::string& data);
  int Fd() const { return fd_; }

 private:
  int fd_;
  SSL* ssl_ = nullptr;
  Workers* workers_;
};

// Reads HTTP messages from a stream, keeping what arrived past their end.
class Reader {
 public:
  explicit Reader(Stream& stream) : stream_(stream) {}
  // A request with its body; false at the end of the stream or when it does
  // not parse. onContinue runs when the client waits for "100 Continue".
  bool ReadRequest(HttpTestRequest& request, const std::function<void()>& onContinue = nullptr);
  // Whatever was read past the last message.
  std::string TakeBuffered();

 private:
  bool Fill();
  bool ReadLine(std::string& line);
  bool ReadExact(std::size_t count, std::string& out);

  Stream& stream_;
  std::string buffer_;
};

// Connects to a loopback address; -1 on failure.
int ConnectLoopback(const std::string& host, std::uint16_t port);
// Whether the host names this machine's loopback interface.
bool IsLoopbackHost(const std::string& host);

// "OK", "Not Found", ... for a status.
std::string ReasonPhrase(int status);

// Ignores SIGPIPE for the process: writing to a peer that went away must fail,
// not kill the test.
void IgnoreSigpipe();

}  // namespace http_io
}  // namespace test_support
