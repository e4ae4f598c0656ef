// A loopback port that refuses connections for as long as the object lives.
#pragma once

#include <cstdint>
#include <string>

namespace test_support {

// A TCP socket bound to 127.0.0.1 on a port the kernel chose, never listening:
// connecting to it is refused, and since the port stays taken, no other program
// on the machine can start listening there while the test runs.
class RefusedPort {
 public:
  RefusedPort();
  ~RefusedPort();
  RefusedPort(const RefusedPort&) = delete;
  RefusedPort& operator=(const RefusedPort&) = delete;

  std::uint16_t Port() const { return port_; }
  // "http://127.0.0.1:<port>/"
  std::string Url() const;

 private:
  int fd_ = -1;
  std::uint16_t port_ = 0;
};

// A loopback port nothing listens on now (the kernel's choice, let go at once),
// for a server the caller starts, which binds it itself.
std::uint16_t FreeLoopbackPort();

}  // namespace test_support
