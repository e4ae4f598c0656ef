/*
 * Carries the cloud client's requests over HTTP and turns each reply into a JSON value or a thrown
 * error. Both routes join the path to the client's base URL, encode any pairs as a form, hand the
 * outcome to the log function and end in ParseApiResponse. The synchronous functions do this in
 * one call; AsyncApiRequest splits it, starting in Invoke, logging on completion and judging the
 * reply in GetResponse. They share one time limit, which is read afresh when a request starts.
 */
#include "korvane_rest/api_request.h"

#include <atomic>
#include <climits>
#include <cmath>
#include <utility>

#include <json/reader.h>

#include "korvane_rest/client.h"
#include "korvane_rest/errors.h"
#include "platform/vscore/utils/url.h"
#include "utils/http_client.h"

namespace korvane_rest {
namespace details {
namespace {

constexpr char kFormType[] = "application/x-www-form-urlencoded";

// Relaxed order is enough, as no other data is published through this number. A change reaches
// only requests started later; a running one keeps the limit it was given.
std::atomic<int> requestTimeout{kDefaultRequestTimeoutMs};

// Whole milliseconds of a wait given in seconds, truncated toward zero and
// kept within 0..INT_MAX (a negative, absurd or non-numeric wait means
// "ask again at once" rather than a conversion without a defined result).
int WaitInMilliseconds(const Json::Value& seconds) {
  const double ms = seconds.isConvertibleTo(Json::realValue) ? seconds.asDouble() * 1000.0 : NAN;
  // Written as a negated test so that NAN, for which > is false, also ends here. 2.5 seconds give
  // 2500; 0.0004 seconds give 0.4, which passes this test and is cut to 0 by the cast.
  if (!(ms > 0.0)) return 0;
  if (ms >= static_cast<double>(INT_MAX)) return INT_MAX;
  return static_cast<int>(ms);
}

Json::Value ParseEnvelope(const std::string& body) {
  Json::Value document;
  Json::Reader reader;
  if (!reader.parse(body, document, false) || !document.isObject()) throw BadDataError();
  if (!document.isMember("success") || !document.isMember("response")) throw BadDataError();
  const Json::Value& response = document["response"];
  // The return by value copies the member out before the local document goes. A string as
  // "success" makes the JSON library throw, which ParseApiResponse turns into Error.
  if (document["success"].asBool()) return response;

  if (!response.isMember("code")) throw BadDataError();
  const int code = static_cast<int>(response["code"].asUInt());
  std::string message = response.get("message", "").asString();
  if (code == TooFrequentApiError::kCode) {
    // A refusal without "details" counts as 30 seconds, so the error then carries 30000 ms.
    throw TooFrequentApiError(std::move(message), WaitInMilliseconds(response.get("details", 30.0)));
  }
  throw ApiError(code, std::move(message));
}

void Log(const LogRequestFunction& log, const std::string& url, const std::string& data, int status,
         const std::string& body) {
  if (log) log(url, data, status, body);
}

}  // namespace

int GetRequestTimeout() { return requestTimeout.load(std::memory_order_relaxed); }

int SetRequestTimeout(int milliseconds) { return requestTimeout.exchange(milliseconds, std::memory_order_relaxed); }

// Escaping both halves keeps an & or = inside a value from being read as a separator. The pairs
// (a, 1) and (b, 2) give "a=1&b=2"; an empty list gives an empty text, which callers test to leave
// out the query or the content type.
std::string EncodeForm(const utils::StringPairList& pairs) {
  std::string form;
  for (const auto& [key, value] : pairs) {
    if (!form.empty()) form += '&';
    form += utils::UrlEscape(key);
    form += '=';
    form += utils::UrlEscape(value);
  }
  return form;
}

bool AddValueIfNotEmpty(const std::string& key, const std::string& value, utils::StringPairList& pairs) {
  if (value.empty()) return false;
  pairs.AddValue(key, value);
  return true;
}

void AddIntValue(utils::StringPairList& pairs, const std::string& key, std::int64_t value) {
  pairs.AddValue(key, std::to_string(value));
}

Json::Value ParseApiResponse(int status, const std::string& body) {
  if (status < 0) throw NetworkError();
  // The body is read for 200 alone, so an error envelope sent with, say, 403 surfaces as
  // HttpError(403) and its code and message are not used.
  if (status != 200) throw HttpError(status);
  try {
    return ParseEnvelope(body);
  } catch (const Error&) {
    // Errors already typed by ParseEnvelope keep their type; the handlers below wrap what is left,
    // such as a failed JSON conversion.
    throw;
  } catch (const Json::Exception& e) {
    throw Error(std::string("korvane_rest: ") + e.what());
  } catch (const std::runtime_error& e) {
    throw Error(std::string("korvane_rest: ") + e.what());
  }
}

// ---------------------------------------------------------------- synchronous

Json::Value ApiGet(const version3::Client& client, const std::string& path, const utils::StringPairList& pairs,
                   const utils::HttpProxyInfo* proxy, utils::ConnectionMode mode, const LogRequestFunction& log) {
  std::string url = client.MakeUrl(path);
  if (!pairs.Empty()) url += "?" + EncodeForm(pairs);
  std::string body;
  const int status = utils::HttpGet(url, proxy, &body, nullptr, GetRequestTimeout(), true, mode);
  // The pairs are already in the URL's query, so the data argument stays empty.
  Log(log, url, std::string(), status, body);
  return ParseApiResponse(status, body);
}

Json::Value ApiPost(const version3::Client& client, const std::string& path, const utils::StringPairList& pairs,
                    const utils::HttpProxyInfo* proxy, utils::ConnectionMode mode, const LogRequestFunction& log) {
  const std::string url = client.MakeUrl(path);
  const std::string form = EncodeForm(pairs);
  std::string body;
  const int status = utils::HttpPost(url, proxy, form, kFormType, &body, nullptr, GetRequestTimeout(), true, mode);
  Log(log, url, form, status, body);
  return ParseApiResponse(status, body);
}

Json::Value ApiPut(const version3::Client& client, const std::string& path, const utils::StringPairList& pairs,
                   const utils::HttpProxyInfo* proxy, utils::ConnectionMode mode, const LogRequestFunction& log) {
  const std::string url = client.MakeUrl(path);
  const std::string form = EncodeForm(pairs);
  utils::StringPairList headers;
  headers.AddValue("Accept", "*/*");
  if (!form.empty()) headers.AddValue("Content-Type", kFormType);
  std::string body;
  const int status =
      utils::PerformHttpRequest("PUT", url, proxy, form, headers, &body, nullptr, GetRequestTimeout(), true, mode);
  Log(log, url, form, status, body);
  return ParseApiResponse(status, body);
}

Json::Value ApiDelete(const version3::Client& client, const std::string& path, const utils::HttpProxyInfo* proxy,
                      utils::ConnectionMode mode, const LogRequestFunction& log) {
  const std::string url = client.MakeUrl(path);
  std::string body;
  const int status = utils::PerformHttpRequest("DELETE", url, proxy, std::string(), utils::StringPairList(), &body,
                                               nullptr, GetRequestTimeout(), true, mode);
  Log(log, url, std::string(), status, body);
  return ParseApiResponse(status, body);
}

// ---------------------------------------------------------------- asynchronous

// The callback of the HTTP client. The worker touches it only until
// OnMessageComplete; the owner reads it only after the request has finished.
class AsyncApiRequest::Private : public utils::AbstractSingleShotHttpRequestCallback {
 public:
  Private(LogRequestFunction log, std::string url, std::string data)
      : AbstractSingleShotHttpRequestCallback(true),
        log_(std::move(log)),
        url_(std::move(url)),
        data_(std::move(data)) {}

