/*
 * Offers the cloud's calls as methods that fill a form or query, send it through the details
 * transport and check the reply's members before handing them out. A failure is reported by an
 * exception, and output pointers may be null. The attach overloads funnel into one method that
 * waits for AttachAsync. ScopedSession opens a session in its constructor, waiting and retrying
 * when the server asks for it, and closes it in its destructor. The log functions at the end are
 * passed along with the requests and mask certain fields before the text is written.
 */
#include "korvane_rest/client.h"

#include <algorithm>

#include <json/reader.h>

#include "korvane_rest/clock.h"
#include "korvane_rest/errors.h"
#include "korvane_rest/request_log.h"
#include "platform/vscore/utils/url.h"

namespace korvane_rest {

std::string DefaultApiBaseUrl(bool secure) {
  static const std::string https = kDefaultApiBaseUrl;
  if (secure) return https;
  return "http" + https.substr(https.find(':'));
}

namespace version3 {
namespace {

constexpr char kSessionsPath[] = "public/sessions/";

// A member the reply must have.
const Json::Value& Required(const Json::Value& response, const char* name) {
  // Only presence is checked: a null member passes and is left to the conversion. The result
  // refers into response, which must outlive it.
  if (!response.isObject() || !response.isMember(name)) throw BadDataError();
  return response[name];
}

// A conversion of the JSON library that fails means the reply is not what
// was asked for.
template <class F>
auto Converted(F convert) {
  // The conversion is passed as a function so that it runs inside this try; a value converted at
  // the call site would throw past the handler.
  try {
    return convert();
  } catch (const Json::Exception&) {
    throw BadDataError();
  }
}

// Optional members of a configuration item: absent (or null) reads as the
// empty value, any other JSON type than the field's is bad data.
std::string OptionalString(const Json::Value& object, const char* name) {
  // Reading through a const reference yields a null value for an absent member and adds nothing to
  // the object.
  const Json::Value& value = object[name];
  if (value.isNull()) return std::string();
  if (!value.isString()) throw BadDataError();
  return value.asString();
}

std::int64_t OptionalInt64(const Json::Value& object, const char* name) {
  const Json::Value& value = object[name];
  if (value.isNull()) return 0;
  // Also refuses numbers outside the 64-bit range and fractions: 3.0 is taken as 3, 3.5 is bad
  // data.
  if (!value.isInt64()) throw BadDataError();
  return value.asInt64();
}

bool OptionalBool(const Json::Value& object, const char* name) {
  const Json::Value& value = object[name];
  if (value.isNull()) return false;
  // Stricter than asBool, which would also convert numbers: a 1 is refused here.
  if (!value.isBool()) throw BadDataError();
  return value.asBool();
}

}  // namespace

// The proxy is kept as a pointer, so what it points to must outlive the client's requests. An
// empty base URL selects the default.
Client::Client(const utils::HttpProxyInfo* proxy, const std::string& baseUrl, utils::ConnectionMode mode)
    : proxy_(proxy), baseUrl_(baseUrl.empty() ? kDefaultApiBaseUrl : baseUrl), mode_(mode) {}

std::string Client::MakeUrl(const std::string& path) const {
  if (baseUrl_.empty()) throw NetworkError();
  if (baseUrl_.back() == '/') return baseUrl_ + path;
  return baseUrl_ + "/" + path;
}

void Client::Register(const std::string& login, const std::string& password, const std::string& accountType,
                      std::int64_t* id) const {
  utils::StringPairList form;
  form.AddValue("login", login);
  form.AddValue("password", password);
  // Left out of the form when empty, whereas login and password are sent even then.
  details::AddValueIfNotEmpty("accountType", accountType, form);
  const Json::Value response =
      details::ApiPost(*this, "public/registration", form, proxy_, mode_, details::HidePasswordLogPostRequest);
  const Json::Value& value = Required(response, "id");
  const std::int64_t result = Converted([&] { return value.asInt64(); });
  // Written only after the reply has passed its checks, so a failed registration leaves the
  // caller's id as it was.
  if (id != nullptr) *id = result;
}

void Client::Register(const std::string& login, const std::string& password, std::int64_t* id) const {
  Register(login, password, std::string(), id);
}

void Client::CreateSession(const SessionParams& params, std::string* sessionId) const {
  utils::StringPairList form;
  details::AddValueIfNotEmpty("login", params.login, form);
  details::AddValueIfNotEmpty("password", params.password, form);
  details::AddValueIfNotEmpty("appKey", params.appKey, form);
  details::AddValueIfNotEmpty("code", params.code, form);
  details::AddValueIfNotEmpty("clientType", params.clientType, form);
  details::AddValueIfNotEmpty("clientVersion", params.clientVersion, form);
  details::AddValueIfNotEmpty("ip", params.ip, form);
  const Json::Value response = details::ApiPost(*this, "public/sessions", form, proxy_, mode_, LogCreateSessionRequest);
  const Json::Value& id = response.isObject() ? response["session_id"] : Json::Value::nullSingleton();
  if (!id.isString()) throw BadDataError();
  if (sessionId != nullptr) *sessionId = id.asString();
}

void Client::DeleteSession(const std::string& sessionId) const {
  // Escaped, so that no id can change the request's target.
  details::ApiDelete(*this, kSessionsPath + utils::UrlEscape(sessionId), proxy_, mode_, LogDeleteSessionRequest);
}

void Client::GetLatestVersion(const std::string& platform, std::string* version) const {
  const Json::Value response =
      details::ApiGet(*this, "public/version/" + platform, {}, proxy_, mode_, details::DefaultLogGetRequest);
  const Json::Value& value = Required(response, "version");
  // asString also converts a number to text, while an array or object fails and becomes
  // BadDataError.
  std::string result = Converted([&] { return value.asString(); });
  if (version != nullptr) *version = std::move(result);
}

void Client::PutConfiguration(std::int64_t uin, const std::string& password, const std::string& content,
                              const std::string& format) const {
  utils::StringPairList form;
  form.AddValue("password", password);
  form.AddValue("format", format);
  form.AddValue("content", content);
  // The reply's content is not needed: returning without an exception means that the server
  // answered with success.
  details::ApiPut(*this, "servers/" + std::to_string(uin) + "/configuration", form, proxy_, mode_,
                  details::DefaultLogPutRequest);
}

void Client::GetConfigurations(const std::string& sessionId, ConfigurationInfoList* list) const {
  utils::StringPairList query;
  query.AddValue("session", sessionId);
  const Json::Value response =
      details::ApiGet(*this, "users/me/servers/all/configuration", query, proxy_, mode_, LogConfigurationsGetRequest);
  const Json::Value& items = response.isObject() ? response["items"] : Json::Value::nullSingleton();
  if (!items.isArray()) throw BadDataError();

  // Collected apart from the caller's list, which is replaced only when the whole reply has been
  // read. One member of the wrong type abandons everything and leaves the old list in place.
  ConfigurationInfoList result;
  for (const Json::Value& item : items) {
    if (!item.isObject()) continue;
    ConfigurationInfo info;
    // These members are checked before "server" is looked at, so a wrong type here throws even for
    // an item that would be skipped for having no server object.
    info.format = OptionalString(item, "format");
    info.content = OptionalString(item, "content");
    info.last_modified = OptionalInt64(item, "last_modified");
    const Json::Value& server = item["server"];
    if (!server.isObject()) continue;
    info.id = OptionalString(server, "id");
    info.name = OptionalString(server, "name");
    info.uin = OptionalInt64(server, "uin");
    info.connected = OptionalBool(server, "connected");
    info.last_online = OptionalInt64(server, "last_online");
    info.build_type = OptionalString(server, "build_type");
    result.push_back(std::move(info));
  }
  if (list != nullptr) *list = std::move(result);
}

std::shared_ptr<details::AsyncApiRequest> Client::AttachAsync(const std::string& mac, std::int64_t uin,
                                                              const std::string& password, const std::string& extra,
                                                              const std::string& sn, const std::string& sn_format,
                                                              const std::string& login, const std::string& name,
                                                              const std::string& deviceId,
                                                              const std::string& instanceId) const {
  utils::StringPairList form;
  // The password goes only with a uin above 0, and then even when it is empty. With uin 0 it is
  // dropped, and the optional fields below must identify the server.
  if (uin > 0) {
    details::AddIntValue(form, "uin", uin);
    form.AddValue("password", password);
  }
  details::AddValueIfNotEmpty("mac", mac, form);
  details::AddValueIfNotEmpty("extra", extra, form);
  details::AddValueIfNotEmpty("sn", sn, form);
  details::AddValueIfNotEmpty("sn_format", sn_format, form);
  details::AddValueIfNotEmpty("login", login, form);
  details::AddValueIfNotEmpty("name", name, form);
  details::AddValueIfNotEmpty("deviceId", deviceId, form);
  details::AddValueIfNotEmpty("instanceId", instanceId, form);
  auto request =
      details::AsyncApiRequest::Invoke("POST", *this, "public/roster", form, proxy_, mode_, LogAttachRequest);
  // The transport signals a failed start with an empty pointer; throwing here means callers can
  // use the result unchecked, as Attach does.
  if (!request) throw BadDataError();
  return request;
}

void Client::Attach(const std::string& login, const std::string& name, const std::string& deviceId,
                    const std::string& instanceId, std::int64_t uin, const std::string& password,
                    const std::string& extra, const std::string& sn, const std::string& sn_format, std::int64_t* outUin,
                    std::string* outPassword) const {
  // The temporary request lives until the end of this statement, so it is destroyed only after
  // GetResponse has waited. The MAC address is passed empty and thus never sent on this route.
  const Json::Value response =
      AttachAsync(std::string(), uin, password, extra, sn, sn_format, login, name, deviceId, instanceId)->GetResponse();
  const Json::Value& newUin = Required(response, "uin");
  const Json::Value& newPassword = Required(response, "password");
  // Both values are converted before either output is written, so the caller never gets a new uin
  // paired with an old password.
  const std::int64_t uinValue = Converted([&] { return newUin.asInt64(); });
  std::string passwordValue = Converted([&] { return newPassword.asString(); });
  if (outUin != nullptr) *outUin = uinValue;
  if (outPassword != nullptr) *outPassword = std::move(passwordValue);
}

void Client::Attach(const std::string& login, const std::string& name, const std::string& deviceId,
                    const std::string& instanceId, std::int64_t uin, const std::string& password,
                    const std::string& extra, std::int64_t* outUin, std::string* outPassword) const {
  Attach(login, name, deviceId, instanceId, uin, password, extra, std::string(), std::string(), outUin, outPassword);
}

void Client::Attach(const std::string& login, const std::string& name, const std::string& deviceId,
                    const std::string& instanceId, const std::string& extra, std::int64_t* outUin,
                    std::string* outPassword) const {
  // A uin of 0 makes AttachAsync leave out both uin and password.
  Attach(login, name, deviceId, instanceId, 0, std::string(), extra, outUin, outPassword);
}

void Client::Attach(const std::string& login, const std::string& name, std::int64_t* outUin,
                    std::string* outPassword) const {
  Attach(login, name, std::string(), std::string(), std::string(), outUin, outPassword);
}

// ---------------------------------------------------------------- sessions

ScopedSession::ScopedSession(const Client::SessionParams& params, const Client& client, StopSignal* stop)
    : client_(client) {
  // Stands in when no stop signal is given, so the loop needs no null checks; waiting on it simply
  // lasts the full delay.
  StopSignal neverRaised;
  StopSignal& stopSignal = stop != nullptr ? *stop : neverRaised;
  std::int64_t waited = 0;
  for (int tries = 1;; ++tries) {
    if (stopSignal.IsRaised()) throw NetworkError();
    try {
      // Only the "too frequent" refusal is retried; any other error leaves the constructor at
      // once. The destructor does not run then, and no session is there to close.
      client_.CreateSession(params, &sessionId_);
    } catch (const TooFrequentApiError& e) {
      // The server names the delay, so one that asks for days cannot hold
      // the caller for them.
      const std::int64_t delay = std::min<std::int64_t>(std::int64_t{e.delay} + 1000, kMaxTooFrequentWaitMs);
      // Both limits are tested before sleeping, with the coming delay already counted, so the
      // total wait cannot pass the maximum. tries includes the attempt just refused. A server
      // naming 30 seconds costs 31000 ms per round, unless the cap is lower.
      if (tries >= kMaxSessionTries || waited + delay > kMaxTooFrequentWaitingMs) throw;
      waited += delay;
      // A true result means the stop signal was raised during the wait, which ends the attempt
      // like a lost connection.
      if (stopSignal.Wait(delay)) throw NetworkError();
      continue;
    }
    // An empty id would make the loop ask again at once, without end.
    if (sessionId_.empty()) throw BadDataError();
    return;
  }
}

ScopedSession::~ScopedSession() {
  if (sessionId_.empty()) return;
  // An exception escaping a destructor would end the program. The request is synchronous, so
  // leaving the scope can block until it finishes or times out.
  try {
    client_.DeleteSession(sessionId_);
  } catch (...) {
    // Closing a session never fails visibly; the server lets it expire.
  }
}

// ---------------------------------------------------------------- request log

void LogConfigurationsGetRequest(const std::string& url, const std::string& data, int status,
                                 const std::string& result) {
  if (!details::IsRequestLogEnabled()) return;
  Json::Value document;
  Json::Reader reader;
  // The tests run from the outside in, because indexing a value that is neither null nor an object
  // makes the JSON library throw.
  if (status == 200 && !result.empty() && reader.parse(result, document, false) && document.isObject() &&
      document["response"].isObject() && document["response"]["items"].isArray()) {
    for (Json::Value& item : document["response"]["items"]) {
      // Replaces the configuration text, which would swamp the log. An item without "content"
      // gains the member, in the logged copy only.
      if (item.isObject()) item["content"] = "...";
    }
    details::DefaultLogGetRequest(url, data, 200, details::WriteCompactJson(document));
    return;
  }
  details::DefaultLogGetRequest(url, data, status, result);
}

void LogCreateSessionRequest(const std::string& url, const std::string& data, int status, const std::string& result) {
  // Returns first so that a disabled log costs no parsing or masking.
  if (!details::IsRequestLogEnabled()) return;
  details::LogPostRequestMasking({"password", "appKey", "code"}, url, data, status,
                                 details::HideResponseMember(result, "session_id"));
}

void LogDeleteSessionRequest(const std::string& url, const std::string& data, int status, const std::string& result) {
  if (!details::IsRequestLogEnabled()) return;
  const std::size_t at = url.rfind(kSessionsPath);
  const std::string shown = at == std::string::npos ? url : url.substr(0, at + sizeof(kSessionsPath) - 1) + "*****";
  details::DefaultLogDeleteRequest(shown, data, status, result);
}

void LogAttachRequest(const std::string& url, const std::string& data, int status, const std::string& result) {
  if (!details::IsRequestLogEnabled()) return;
  // The login is listed beside the password because it can be an attach token and not just an
  // e-mail address.
  details::LogPostRequestMasking({"password", "login"}, url, data, status,
                                 details::HideResponseMember(result, "password"));
}

}  // namespace version3
}  // namespace korvane_rest
