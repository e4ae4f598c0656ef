// The records an HTTP request is described by and the callback interface the
// request engine reports to.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/vscore/http/connection_mode.h"

namespace utils {

// Ordered (name, value) header lines.
using HttpHeaderList = std::vector<std::pair<std::string, std::string>>;

struct HttpProxyInfo {
  std::string host;  // empty: no proxy
  std::int32_t port = 0;
  std::string user;  // empty: no authentication
  std::string password;
};

// The head of the final response, as it arrived.
struct HttpResponse {
  std::string version;  // "HTTP/1.1"
  std::string code;     // the status code as sent, "404"
  std::string reason;   // the reason phrase, "Not Found"
  HttpHeaderList headers;
};

struct HttpRequestParams {
  HttpHeaderList headers;  // sent in this order after the engine's own lines
  std::string body;
  // The whole request, connecting included, in milliseconds; negative: no limit.
  std::int32_t timeout = -1;
  // Connecting (and the TLS handshake); negative: only `timeout` applies.
  std::int32_t connectTimeout = -1;
  // Longest pause while the request is being sent / while the response is
  // awaited or read; negative: no limit.
  std::int32_t sendTimeout = -1;
  std::int32_t receiveTimeout = -1;
  // Redirects followed at most; 0 hands a redirect to the callback as it is.
  std::int32_t maxRedirects = 4;
  // Sends the request body in chunked encoding, taking it piece by piece from
  // the callback's GetNextInputData; `body` is then not sent.
  bool chunkedInput = false;
  std::string proxyHost;  // HTTP proxy; empty: direct connection
  std::int32_t proxyPort = 0;
  std::string proxyUser;
  std::string proxyPassword;
  // Transfer buffer sizes in bytes; the engine rounds them to what it supports.
  // The receive size bounds the pieces handed to OnData.
  std::uint64_t sendBufferSize = 2048;
  std::uint64_t receiveBufferSize = 1024;
  bool tcpKeepAlive = false;
  // TLS: check the server's certificate chain / that it names the host.
  bool verifyPeer = true;
  bool verifyHost = true;
  ConnectionMode connectionMode = kConnectionModeAny;
  // Reads the body until the server closes, whatever Content-Length says.
  bool ignoreContentLength = false;
};

// What a request reports to. The engine calls it on the thread that runs the
// request: OnHeader once the final response head is known, OnData for each
// piece of the body, and OnMessageComplete exactly once at the end.
class AbstractHttpRequestCallback {
 public:
  enum Error_t : std::int32_t {
    kNoError = 0,
    kInvalidUrl = 1,
    kProxyConnectFailed = 2,
    kConnectFailed = 3,
    kSecureConnectFailed = 4,
    kSendFailed = 5,
    kRedirectFailed = 6,
    kContentLengthUnknown = 7,
    kHeaderReadFailed = 8,
    kHeaderParseFailed = 9,
    kResponseReadFailed = 10,
    kChunkedInputFailed = 11,
    kCanceled = 12,
    kTimeout = 13,
    kOtherError = 14,
  };

  // Answer of OnMessageComplete: with repeat set, the engine performs the same
  // request again after delayMs milliseconds (unless it is cancelled first).
  struct MessageCompleteResult {
    bool repeat = false;
    std::int32_t delayMs = 0;
  };

  // One piece of a chunked request body. A piece of size 0 ends the body; a
  // non-zero status fails the request with kChunkedInputFailed.
  struct InputChunk {
    const void* data = nullptr;
    std::uint64_t size = 0;
    std::int32_t status = 0;
  };

  virtual ~AbstractHttpRequestCallback() = default;

  // False stops the request (it then ends with kOtherError). A status of 0 or
  // less means no response.
  virtual bool OnHeader(int status, const HttpResponse& response) = 0;
  // False stops the request (it then ends with kOtherError).
  virtual bool OnData(const char* data, std::size_t size) = 0;
  virtual MessageCompleteResult OnMessageComplete(Error_t code) = 0;
  virtual InputChunk GetNextInputData() { return InputChunk{}; }
};

}  // namespace utils
