/*
 * Writes finished HTTP requests as debug records on one log channel and hides secrets in what is
 * written. The record functions first ask IsRequestLogEnabled, so masking and URL preparation cost
 * nothing when no sink listens. Form data is masked here by splitting it, replacing values and
 * encoding it again. Replies are logged as passed in, so a caller whose reply holds a secret must
 * run HideResponseMember on it first.
 */
#include "korvane_rest/request_log.h"

#include <cstring>

#include <json/json.h>

#include "korvane_rest/api_request.h"
#include "platform/vscore/utils/string_pair_list.h"
#include "platform/vscore/utils/strings.h"
#include "platform/vscore/utils/url.h"
#include "ulxlog/log.h"

ULXLOG_DEFINE_CHANNEL(attach_rest, "attach_rest")

namespace korvane_rest {
namespace details {
namespace {

// A text field of a record: name=`value'.
struct Text {
  const char* name;
  // A reference, so a Text may not outlive the expression that builds it: the prepared URL and the
  // masked data are temporaries that end with the log statement.
  const std::string& value;
};

std::ostream& operator<<(std::ostream& out, const Text& field) {
  return out << field.name << "=`" << field.value << "'";
}

}  // namespace

bool IsRequestLogEnabled() {
  return !ulxlog::IsLoggingForbidden() && ulx_log_logger__attach_rest().HasSink(ulxlog::kDebug);
}

void DefaultLogGetRequest(const std::string& url, const std::string& /*data*/, int status, const std::string& result) {
  if (!IsRequestLogEnabled()) return;
  ULX_DEBUG(attach_rest) << "DefaultLogGetRequest: GET request: " << Text{"url", utils::PrepareUrlForLogging(url)}
                         << ", status=" << status << ", " << Text{"result", result};
}

void HidePasswordLogPostRequest(const std::string& url, const std::string& data, int status,
                                const std::string& result) {
  LogPostRequestMasking({"password"}, url, data, status, result);
}

void LogPostRequestMasking(std::initializer_list<const char*> keys, const std::string& url, const std::string& data,
                           int status, const std::string& result) {
  if (!IsRequestLogEnabled()) return;
  // The record opens with this name whatever keys are masked, so searching the log for it also
  // finds the records of other callers of LogPostRequestMasking.
  ULX_DEBUG(attach_rest) << "HidePasswordLogPostRequest: POST request: "
                         << Text{"url", utils::PrepareUrlForLogging(url)} << ", status=" << status << ", "
                         << Text{"data", MaskFormValues(data, keys)} << ", " << Text{"result", result};
}

std::string MaskFormValues(const std::string& data, std::initializer_list<const char*> keys) {
  utils::StringPairList pairs;
  if (!utils::ParseQuery(data, &pairs)) return data;
  utils::StringPairList masked;
  for (const auto& [key, value] : pairs) {
    bool secret = false;
    for (const char* k : keys) secret = secret || key == k;
    // The key stays readable and only the value goes: with the key "password", the pairs login=bob
    // and password=x1 become login=bob and password=~password~.
    masked.AddValue(key, secret ? "~" + key + "~" : value);
  }
  return EncodeForm(masked);
}

void DefaultLogPutRequest(const std::string& url, const std::string& data, int status, const std::string& result) {
  if (!IsRequestLogEnabled()) return;
  ULX_DEBUG(attach_rest) << "DefaultLogPutRequest: PUT request: " << Text{"url", utils::PrepareUrlForLogging(url)}
                         << ", status=" << status << ", dataSize=" << data.size() << ", " << Text{"result", result};
}

void DefaultLogDeleteRequest(const std::string& url, const std::string& /*data*/, int status,
                             const std::string& result) {
  if (!IsRequestLogEnabled()) return;
  ULX_DEBUG(attach_rest) << "DefaultLogDeleteRequest: DELETE request: " << Text{"url", utils::PrepareUrlForLogging(url)}
                         << ", status=" << status << ", " << Text{"result", result};
}

std::string HideResponseMember(const std::string& result, const char* member) {
  Json::Value document;
  Json::Reader reader;
  // The object test must come before the lookup below, because jsoncpp accepts a string key only
  // on an object or a null value.
  if (!reader.parse(result, document, false) || !document.isObject()) return result;
  // The lookup adds a null "response" when there is none. The test below then fails and the
  // untouched text is returned, so the added member never shows.
  Json::Value& response = document["response"];
  // A secret is hidden whatever type the server gave it ("password": 987654).
  if (!response.isObject() || !response.isMember(member)) return result;
  // {"response":{"password":987654}} comes back as {"response":{"password":"*****"}}.
  response[member] = "*****";
  return WriteCompactJson(document);
}

std::string WriteCompactJson(const Json::Value& value) { return utils::TrimString(Json::FastWriter().write(value)); }

}  // namespace details
}  // namespace korvane_rest
