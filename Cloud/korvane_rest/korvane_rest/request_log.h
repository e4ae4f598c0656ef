// The request log of the cloud client: one debug record per request on the
// channel "attach_rest". Secrets never reach it: URLs go through
// utils::PrepareUrlForLogging, masked form values read "~key~", and callers
// shorten replies that carry secrets before they are logged.
#pragma once

#include <functional>
#include <initializer_list>
#include <string>

#include <json/forwards.h>

namespace korvane_rest {
namespace details {

// Called once a request has finished: the full URL requested, the encoded
// pairs sent (empty for synchronous GET and DELETE), the status the HTTP
// client reported and the raw reply body.
using LogRequestFunction =
    std::function<void(const std::string& url, const std::string& data, int status, const std::string& result)>;

// False when no sink takes debug records of "attach_rest" (or logging is
// forbidden): the log functions then return before they format anything.
bool IsRequestLogEnabled();

void DefaultLogGetRequest(const std::string& url, const std::string& data, int status, const std::string& result);
// Logs the data with the value of "password" masked.
void HidePasswordLogPostRequest(const std::string& url, const std::string& data, int status, const std::string& result);
// Logs the size of the data, never the data.
void DefaultLogPutRequest(const std::string& url, const std::string& data, int status, const std::string& result);
void DefaultLogDeleteRequest(const std::string& url, const std::string& data, int status, const std::string& result);

// The POST record of HidePasswordLogPostRequest with the value of every key
// named masked as "~key~".
void LogPostRequestMasking(std::initializer_list<const char*> keys, const std::string& url, const std::string& data,
                           int status, const std::string& result);

// The form data with the value of every key named shown as "~key~"; data
// that does not split into pairs comes back as it is.
std::string MaskFormValues(const std::string& data, std::initializer_list<const char*> keys);

// The reply with the member `member` of its "response" object, of any type,
// shown as "*****", written back compact; any other text comes back as it is.
std::string HideResponseMember(const std::string& result, const char* member);

// Compact JSON text (Json::FastWriter's form) without the trailing line feed.
std::string WriteCompactJson(const Json::Value& value);

}  // namespace details
}  // namespace korvane_rest
