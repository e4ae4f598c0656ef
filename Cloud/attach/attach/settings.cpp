/*
 * Reads the attach settings from a configuration document and builds the form that identifies a
 * server to the cloud. ReadNetwork runs the separate readers for the API URL, proxy and connection
 * mode, and ReadAccount fetches the stored uin and password. MakeAttachForm then combines these
 * with the device identifiers and a JSON text of device details. The readers report a member of
 * the wrong JSON type by returning false, not by throwing.
 */
#include "attach/settings.h"

#include <json/writer.h>

#include "korvane_rest/api_request.h"
#include "platform/vscore/net/net_utils.h"
#include "platform/vscore/utils/env.h"
#include "platform/vscore/utils/url.h"
#include "utils/http_client.h"

namespace korvane_rest {
namespace attach {
namespace {

// A reader's step: a member of the wrong JSON type makes the reader answer
// false.
template <class F>
bool Guarded(F read) {
  // Nothing is rolled back on failure: fields assigned before the exception keep their new values.
  try {
    return read();
  } catch (const Json::Exception&) {
    return false;
  }
}

// A missing section yields jsoncpp's shared null value, on which get returns its default.
// Otherwise the reference points into config and lives only as long as it.
const Json::Value& Network(const Json::Value& config) { return config["network"]; }

}  // namespace

bool Settings::SetApiUrl(const std::string& url) {
  if (url.empty()) {
    apiUrl.clear();
    return true;
  }
  utils::Url parsed;
  // Parsed for validation only; a bad URL leaves the previous one in place, and a good one is
  // stored exactly as given.
  if (!parsed.Parse(url, true)) return false;
  apiUrl = url;
  return true;
}

bool Settings::SetHttpProxy(const std::string& proxyUrl) {
  if (proxyUrl.empty()) {
    httpProxy = utils::HttpProxyInfo();
    return true;
  }
  return utils::ParseHttpProxyUrl(proxyUrl, httpProxy);
}

bool Settings::ReadApiUrl(const Json::Value& config) {
  // A missing key reads as empty text, which clears the URL set earlier.
  return Guarded([&] { return SetApiUrl(Network(config).get("korvaneApiUrl", "").asString()); });
}

bool Settings::ReadHttpProxy(const Json::Value& config) {
  return Guarded([&] {
    const Json::Value& network = Network(config);
    if (!network.get("useHttpProxy", false).asBool()) return true;
    const std::string url = network.get("httpProxyUrl", "").asString();
    // Empty text is caught here because SetHttpProxy would reset the current proxy for it.
    return url.empty() || SetHttpProxy(url);
  });
}

bool Settings::ReadConnectionMode(const Json::Value& config) {
  return Guarded([&] {
    connectionMode = utils::GetConnectionMode(Network(config).get("connectionMode", "").asString(), connectionMode);
    return true;
  });
}

bool Settings::ReadNetwork(const Json::Value& config) {
  bool hasNetwork = false;
  // The comma makes the guarded step answer true whatever isMember finds, so false means that
  // config is no object. An empty object gives true and changes nothing.
  if (!Guarded([&] { return hasNetwork = config.isMember("network"), true; })) return false;
  if (!hasNetwork) return true;
  // All three run before the results are combined; chaining the calls with && would let a bad URL
  // skip the proxy and the mode.
  const bool apiUrlRead = ReadApiUrl(config);
  const bool proxyRead = ReadHttpProxy(config);
  const bool modeRead = ReadConnectionMode(config);
  return apiUrlRead && proxyRead && modeRead;
}

bool ServerSettings::ReadAccount(ServerSettings& settings, const Json::Value& config) {
  return Guarded([&] {
    const Json::Value& account = config["account"];
    settings.uin = account.get("uin", Json::Int64(0)).asInt64();
    // The uin is overwritten even with 0, but the password is touched only when the file has a
    // uin.
    if (settings.uin != 0) settings.password = account.get("password", "").asString();
    return true;
  });
}

bool operator==(const Account& a, const Account& b) {
  return a.uin == b.uin && a.password == b.password && a.serverName == b.serverName && a.email == b.email;
}

Json::Value AccountToJson(const Account& account) {
  Json::Value json(Json::objectValue);
  json["uin"] = Json::Int64(account.uin);
  // The password is stored in clear text, so this JSON should not be logged as it is.
  json["password"] = account.password;
  json["email"] = account.email;
  json["serverName"] = account.serverName;
  return json;
}

std::string MakeAttachForm(const Settings& settings, const std::string& mac, const ServerSettings& server,
                           bool hidePassword) {
  using details::AddValueIfNotEmpty;
  utils::StringPairList form;
  // A login takes precedence: with both a login and uin 42, the uin and password are left out.
  // With neither, only the device fields identify the server.
  if (!server.login.empty()) {
    form.AddValue("login", server.login);
    AddValueIfNotEmpty("name", server.name, form);
  } else if (server.uin > 0) {
    details::AddIntValue(form, "uin", server.uin);
    form.AddValue("password", hidePassword ? std::string("*****") : server.password);
  }
  AddValueIfNotEmpty("mac", mac, form);
  form.AddValue("extra",
                vs_attach_utils::MakeAttachExtra(settings.vendor, settings.serialNumber, settings.serialNumberFormat,
                                                 settings.buildType, settings.appVersion));
  AddValueIfNotEmpty("sn", settings.serialNumber, form);
  AddValueIfNotEmpty("sn_format", settings.serialNumberFormat, form);
  AddValueIfNotEmpty("deviceId", settings.hwId, form);
  AddValueIfNotEmpty("instanceId", server.instanceId, form);
  return details::EncodeForm(form);
}

}  // namespace attach
}  // namespace korvane_rest

namespace vs_attach_utils {

std::string MakeAttachExtra(const std::string& vendor, const std::string& serialNumber,
                            const std::string& serialNumberFormat, const std::string& buildType,
                            const std::string& appVersion) {
  Json::Value extra(Json::objectValue);
  if (!serialNumber.empty()) {
    extra["device_serial_number"] = serialNumber;
    // The format is written only along with a serial number, whereas build_type and app_version
    // are present even when empty.
    if (!serialNumberFormat.empty()) extra["device_serial_number_format"] = serialNumberFormat;
  }
  if (!vendor.empty()) extra["vendor"] = vendor;
  extra["build_type"] = buildType;
  extra["app_version"] = appVersion;
  return Json::FastWriter().write(extra);
}

std::string GetMacAddressForAttach(const std::string& iface, const std::string& macAddress, const std::string& hwId) {
  if (!macAddress.empty()) return macAddress;
  // An interface, once given, decides the result: hwId is not tried even if the lookup finds no
  // address.
  if (!iface.empty()) return utils::GetMacAddress(iface);
  return hwId;
}

std::string GetOptionOrEnv(const std::string& value, const std::string& variable) {
  if (!value.empty()) return value;
  std::string fromEnv;
  // The return value is not checked; the text starts out empty for the case that the variable is
  // not set.
  utils::GetEnv(variable, &fromEnv);
  return fromEnv;
}

}  // namespace vs_attach_utils
