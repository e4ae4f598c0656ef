// A loopback HTTP proxy for tests: CONNECT tunnels and absolute-form requests
// ("GET http://127.0.0.1:port/path"), with basic authentication when it is
// given credentials. It forwards to loopback addresses only and refuses
// everything else with 403.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "http_test_server.h"

namespace test_support {

class HttpTestProxy {
 public:
  // An empty user means no authentication is asked for.
  explicit HttpTestProxy(std::string user = std::string(), std::string password = std::string());
  // Closes every connection and joins its threads.
  ~HttpTestProxy();
  HttpTestProxy(const HttpTestProxy&) = delete;
  HttpTestProxy& operator=(const HttpTestProxy&) = delete;

  std::uint16_t Port() const { return port_; }

  // Requests as they reached the proxy (target in the form the client sent).
  std::vector<HttpTestRequest> Requests() const;
  // Requests refused with 407.
  std::size_t Refused() const;
  // CONNECT tunnels opened.
  std::size_t Tunnels() const;

 private:
  class Private;
  std::unique_ptr<Private> d_;
  std::uint16_t port_ = 0;
};

}  // namespace test_support