  bool OnData(const char* data, std::size_t size) override {
    body_.append(data, size);
    return true;
  }

  MessageCompleteResult OnMessageComplete(Error_t code) override {
    // Logs before the base class handles the completion, so the log function runs on the thread
    // that delivers it and not on the one that called Invoke.
    Log(log_, url_, data_, status_, body_);
    return AbstractSingleShotHttpRequestCallback::OnMessageComplete(code);
  }

  // Declared first, so by default it would be destroyed last, after the body_ its worker appends
  // to. The owner's destructor therefore resets it explicitly.
  std::shared_ptr<utils::AsyncHttpRequest> request_;
  std::string body_;
  LogRequestFunction log_;
  std::string url_;
  std::string data_;
};

AsyncApiRequest::AsyncApiRequest(std::unique_ptr<Private> d) : d_(std::move(d)) {}

AsyncApiRequest::~AsyncApiRequest() {
  // The HTTP request cancels and waits for its worker when it goes; only then
  // may the callback it writes into go.
  d_->request_.reset();
}

std::shared_ptr<AsyncApiRequest> AsyncApiRequest::Invoke(const std::string& method, const version3::Client& client,
                                                         const std::string& path, const utils::StringPairList& pairs,
                                                         const utils::HttpProxyInfo* proxy, utils::ConnectionMode mode,
                                                         LogRequestFunction log) {
  std::string url = client.MakeUrl(path);
  const std::string form = EncodeForm(pairs);

  utils::HttpRequestParams params;
  if (proxy != nullptr) {
    params.proxyHost = proxy->host;
    params.proxyPort = proxy->port;
    params.proxyUser = proxy->user;
    params.proxyPassword = proxy->password;
  }
  if (method == "POST" || method == "PUT") params.headers.emplace_back("Content-Type", kFormType);
  // Every method but GET carries the form as its body, DELETE included; the content type is set
  // for POST and PUT only.
  if (method != "GET") {
    params.body = form;
  } else if (!form.empty()) {
    url += "?" + form;
  }
  params.timeout = GetRequestTimeout();
  params.connectionMode = mode;

  // Built after the query has been added, so the log shows the final URL. A GET here logs its
  // pairs in the URL and again as data, unlike ApiGet.
  auto d = std::make_unique<Private>(std::move(log), url, form);
  Private* callback = d.get();
  std::shared_ptr<AsyncApiRequest> request(new AsyncApiRequest(std::move(d)));
  // The worker may call back before this assignment is done; OnData and OnMessageComplete must
  // therefore not use request_.
  callback->request_ = utils::AsyncHttpRequest::Invoke(method, url, callback, params);
  // Returning here destroys the half-built object, so a caller that holds one can rely on request_
  // being set, as GetResponse and Cancel do.
  if (!callback->request_) return nullptr;
  return request;
}

Json::Value AsyncApiRequest::GetResponse() {
  // The wait must come first: until it returns, the worker may still be writing the status and
  // body_.
  d_->request_->Wait();
  return ParseApiResponse(d_->GetStatus(), d_->body_);
}

void AsyncApiRequest::Cancel() { d_->request_->Cancel(); }

}  // namespace details
}  // namespace korvane_rest
