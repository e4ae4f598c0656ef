/*
 * Performs HTTP requests through one engine call, impl::PerformHttpRequestWithCallbackImpl, whose
 * outcome reaches the caller by way of a callback. The GET and POST helpers add headers, the
 * longer overloads turn their arguments into HttpRequestParams, and these calls end in the params
 * form of PerformHttpRequest, which gathers the answer and hands it out only after success. The
 * asynchronous class makes the same engine call in a pool task and shares a cancel wrapper with
 * it, so the task has to end before the object goes. The proxy helpers stand apart from this path.
 */
#include "utils/http_client.h"

#include <exception>
#include <sstream>
#include <stdexcept>

#include "platform/vscore/utils/mutex.h"
#include "platform/vscore/utils/task_pool.h"
#include "platform/vscore/utils/url.h"
#include "ulxlog/log.h"

namespace utils {

// GetError() is passed in here as a plain int, so the case numbers have to stay in step with the
// values of Error_t. The results are string literals, which callers must not free.
const char* HttpRequestErrorText(int code) {
  switch (code) {
    case 0: return "No error";
    case 1: return "Invalid URL";
    case 2: return "Unable to connect to to proxy";
    case 3: return "Unable to connect to server";
    case 4: return "Unable to establish secure connection";
    case 5: return "Unable to send HTTP-request";
    case 6: return "Unable to perform redirect";
    case 7: return "Unable to determine HTTP-response content length";
    case 8: return "Unable to read HTTP-response header";
    case 9: return "Unable to parse HTTP-response header";
    case 10: return "Failed to read HTTP-response";
    case 11: return "Failed to input in chunked encoding";
    case 12: return "Operation was canceled";
    case 13: return "Timeout has been exceeded";
    default: return "Other Error";
  }
}

// ---------------------------------------------------------------- callbacks

AbstractSingleShotHttpRequestCallback::AbstractSingleShotHttpRequestCallback(bool keepHead) : keepHead_(keepHead) {}

bool AbstractSingleShotHttpRequestCallback::OnHeader(int status, const HttpResponse& response) {
  status_ = status;
  // The status is stored before this test, so a refused answer still shows its 0 or negative
  // status through GetStatus().
  if (status <= 0) return false;
  if (keepHead_) response_ = response;
  return true;
}

AbstractHttpRequestCallback::MessageCompleteResult AbstractSingleShotHttpRequestCallback::OnMessageComplete(
    Error_t code) {
  // Tells a request that ended in failure from one that never reported its end; PerformHttpRequest
  // checks this before the status and the error.
  completed_ = true;
  error_ = code;
  return MessageCompleteResult{false, 0};
}

HttpRequestStreamingResult::HttpRequestStreamingResult(bool keepHead, std::ostream* sink)
    : AbstractSingleShotHttpRequestCallback(keepHead), sink_(sink) {}

bool HttpRequestStreamingResult::OnHeader(int status, const HttpResponse& response) {
  status_ = status;
  if (status < 1) return false;
  if (keepHead_) response_ = response;
  // Opens OnData(). A first head with status 0 has returned above, so its body data is turned
  // away, while the page of a 404 is written just as the body of a 200 is.
  receiving_ = true;
  return true;
}

bool HttpRequestStreamingResult::OnData(const char* data, std::size_t size) {
  // A null sink drops the bytes without changing the answer, so a caller who wants only the head
  // does not have the transfer refused.
  if (receiving_ && sink_ != nullptr) sink_->write(data, static_cast<std::streamsize>(size));
  return receiving_;
}

// ---------------------------------------------------------------- synchronous

int PerformHttpRequest(const std::string& method, const std::string& url, const HttpRequestParams& params,
                       std::string* responseBody, HttpResponse* response) {
  // The body collects in a local stream, so a transfer that breaks halfway leaves the caller's
  // string alone. A null output switches off its part: the head is not kept, or the body is
  // dropped.
  std::ostringstream body;
  HttpRequestStreamingResult result(response != nullptr, responseBody != nullptr ? &body : nullptr);
  PerformHttpRequestWithCallback(method, url, params, &result);

  if (!result.IsCompleted()) {
    ULX_DEBUG(utils) << "<utils::PerformHttpRequest> Failed to complete PerformHttpRequestWithCallback()";
    return -1;
  }
  if (result.GetStatus() <= 0 || result.GetError() != AbstractHttpRequestCallback::kNoError) {
    ULX_DEBUG(utils) << "<utils::PerformHttpRequest> Request failed, status: " << result.GetStatus()
                     << ", error: " << HttpRequestErrorText(result.GetError());
    return result.GetStatus();
  }
  // Reached only with a status of at least 1 and kNoError. A complete 404 answer qualifies, so its
  // head and body are delivered and 404 is returned.
  if (response != nullptr) *response = result.GetResponse();
  if (responseBody != nullptr) *responseBody = body.str();
  return result.GetStatus();
}

int PerformHttpRequest(const std::string& method, const std::string& url, const HttpProxyInfo* proxy,
                       const std::string& body, const StringPairList& headers, std::string* responseBody,
                       HttpResponse* response, int timeout, bool followRedirects, ConnectionMode mode) {
  HttpRequestParams params;
  if (proxy != nullptr) {
    params.proxyHost = proxy->host;
    params.proxyPort = proxy->port;
    params.proxyUser = proxy->user;
    params.proxyPassword = proxy->password;
  }
  params.body = body;
  params.headers = headers.Pairs();
  params.timeout = timeout;
  params.connectionMode = mode;
  // 0 permits no redirect; when redirects are wanted, the default limit of HttpRequestParams stays
  // in force.
  if (!followRedirects) params.maxRedirects = 0;
  return PerformHttpRequest(method, url, params, responseBody, response);
}

int PerformHttpRequest(const std::string& method, const std::string& url, const std::string& body,
                       const StringPairList& headers, std::string* responseBody, HttpResponse* response, int timeout,
                       bool followRedirects, ConnectionMode mode) {
  return PerformHttpRequest(method, url, nullptr, body, headers, responseBody, response, timeout, followRedirects,
                            mode);
}

int HttpGet(const std::string& url, const HttpProxyInfo* proxy, std::string* responseBody, HttpResponse* response,
            int timeout, bool followRedirects, ConnectionMode mode) {
  StringPairList headers;
  headers.AddValue("Accept", "*/*");
  return PerformHttpRequest("GET", url, proxy, std::string(), headers, responseBody, response, timeout, followRedirects,
                            mode);
}

int HttpGet(const std::string& url, std::string* responseBody, HttpResponse* response, int timeout,
            bool followRedirects, ConnectionMode mode) {
  return HttpGet(url, nullptr, responseBody, response, timeout, followRedirects, mode);
}

int HttpPost(const std::string& url, const HttpProxyInfo* proxy, const std::string& body,
             const std::string& contentType, std::string* responseBody, HttpResponse* response, int timeout,
             bool followRedirects, ConnectionMode mode) {
  StringPairList headers;
  headers.AddValue("Accept", "*/*");
  if (!body.empty()) headers.AddValue("Content-Type", contentType);
  return PerformHttpRequest("POST", url, proxy, body, headers, responseBody, response, timeout, followRedirects, mode);
}

int HttpPost(const std::string& url, const std::string& body, const std::string& contentType, std::string* responseBody,
             HttpResponse* response, int timeout, bool followRedirects, ConnectionMode mode) {
  return HttpPost(url, nullptr, body, contentType, responseBody, response, timeout, followRedirects, mode);
}

// ---------------------------------------------------------------- callback requests

void PerformHttpRequestWithCallback(HttpCancelWrapper& cancel, const std::string& method, const std::string& url,
                                    const HttpRequestParams& params, AbstractHttpRequestCallback* callback) {
  impl::PerformHttpRequestWithCallbackImpl(cancel, method, url, params, callback);
}

void PerformHttpRequestWithCallback(const std::string& method, const std::string& url, const HttpRequestParams& params,
                                    AbstractHttpRequestCallback* callback) {
  // The engine takes a wrapper in either form. This one is local, so the caller has no handle to
  // cancel with.
  HttpCancelWrapper cancel;
  impl::PerformHttpRequestWithCallbackImpl(cancel, method, url, params, callback);
}

// ---------------------------------------------------------------- proxy

int ConnectThroughHttpProxy(const std::string& host, const std::string& port, const HttpProxyInfo& proxy,
                            StreamSocketClient& client, std::uint64_t maxAnswerSize, int timeoutMs,
                            ConnectionMode mode) {
  int status = 0;
  const int code = impl::ConnectThroughHttpProxyImpl(host, port, proxy, client, maxAnswerSize, timeoutMs, mode, status);
  // The status counts only with kNoError. If the engine reports kNoError and a proxy status of
  // 407, 407 is returned, so a positive result alone does not mean that the tunnel is open.
  if (code == AbstractHttpRequestCallback::kNoError) return status;
  if (code == AbstractHttpRequestCallback::kHeaderParseFailed) return 0;
  return -1;
}

bool ParseHttpProxyUrl(const std::string& url, HttpProxyInfo& proxy) {
  Url parsed;
  if (!parsed.Parse(url, true)) return false;
  const std::string host = parsed.Host();
  const int port = parsed.Port(80);
  // Port 0 and port 70000 fail here, as does an empty host; a URL without a port arrives with 80
  // and passes.
  if (port < 1 || port > 65535 || host.empty()) return false;
  std::string user;
  std::string password;
  ParseUrlEscapedUserInfo(parsed.UserInfo(), &user, &password);
  // Written only after the checks, so a false result leaves proxy as it was. The four fields are
  // replaced together, and no user or password from an earlier use of the struct survives.
  proxy.host = host;
  proxy.port = port;
  proxy.user = user;
  proxy.password = password;
  return true;
}

// ---------------------------------------------------------------- asynchronous

class AsyncHttpRequest::Private {
 public:
  Private(const std::string& method, const std::string& url, AbstractHttpRequestCallback* callback,
          const HttpRequestParams& params)
      : method_(method), url_(url), params_(params), callback_(callback) {
    // Checked before the task starts, so a throw here leaves no task behind that could use the
    // half-built object.
    if (callback_ == nullptr || params_.receiveBufferSize == 0) {
      throw std::runtime_error("utils::AsyncHttpRequest::Private::Private(): Invalid params");
    }
    // Comes last because the task may run at once and uses the members set above. It captures the
    // bare this pointer, so the object must keep its address and outlive the task. TaskFunc() must
    // not touch result_, which may still be unassigned while it runs.
    result_ = InvokeAsyncTask([this] { TaskFunc(); });
  }

