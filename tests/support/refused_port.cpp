/*
 * Keeps one bound socket from constructor to destructor and reads its port number back once, so
 * Port and Url only use the stored value.
 */
#include "refused_port.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace test_support {

RefusedPort::RefusedPort() {
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) throw std::runtime_error("RefusedPort: no socket");
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof addr;
  // The zeroed sin_port asks the kernel for a port, which getsockname writes back into addr. A
  // throwing constructor runs no destructor, hence the explicit close.
  if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &length) != 0) {
    ::close(fd_);
    throw std::runtime_error("RefusedPort: cannot bind a loopback port");
  }
  port_ = ntohs(addr.sin_port);
}

RefusedPort::~RefusedPort() { ::close(fd_); }

std::string RefusedPort::Url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

std::uint16_t FreeLoopbackPort() { return RefusedPort().Port(); }

}  // namespace test_support
