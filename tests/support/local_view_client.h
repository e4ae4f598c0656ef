// A client of the local view on 127.0.0.1, for the tests and the benchmark:
// plain requests, the login, and a WebSocket that collects what the service
// sends. Blocking; every wait is bounded, so a fault fails a test instead of
// hanging it.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/verb.hpp>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace test_support {

using LocalViewHeaders = std::vector<std::pair<std::string, std::string>>;

struct LocalViewReply {
  int status = 0;
  std::string body;
  LocalViewHeaders headers;
  // A header's value; empty when the reply has none.
  std::string Header(const std::string& name) const;
  // The session cookie's "name=value" of a Set-Cookie header, for the next request.
  std::string Cookie() const;
};

class LocalViewClient {
 public:
  // HTTPS when caFile is given: the service's certificate is checked against it.
  explicit LocalViewClient(std::uint16_t port, std::string caFile = std::string(),
                           std::chrono::seconds bound = std::chrono::seconds(30));

  // One request on a connection of its own. Throws boost::system::system_error
  // when the service cannot be reached or does not answer.
  LocalViewReply Fetch(boost::beast::http::verb method, const std::string& target, const std::string& body = "",
                       const std::string& cookie = "", const LocalViewHeaders& headers = {}) const;
  LocalViewReply Get(const std::string& target, const std::string& cookie = "") const {
    return Fetch(boost::beast::http::verb::get, target, "", cookie);
  }
  // The session cookie of a login; empty when it is refused.
  std::string LogIn(const std::string& password) const;

  std::uint16_t Port() const { return port_; }
  // Connects from this loopback address (127.x.y.z) instead of 127.0.0.1:
  // what many clients look like to the service.
  void SetSourceAddress(std::string address) { source_ = std::move(address); }
  // Speaks only this version of TLS (TLS1_2_VERSION, TLS1_3_VERSION); 0, the
  // default, lets the two sides agree on one.
  void SetTlsVersion(int version) { tlsVersion_ = version; }
  // What a browser sends as the Host of this service, and as the Origin of its page.
  std::string Host() const;
  std::string Origin() const;

 private:
  friend class LocalViewSocket;
  friend class LocalViewPinger;
  // Opens the stream's socket from the source address and connects it.
  void Connect(boost::asio::io_context& io, boost::beast::tcp_stream& stream) const;
  // A client's TLS context that trusts caFile, of the version asked.
  std::unique_ptr<boost::asio::ssl::context> TlsContext() const;

  std::uint16_t port_;
  std::string source_;
  std::string caFile_;
  std::chrono::seconds bound_;
  int tlsVersion_ = 0;
};

// A WebSocket to the service. A client that does not read answers no ping:
// it is what a dead browser looks like to the service.
class LocalViewSocket {
 public:
  struct Message {
    bool binary = false;
    std::string data;
  };

  // Opens `target` with the cookie and the client's Origin (headers replace
  // or add to them; an empty value leaves the header out).
  LocalViewSocket(const LocalViewClient& client, const std::string& target, const std::string& cookie,
                  const LocalViewHeaders& headers = {});
  ~LocalViewSocket();
  LocalViewSocket(const LocalViewSocket&) = delete;
  LocalViewSocket& operator=(const LocalViewSocket&) = delete;

  // 101 once upgraded; else the status and the text of the service's refusal.
  int Status() const { return status_; }
  const std::string& Refusal() const { return refusal_; }

  // The next message; false once the connection is closed (or broken, or
  // silent past the bound): Ended says how.
  bool Read(Message& message);
  // Messages until one for which `last` holds (included); false when the
  // connection ended first.
  template <class Last>
  bool ReadUntil(std::vector<Message>& messages, Last last) {
    Message message;
    while (Read(message)) {
      messages.push_back(message);
      if (last(messages.back())) return true;
    }
    return false;
  }
  // Everything until the service closes the connection.
  std::vector<Message> ReadUntilClosed();
  void SendText(const std::string& text);
  // A close of our own (what the service still sends meanwhile is dropped).
  void Close();
  // Empty while open; "closed" after a clean close (CloseCode), else the error.
  const std::string& Ended() const { return ended_; }
  int CloseCode() const { return closeCode_; }
  // The text of the service's close.
  const std::string& CloseReason() const { return closeReason_; }

 private:
  class Private;
  std::unique_ptr<Private> d_;
  int status_ = 0;
  std::string refusal_;
  std::string ended_;
  int closeCode_ = 0;
  std::string closeReason_;
};

// A client of a stream that sends pings (or pongs, which ask for no answer)
// as fast as it can and never reads what the service sends (after the
// upgrade), on a thread of its own until the service cuts it off or it goes.
class LocalViewPinger {
 public:
  LocalViewPinger(const LocalViewClient& client, const std::string& target, const std::string& cookie,
                  bool pongs = false);
  ~LocalViewPinger();
  LocalViewPinger(const LocalViewPinger&) = delete;
  LocalViewPinger& operator=(const LocalViewPinger&) = delete;

  // 101 once upgraded.
  int Status() const { return status_; }
  // Whether the service closed the connection: a write failed.
  bool CutOff() const;

 private:
  class Private;
  std::unique_ptr<Private> d_;
  int status_ = 0;
};

}  // namespace test_support
