// The transport of the cloud client: form encoding, the reply rule that
// turns every reply into a JSON result or a typed error, one synchronous
// request per HTTP method and an asynchronous request that is waited for
// later.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <json/value.h>

#include "korvane_rest/request_log.h"
#include "platform/vscore/http/connection_mode.h"
#include "platform/vscore/http/http_request.h"
#include "platform/vscore/utils/string_pair_list.h"

namespace korvane_rest {
namespace version3 {
class Client;
}

namespace details {

// The time limit of every request in milliseconds: 12000 unless a test
// shortened it.
constexpr int kDefaultRequestTimeoutMs = 12000;
int GetRequestTimeout();
// Answers the limit it replaces.
int SetRequestTimeout(int milliseconds);

// application/x-www-form-urlencoded text of the pairs, in list order.
std::string EncodeForm(const utils::StringPairList& pairs);
// Appends key = value when value is not empty; answers whether it did.
bool AddValueIfNotEmpty(const std::string& key, const std::string& value, utils::StringPairList& pairs);
// Appends key = the decimal text of value.
void AddIntValue(utils::StringPairList& pairs, const std::string& key, std::int64_t value);

// The reply rule: the "response" member of a successful envelope, or the
// error the status and body stand for (NetworkError below 0, HttpError for
// anything but 200, BadDataError for a body that is not the envelope,
// ApiError / TooFrequentApiError for an API failure, Error for a member of
// the wrong JSON type).
Json::Value ParseApiResponse(int status, const std::string& body);

// Synchronous requests to the client's base URL joined with the path: GET
// sends the pairs as query, POST and PUT as form body; the log function gets
// the outcome before the reply rule judges it.
Json::Value ApiGet(const version3::Client& client, const std::string& path, const utils::StringPairList& pairs,
                   const utils::HttpProxyInfo* proxy, utils::ConnectionMode mode, const LogRequestFunction& log);
Json::Value ApiPost(const version3::Client& client, const std::string& path, const utils::StringPairList& pairs,
                    const utils::HttpProxyInfo* proxy, utils::ConnectionMode mode, const LogRequestFunction& log);
Json::Value ApiPut(const version3::Client& client, const std::string& path, const utils::StringPairList& pairs,
                   const utils::HttpProxyInfo* proxy, utils::ConnectionMode mode, const LogRequestFunction& log);
Json::Value ApiDelete(const version3::Client& client, const std::string& path, const utils::HttpProxyInfo* proxy,
                      utils::ConnectionMode mode, const LogRequestFunction& log);

// A request running on the HTTP client's task pool. Destroying it cancels
// the request and returns only after the worker has let go of it.
class AsyncApiRequest {
 public:
  // Starts "GET", "POST", "PUT" or "DELETE" and returns at once; an empty
  // pointer when the HTTP client could not start it. Throws NetworkError
  // when the client has no base URL.
  static std::shared_ptr<AsyncApiRequest> Invoke(const std::string& method, const version3::Client& client,
                                                 const std::string& path, const utils::StringPairList& pairs,
                                                 const utils::HttpProxyInfo* proxy, utils::ConnectionMode mode,
                                                 LogRequestFunction log);
  ~AsyncApiRequest();
  AsyncApiRequest(const AsyncApiRequest&) = delete;
  AsyncApiRequest& operator=(const AsyncApiRequest&) = delete;

  // Waits for the reply and judges it by the reply rule. Call it once.
  Json::Value GetResponse();
  // Asks the request to stop; returns at once, from any thread.
  void Cancel();

 private:
  class Private;
  explicit AsyncApiRequest(std::unique_ptr<Private> d);
  std::unique_ptr<Private> d_;
};

}  // namespace details
}  // namespace korvane_rest
