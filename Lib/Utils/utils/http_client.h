// The HTTP client: synchronous requests that collect the answer, requests that
// report to a callback, asynchronous requests on the task pool that can be
// cancelled, and the HTTP proxy helpers.
#pragma once

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>

#include "platform/vscore/http/connection_mode.h"
#include "platform/vscore/http/http_engine.h"
#include "platform/vscore/http/http_request.h"
#include "platform/vscore/net/stream_socket_client.h"
#include "platform/vscore/utils/string_pair_list.h"

namespace utils {

// The text of a request failure code ("Other Error" for codes outside the table).
const char* HttpRequestErrorText(int code);

// A callback that records one answer: its status (-1 until a head arrived),
// whether the request completed, its failure code (kOtherError until then)
// and, when asked to keep it, the response head. Subclasses take the body.
class AbstractSingleShotHttpRequestCallback : public AbstractHttpRequestCallback {
 public:
  explicit AbstractSingleShotHttpRequestCallback(bool keepHead);

  // Stores the status; false for a status of 0 or less, otherwise keeps the
  // head when asked to and answers true.
  bool OnHeader(int status, const HttpResponse& response) override;
  // Marks the request completed with the code; never asks for a repeat.
  MessageCompleteResult OnMessageComplete(Error_t code) override;

  int GetStatus() const { return status_; }
  bool IsCompleted() const { return completed_; }
  Error_t GetError() const { return error_; }
  const HttpResponse& GetResponse() const { return response_; }

 protected:
  int status_ = -1;
  bool completed_ = false;
  bool keepHead_;
  HttpResponse response_;
  Error_t error_ = kOtherError;
};

// Writes the body of an answer with a status of 1 or more to a stream.
class HttpRequestStreamingResult : public AbstractSingleShotHttpRequestCallback {
 public:
  // The sink may be null: the body is then dropped.
  HttpRequestStreamingResult(bool keepHead, std::ostream* sink);

  bool OnHeader(int status, const HttpResponse& response) override;
  // Writes to the sink while receiving; answers whether it is receiving.
  bool OnData(const char* data, std::size_t size) override;

 protected:
  std::ostream* sink_;
  bool receiving_ = false;
};

// Synchronous requests. Each answers the HTTP status (any status from 1 on,
// 4xx and 5xx included, with its body and head), or -1 when the request did
// not complete; on failure the outputs are left untouched and the failure is
// logged at debug level. They never throw for a failed request.
int PerformHttpRequest(const std::string& method, const std::string& url, const HttpRequestParams& params,
                       std::string* responseBody, HttpResponse* response);

// Builds the params from their defaults: the proxy's fields when a proxy is
// given, the body, the headers, the time limit in milliseconds and the mode;
// followRedirects false keeps redirects from being followed.
int PerformHttpRequest(const std::string& method, const std::string& url, const HttpProxyInfo* proxy,
                       const std::string& body, const StringPairList& headers, std::string* responseBody,
                       HttpResponse* response, int timeout, bool followRedirects, ConnectionMode mode);
int PerformHttpRequest(const std::string& method, const std::string& url, const std::string& body,
                       const StringPairList& headers, std::string* responseBody, HttpResponse* response, int timeout,
                       bool followRedirects, ConnectionMode mode);

// GET with the one header "Accept: */*".
int HttpGet(const std::string& url, const HttpProxyInfo* proxy, std::string* responseBody, HttpResponse* response,
            int timeout, bool followRedirects, ConnectionMode mode);
int HttpGet(const std::string& url, std::string* responseBody, HttpResponse* response, int timeout,
            bool followRedirects, ConnectionMode mode);

// POST with "Accept: */*" and, when the body is not empty, "Content-Type" with
// the given type (even an empty one).
int HttpPost(const std::string& url, const HttpProxyInfo* proxy, const std::string& body,
             const std::string& contentType, std::string* responseBody, HttpResponse* response, int timeout,
             bool followRedirects, ConnectionMode mode);
int HttpPost(const std::string& url, const std::string& body, const std::string& contentType, std::string* responseBody,
             HttpResponse* response, int timeout, bool followRedirects, ConnectionMode mode);

// Performs the request on the calling thread; the outcome is what the callback
// received. The first form can be cancelled through the wrapper from another
// thread.
void PerformHttpRequestWithCallback(HttpCancelWrapper& cancel, const std::string& method, const std::string& url,
                                    const HttpRequestParams& params, AbstractHttpRequestCallback* callback);
void PerformHttpRequestWithCallback(const std::string& method, const std::string& url, const HttpRequestParams& params,
                                    AbstractHttpRequestCallback* callback);

// Opens a tunnel to host:port through the proxy on the client. Answers the
// proxy's status, 0 when its answer did not parse, -1 on any other failure.
int ConnectThroughHttpProxy(const std::string& host, const std::string& port, const HttpProxyInfo& proxy,
                            StreamSocketClient& client, std::uint64_t maxAnswerSize, int timeoutMs,
                            ConnectionMode mode);

// Reads "scheme://[user[:password]@]host[:port]" (port 80 when none). True, and
// the output filled, only for a non-empty host and a port from 1 to 65535.
bool ParseHttpProxyUrl(const std::string& url, HttpProxyInfo& proxy);

// A request running as one task on the task pool. The callback is called on
// that task's thread and must outlive the request; it is never deleted here.
// Destroying the request cancels it and waits for its task.
class AsyncHttpRequest {
 public:
  // Starts the task. Throws std::runtime_error for a null callback or params
  // whose receive buffer size is 0.
  AsyncHttpRequest(const std::string& method, const std::string& url, AbstractHttpRequestCallback* callback,
                   const HttpRequestParams& params);
  ~AsyncHttpRequest();
  AsyncHttpRequest(const AsyncHttpRequest&) = delete;
  AsyncHttpRequest& operator=(const AsyncHttpRequest&) = delete;

  // A new request, or an empty pointer (and an error logged) when it could not
  // be started.
  static std::shared_ptr<AsyncHttpRequest> Invoke(const std::string& method, const std::string& url,
                                                  AbstractHttpRequestCallback* callback,
                                                  const HttpRequestParams& params);

  // Blocks until the task has finished.
  void Wait();
  bool IsCompleted();
  // Asks the request to stop and returns at once; safe from any thread.
  void Cancel();
  void CancelAndWait();

 private:
  class Private;
  std::unique_ptr<Private> d_;
};

}  // namespace utils
