// The client of the cloud REST API: accounts, sessions, the latest version,
// stored server configurations and linking a server to an account. Every
// operation is one form-encoded request that blocks its caller (bounded by
// the request time limit); every failure is one of the errors of errors.h.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "korvane_rest/api_request.h"
#include "korvane_rest/clock.h"
#include "platform/vscore/http/connection_mode.h"
#include "platform/vscore/http/http_request.h"

namespace korvane_rest {

// The API base URL of a program that has none configured. This project runs
// no cloud service, so it names a host under the reserved domain ".invalid":
// an unconfigured program never contacts a host someone else may own.
inline constexpr char kDefaultApiBaseUrl[] = "https://api.korvane.invalid/";
// kDefaultApiBaseUrl, with the scheme "http" when secure is false.
std::string DefaultApiBaseUrl(bool secure);

namespace version3 {

// One server configuration stored in the cloud.
struct ConfigurationInfo {
  std::string id;
  std::string name;
  std::int64_t uin = 0;
  bool connected = false;
  std::int64_t last_online = 0;
  std::string build_type;
  std::string format;
  std::string content;
  std::int64_t last_modified = 0;
};

// The connection settings every request uses. It holds no other state, so
// one client may serve several threads at once.
class Client {
 public:
  // The credentials and client description of a session; empty ones are not
  // sent.
  struct SessionParams {
    std::string login;
    std::string password;
    std::string appKey;
    std::string code;
    std::string clientType;
    std::string clientVersion;
    std::string ip;
  };
  using ConfigurationInfoList = std::vector<ConfigurationInfo>;

  // proxy: none for a direct connection; owned by the caller and must outlive
  // the client. An empty base URL means kDefaultApiBaseUrl.
  Client(const utils::HttpProxyInfo* proxy, const std::string& baseUrl, utils::ConnectionMode mode);

  // The base URL and the relative path with exactly one "/" between them.
  // Throws NetworkError for an empty base URL.
  std::string MakeUrl(const std::string& path) const;

  const std::string& GetBaseUrl() const { return baseUrl_; }
  const utils::HttpProxyInfo* GetProxy() const { return proxy_; }
  utils::ConnectionMode GetConnectionMode() const { return mode_; }

  // Creates an account; the new account's id.
  void Register(const std::string& login, const std::string& password, const std::string& accountType,
                std::int64_t* id) const;
  void Register(const std::string& login, const std::string& password, std::int64_t* id) const;

  void CreateSession(const SessionParams& params, std::string* sessionId) const;
  void DeleteSession(const std::string& sessionId) const;

  // The latest released version for the platform ("server").
  void GetLatestVersion(const std::string& platform, std::string* version) const;

  // Stores a server's configuration text.
  void PutConfiguration(std::int64_t uin, const std::string& password, const std::string& content,
                        const std::string& format) const;
  // The configurations stored for the session's account; replaces *list.
  void GetConfigurations(const std::string& sessionId, ConfigurationInfoList* list) const;

  // Starts linking a server to an account. uin and password, the server's
  // existing cloud identity, are sent only for a uin above 0. Throws
  // BadDataError when the request cannot be started.
  std::shared_ptr<details::AsyncApiRequest> AttachAsync(const std::string& mac, std::int64_t uin,
                                                        const std::string& password, const std::string& extra,
                                                        const std::string& sn, const std::string& sn_format,
                                                        const std::string& login, const std::string& name,
                                                        const std::string& deviceId,
                                                        const std::string& instanceId) const;
  // Links and waits: the server's cloud identity (uin, password).
  void Attach(const std::string& login, const std::string& name, const std::string& deviceId,
              const std::string& instanceId, std::int64_t uin, const std::string& password, const std::string& extra,
              const std::string& sn, const std::string& sn_format, std::int64_t* outUin,
              std::string* outPassword) const;
  void Attach(const std::string& login, const std::string& name, const std::string& deviceId,
              const std::string& instanceId, std::int64_t uin, const std::string& password, const std::string& extra,
              std::int64_t* outUin, std::string* outPassword) const;
  void Attach(const std::string& login, const std::string& name, const std::string& deviceId,
              const std::string& instanceId, const std::string& extra, std::int64_t* outUin,
              std::string* outPassword) const;
  void Attach(const std::string& login, const std::string& name, std::int64_t* outUin, std::string* outPassword) const;

 private:
  const utils::HttpProxyInfo* proxy_;
  std::string baseUrl_;
  utils::ConnectionMode mode_;
};

// A session open for the life of the object. Opening waits out "too
// frequent" answers (through the installed korvane_rest::Clock) and asks
// again, within bounds: each wait lasts at most kMaxTooFrequentWaitMs, and
// after kMaxSessionTries requests, or when the next wait would take the waits
// past kMaxTooFrequentWaitingMs, the last TooFrequentApiError is thrown.
// Closing never throws.
class ScopedSession {
 public:
  static constexpr std::int64_t kMaxTooFrequentWaitMs = 60 * 1000;
  static constexpr std::int64_t kMaxTooFrequentWaitingMs = 2 * 60 * 1000;
  static constexpr int kMaxSessionTries = 10;

  // Throws what CreateSession throws, TooFrequentApiError only past the
  // bounds; BadDataError for an empty session id. A raised stop ends a wait at
  // once and starts no further request: NetworkError. The client (and the
  // stop) must outlive the constructor's call.
  ScopedSession(const Client::SessionParams& params, const Client& client, StopSignal* stop = nullptr);
  ~ScopedSession();
  ScopedSession(const ScopedSession&) = delete;
  ScopedSession& operator=(const ScopedSession&) = delete;

  const std::string& SessionId() const { return sessionId_; }

 private:
  const Client& client_;
  std::string sessionId_;
};

// The request logs of the operations whose requests or replies carry more
// secrets than a password.
// GetConfigurations: every item's "content" shown as "...".
void LogConfigurationsGetRequest(const std::string& url, const std::string& data, int status,
                                 const std::string& result);
// CreateSession: "password", "appKey" and "code" masked, the reply's
// "session_id" shown as "*****".
void LogCreateSessionRequest(const std::string& url, const std::string& data, int status, const std::string& result);
// DeleteSession: the session id in the path shown as "*****".
void LogDeleteSessionRequest(const std::string& url, const std::string& data, int status, const std::string& result);
// Attach: "password" and "login" (which may be an attach token) masked, the
// reply's "password" shown as "*****".
void LogAttachRequest(const std::string& url, const std::string& data, int status, const std::string& result);

}  // namespace version3
}  // namespace korvane_rest
