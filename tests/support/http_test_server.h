// A scripted HTTP/1.1 server on 127.0.0.1 (plain or TLS) that plays the cloud,
// a camera or any other peer in tests. Replies are scripted per path or by a
// handler; a reply can be held at a gate until the test opens it, so a test
// can act while a response is half sent. Every request is logged.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace test_support {

using HttpTestHeaders = std::vector<std::pair<std::string, std::string>>;

// Case-insensitive lookup of the first header of the name; empty when absent.
std::string FindHttpHeader(const HttpTestHeaders& headers, const std::string& name);
bool HasHttpHeader(const HttpTestHeaders& headers, const std::string& name);

// A point a reply stops at until the test opens it. The server tells the gate
// when it has arrived there, so the test can wait for that moment.
class HttpTestGate {
 public:
  void Open();
  // Waits until the server has arrived at the gate (it may be open already).
  bool WaitReached(std::chrono::milliseconds timeout = std::chrono::seconds(10));
  bool IsReached() const;

  // For the server: marks the gate reached and waits until it is opened or
  // aborted; true when opened.
  bool Pass();
  // For the server's destructor: lets every waiter go for good.
  void Abort();

 private:
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  bool open_ = false;
  bool aborted_ = false;
  bool reached_ = false;
};

struct HttpTestRequest {
  std::string method;
  std::string target;  // as sent: "/path?query" or an absolute URL
  std::string path;    // target without the query
  std::string version;
  HttpTestHeaders headers;
  std::string body;  // de-chunked when it came chunked

  std::string Header(const std::string& name) const { return FindHttpHeader(headers, name); }
  bool HasHeader(const std::string& name) const { return HasHttpHeader(headers, name); }
};

struct HttpTestReply {
  int status = 200;
  std::string reason;  // empty: the usual phrase of the status
  HttpTestHeaders headers;
  // The body, sent piece by piece (with chunked, one chunk per piece).
  std::vector<std::string> parts;
  bool chunked = false;
  // No Content-Length: the end of the body is the end of the connection.
  bool closeDelimited = false;
  // Closes the connection after this reply even when the client keeps it.
  bool close = false;
  // When not empty, sent as it stands in place of everything above, and the
  // connection closes after it.
  std::string raw;
  // Closes the connection without answering.
  bool hangUp = false;
  // Holds before anything is sent.
  std::shared_ptr<HttpTestGate> headGate;
  // Holds before body piece bodyGatePart (after the head and the pieces
  // before it).
  std::shared_ptr<HttpTestGate> bodyGate;
  std::size_t bodyGatePart = 0;

  // Content-Length is added unless the headers name it, or the reply is chunked
  // or close-delimited.
  static HttpTestReply Text(int status, std::string body, std::string contentType = "text/plain");
  static HttpTestReply Chunked(int status, std::vector<std::string> parts, std::string contentType = "text/plain");
  static HttpTestReply Redirect(int status, std::string location);
  static HttpTestReply Raw(std::string bytes);
  static HttpTestReply HangUp();
  HttpTestReply& Header(std::string name, std::string value);
};

class HttpTestServer {
 public:
  using Handler = std::function<HttpTestReply(const HttpTestRequest&)>;

  // Listens on an ephemeral port of 127.0.0.1; with tls, speaks HTTPS with the
  // certificate of TestCertificates::Shared(). Unknown paths get 404.
  explicit HttpTestServer(bool tls = false);
  // Opens (aborts) every gate of its replies, closes every connection and
  // joins its threads.
  ~HttpTestServer();
  HttpTestServer(const HttpTestServer&) = delete;
  HttpTestServer& operator=(const HttpTestServer&) = delete;

  // The reply for a path (the target without its query), any method.
  void On(const std::string& path, HttpTestReply reply);
  // Replies for a path in turn; the last one repeats.
  void OnSequence(const std::string& path, std::vector<HttpTestReply> replies);
  // Asked when no path matches.
  void SetHandler(Handler handler);

  std::uint16_t Port() const { return port_; }
  bool IsTls() const { return tls_; }
  // "http://127.0.0.1:port" + path (https with TLS).
  std::string Url(const std::string& path = "/") const;

  std::vector<HttpTestRequest> Requests() const;
  // Waits until at least count requests have arrived in full.
  bool WaitForRequests(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
  // Connections accepted so far (a TLS handshake that failed counts too).
  std::size_t Connections() const;

 private:
  class Private;
  std::unique_ptr<Private> d_;
  std::uint16_t port_ = 0;
  bool tls_ = false;
};

}  // namespace test_support
