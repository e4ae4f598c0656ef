// The attach commands that Lua scripts of the server call: link the server to
// a cloud account and store the account the cloud answers in the
// configuration. They run synchronously on the calling thread and log on the
// "vslite_person" channel, each line starting with the writing function's
// name.
#pragma once

#include <string>

#include <json/value.h>

namespace video_server_lite {

// Result codes of PersonalizeVideoServer.
enum PersonalizeResult_t {
  kPersonalizeDone = 0,         // attached, or already attached to the same account
  kPersonalizeFailed = 1,       // no request, a configuration that cannot be read or written, any other failure
  kPersonalizeNetwork = 2,      // no answer from the cloud
  kPersonalizeRefused = 3,      // API error 10005
  kPersonalizeNotAttached = 4,  // the server is attached to no account (uin 0), API error 10004 or 10006
  kPersonalizeApiError = 5,     // any other API error
  kPersonalizeHttpError = 6,    // an HTTP error or API error 500
};

// Links the server: to the account of email (named serverName there) when
// email is given, else by its identity (the MAC address of iface, or
// deviceId, or the serial number sn) proving the stored account. apiUrl and
// proxyUrl apply unless the configuration's "network" names others. The
// configuration's "account" is replaced on results 0 and 4 only. configPath
// "-": the document is *config, updated in place (printed when config is
// null). Never throws.
int PersonalizeVideoServer(const std::string& configPath, const std::string& email, const std::string& serverName,
                           const std::string& iface, const std::string& instanceId, const std::string& extra,
                           const std::string& sn, const std::string& snFormat, const std::string& apiUrl,
                           const std::string& proxyUrl, const std::string& deviceId, Json::Value* config);

// This build has no hybrid attach: logs that and returns 1.
int PersonalizeHybrid(const std::string&, const std::string&, const std::string&, const std::string&,
                      const std::string&, const std::string&, const std::string&, const std::string&, Json::Value*,
                      const std::string&, int, bool);

}  // namespace video_server_lite