  // Exceptions end here and are only logged. Wait() and IsCompleted() therefore tell that the task
  // is over, not whether the request succeeded; that is for the callback to record.
  void TaskFunc() {
    try {
      impl::PerformHttpRequestWithCallbackImpl(cancel_, method_, url_, params_, callback_);
    } catch (const std::exception& e) {
      ULX_ERROR(utils) << "<utils::AsyncHttpRequest::Private::TaskFunc> Error: " << e.what();
    } catch (...) {
      ULX_ERROR(utils) << "<utils::AsyncHttpRequest::Private::TaskFunc> Unknown exception";
    }
  }

  void Cancel() {
    // The wrapper takes its own mutex; a second cancel changes nothing.
    if (!cancel_.IsCancelled()) cancel_.Cancel();
  }

  void Wait() {
    ScopedLock<ThreadMutex> lock(resultMutex_);
    if (result_) result_->Wait();
  }

  bool IsCompleted() {
    ScopedLock<ThreadMutex> lock(resultMutex_);
    // A missing task handle counts as completed, in line with Wait(), which then has nothing to
    // wait for.
    return !result_ || result_->IsReady();
  }

 private:
  HttpCancelWrapper cancel_;
  ThreadMutex resultMutex_;
  std::shared_ptr<AsyncTaskResult> result_;
  std::string method_;
  std::string url_;
  HttpRequestParams params_;
  AbstractHttpRequestCallback* callback_;
};

AsyncHttpRequest::AsyncHttpRequest(const std::string& method, const std::string& url,
                                   AbstractHttpRequestCallback* callback, const HttpRequestParams& params)
    : d_(new Private(method, url, callback, params)) {}

// The task works on members of d_, so they may be freed only after it has ended. Do not destroy
// the object from inside its own callback: the task would wait for itself.
AsyncHttpRequest::~AsyncHttpRequest() { CancelAndWait(); }

std::shared_ptr<AsyncHttpRequest> AsyncHttpRequest::Invoke(const std::string& method, const std::string& url,
                                                           AbstractHttpRequestCallback* callback,
                                                           const HttpRequestParams& params) {
  // Turns constructor failures into an empty pointer: a null callback, for instance, throws in
  // Private and is logged here.
  try {
    return std::make_shared<AsyncHttpRequest>(method, url, callback, params);
  } catch (const std::exception& e) {
    ULX_ERROR(utils) << "<utils::AsyncHttpRequest::Invoke> Error: " << e.what();
  } catch (...) {
    ULX_ERROR(utils) << "<utils::AsyncHttpRequest::Invoke> Unknown exception";
  }
  return std::shared_ptr<AsyncHttpRequest>();
}

void AsyncHttpRequest::Wait() { d_->Wait(); }

bool AsyncHttpRequest::IsCompleted() { return d_->IsCompleted(); }

void AsyncHttpRequest::Cancel() { d_->Cancel(); }

void AsyncHttpRequest::CancelAndWait() {
  // Cancelling has to come first; otherwise Wait() would last until the request ended by itself.
  Cancel();
  Wait();
}

}  // namespace utils
