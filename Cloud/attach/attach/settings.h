// What a server attaches as and how: the attach settings and the server's
// cloud identity with their readers from the configuration file, the account a
// successful attach returns, and the builders of the attach form and of its
// "extra" device description.
#pragma once

#include <cstdint>
#include <string>

#include <json/value.h>

#include "platform/vscore/http/connection_mode.h"
#include "platform/vscore/http/http_request.h"

namespace korvane_rest {
namespace attach {

// How and as what this server attaches.
struct Settings {
  std::string apiUrl;              // empty: the cloud API's default base URL
  utils::HttpProxyInfo httpProxy;  // empty host: a direct connection
  utils::ConnectionMode connectionMode = utils::kConnectionModeAny;
  int timeoutSec = 12;  // of one attach request
  std::string vendor;
  std::string serialNumber;        // sent as "sn"
  std::string serialNumberFormat;  // sent as "sn_format"
  std::string buildType;
  std::string appVersion;
  std::string iface;       // network interface whose MAC address identifies the server
  std::string macAddress;  // a MAC address given outright; wins over iface
  std::string hwId;        // sent as "deviceId"; the MAC value when neither of the above is set

  const std::string& GetApiUrl() const { return apiUrl; }
  // Empty: clears it. Otherwise stores only a URL that parses; answers whether
  // it did.
  bool SetApiUrl(const std::string& url);
  const utils::HttpProxyInfo& GetHttpProxy() const { return httpProxy; }
  // Empty: clears the proxy. Otherwise "scheme://[user[:password]@]host[:port]";
  // false when it does not parse.
  bool SetHttpProxy(const std::string& proxyUrl);
  void SetHttpProxy(const utils::HttpProxyInfo& proxy) { httpProxy = proxy; }
  utils::ConnectionMode GetConnectionMode() const { return connectionMode; }
  void SetConnectionMode(utils::ConnectionMode mode) { connectionMode = mode; }

  // Readers of the configuration document's "network" object. Each answers
  // false for a member of the wrong JSON type (keeping what it stored before)
  // or a value it cannot use.
  // "korvaneApiUrl" (absent: cleared).
  bool ReadApiUrl(const Json::Value& config);
  // "httpProxyUrl" when "useHttpProxy" is true and the URL is not empty.
  bool ReadHttpProxy(const Json::Value& config);
  // "connectionMode" ("any", "ipv4", "ipv6"); an unknown text keeps the mode.
  bool ReadConnectionMode(const Json::Value& config);
  // All three, in that order, whatever each answers; no "network": true.
  bool ReadNetwork(const Json::Value& config);
};

// The server's identity towards the cloud.
struct ServerSettings {
  std::int64_t uin = 0;  // 0: none
  std::string password;  // belongs to uin
  std::string name;      // display name in the account, sent with login
  std::string login;     // an e-mail address or an attach token; wins over uin
  std::string instanceId;

  // uin and (for a uin other than 0) password from the configuration
  // document's "account" object; false for a member of the wrong JSON type.
  static bool ReadAccount(ServerSettings& settings, const Json::Value& config);
};

// What a successful attach returns and the server stores.
struct Account {
  std::int64_t uin = 0;
  std::string password;
  std::string serverName;
  std::string email;
};

bool operator==(const Account& a, const Account& b);
inline bool operator!=(const Account& a, const Account& b) { return !(a == b); }

// {"uin", "password", "email", "serverName"}: the configuration's "account".
Json::Value AccountToJson(const Account& account);

// The encoded attach form. hidePassword shows the password as "*****" (for
// the log).
std::string MakeAttachForm(const Settings& settings, const std::string& mac, const ServerSettings& server,
                           bool hidePassword);

}  // namespace attach
}  // namespace korvane_rest

namespace vs_attach_utils {

// The "extra" device description: compact JSON in key order, with a line
// feed at the end.
std::string MakeAttachExtra(const std::string& vendor, const std::string& serialNumber,
                            const std::string& serialNumberFormat, const std::string& buildType,
                            const std::string& appVersion);

// macAddress when set; else the MAC address of iface when one is named (empty
// when it has none); else hwId.
std::string GetMacAddressForAttach(const std::string& iface, const std::string& macAddress, const std::string& hwId);

// The value when it is not empty, else the environment variable's (empty when
// unset).
std::string GetOptionOrEnv(const std::string& value, const std::string& variable);

}  // namespace vs_attach_utils
