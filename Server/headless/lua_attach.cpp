/*
 * Links a server to a cloud account and puts the account the cloud answers into the configuration
 * document. PersonalizeVideoServer loads the document from a file or from the caller, StartAttach
 * picks the credentials and the network access and sends the request, and FinishAttach waits for
 * the answer, edits the document in memory and turns errors into result codes. Saving comes last
 * and only for results 0 and 4, so other outcomes leave the file or the caller's value as it was.
 * A null request stands for an attach that could not be started.
 */
#include "headless/lua_attach.h"

#include <cstdint>
#include <iostream>
#include <memory>

#include "headless/config_document.h"
#include "korvane_rest/client.h"
#include "korvane_rest/errors.h"
#include "platform/vscore/http/connection_mode.h"
#include "platform/vscore/net/net_utils.h"
#include "platform/vscore/utils/url.h"
#include "ulxlog/log.h"
#include "utils/http_client.h"
#include "utils/json_file.h"
#include "video_server_lite/tls_identity.h"

ULXLOG_DEFINE_CHANNEL(vslite_person, "vslite_person")

namespace video_server_lite {
namespace {

using PendingAttach = std::shared_ptr<korvane_rest::details::AsyncApiRequest>;

// API errors that say something about the server's link rather than fail.
constexpr int kNotAttachedCode = 10004;
// FinishAttach takes this as success for the uin already stored; when none is stored, the result
// is kPersonalizeNotAttached.
constexpr int kAlreadyAttachedCode = 10005;
// Gives the same result as 10004 but leaves the stored account alone, while 10004 resets a stored
// uin to 0.
constexpr int kUnknownServerCode = 10006;
// An API error with this number is reported as kPersonalizeHttpError, not as kPersonalizeApiError.
constexpr int kServerErrorCode = 500;

// Where the attach request goes.
struct CloudAccess {
  std::string apiUrl;
  std::string proxyUrl;
  utils::ConnectionMode mode = utils::kConnectionModeAny;
};

// Starts from the caller's URLs and lets the document override them, so the document must be
// loaded before this runs.
CloudAccess ReadCloudAccess(const Json::Value& document, const std::string& apiUrl, const std::string& proxyUrl) {
  CloudAccess access{apiUrl, proxyUrl};
  // Takes the proxy before the API URL; both are plain strings, so swapping them would still
  // compile.
  ApplyConfiguredCloudAccess(document, access.proxyUrl, access.apiUrl);
  if (document.isMember("network")) {
    access.mode =
        utils::GetConnectionMode(document["network"].get("connectionMode", "").asString(), utils::kConnectionModeAny);
  }
  return access;
}

const Json::Value& StoredAccount(const Json::Value& document) {
  // Static because the function returns a reference: a local or temporary null value would be gone
  // by the time the caller reads it.
  static const Json::Value kNone;
  return document.isMember("account") ? document["account"] : kNone;
}

// Reads 0 when the document has no account, and 0 is what the rest of the code takes as "not
// linked".
std::int64_t StoredUin(const Json::Value& document) { return StoredAccount(document).get("uin", 0).asInt64(); }

PendingAttach StartCloudAttach(const std::string& mac, std::int64_t uin, const std::string& password,
                               const std::string& extra, const std::string& sn, const std::string& snFormat,
                               const std::string& login, const std::string& name, const std::string& deviceId,
                               const std::string& instanceId, const CloudAccess& access) {
  utils::HttpProxyInfo proxy;
  // Stays null when no proxy is given or its URL cannot be parsed; the request then goes out
  // without a proxy instead of failing.
  const utils::HttpProxyInfo* usedProxy = nullptr;
  if (!access.proxyUrl.empty()) {
    if (utils::ParseHttpProxyUrl(access.proxyUrl, proxy)) {
      usedProxy = &proxy;
    } else {
      ULX_DEBUG(vslite_person) << "StartCloudAttach: No proxy URL: " << utils::PrepareUrlForLogging(access.proxyUrl);
    }
  }
  // The request keeps its own copy of the proxy; the client may go.
  const korvane_rest::version3::Client client(usedProxy, access.apiUrl, access.mode);
  return client.AttachAsync(mac, uin, password, extra, sn, snFormat, login, name, deviceId, instanceId);
}

// Chooses between two ways to attach: by e-mail, with uin 0 and no password, or by the device's
// identity, with the stored uin and password. Returns null after logging when it cannot start,
// which FinishAttach turns into kPersonalizeFailed.
PendingAttach StartAttach(const Json::Value& document, const std::string& email, const std::string& serverName,
                          const std::string& iface, const std::string& instanceId, const std::string& extra,
                          const std::string& sn, const std::string& snFormat, const std::string& apiUrl,
                          const std::string& proxyUrl, const std::string& deviceId) {
  ApplyTlsSettingsFromConfig(document);
  // Without an interface the device id takes the place of the MAC address in the request.
  const std::string mac = iface.empty() ? deviceId : utils::GetMacAddress(iface);
  // Runs outside the try block below, as do the two steps before it; what they throw is caught in
  // PersonalizeVideoServer and ends in the same result code.
  const CloudAccess access = ReadCloudAccess(document, apiUrl, proxyUrl);
  try {
    if (!email.empty()) {
      return StartCloudAttach(mac, 0, std::string(), extra, sn, snFormat, email, serverName, deviceId, instanceId,
                              access);
    }
    // Without an e-mail, an interface or a serial number is required; a device id alone ends here.
    if (iface.empty() && sn.empty()) {
      ULX_ERROR(vslite_person) << "StartAttach: Unknown error!";
      return nullptr;
    }
    // Linking by the device's identity proves the account stored before.
    const Json::Value& account = StoredAccount(document);
    const std::int64_t uin = account.get("uin", 0).asInt64();
    const std::string password = account.get("password", "").asString();
    // An interface was named but has no readable address, so there is no identity to send.
    if (!iface.empty() && mac.empty()) {
      ULX_WARN(vslite_person) << "StartAttach: Error: cannot get the MAC address of the interface `" << iface << "'";
      return nullptr;
    }
    // Login, server name and instance id go out empty here: the uin and password name the account
    // instead.
    return StartCloudAttach(mac, uin, password, extra, sn, snFormat, std::string(), std::string(), deviceId,
                            std::string(), access);
  } catch (const std::exception& e) {
    ULX_ERROR(vslite_person) << "StartAttach: Error: cannot personalize server: " << e.what();
    return nullptr;
  }
}

// Waits for the answer and puts the account into the document.
int FinishAttach(const PendingAttach& pending, const std::string& email, const std::string& serverName,
                 Json::Value& document) {
  if (!pending) return kPersonalizeFailed;
  try {
    // Read before the document changes, since the branches below compare the cloud's uin with it.
    const std::int64_t oldUin = StoredUin(document);
    std::int64_t uin = 0;
    std::string newEmail;
    std::string newName;
    std::string newPassword;
    bool alreadyAttached = false;
    try {
      const Json::Value answer = pending->GetResponse();
      newEmail = answer.get("email", "").asString();
      newName = answer.get("name", "").asString();
      uin = answer.get("uin", 0).asInt64();
      newPassword = answer.get("password", "").asString();
    } catch (const korvane_rest::ApiError& e) {
      // With an account stored, "not attached" is news rather than an error: uin 0 goes on to
      // replace that account. With nothing stored, the error is rethrown and the document stays
      // unchanged.
      if (e.code == kNotAttachedCode && oldUin != 0) {
        uin = 0;
      } else if (e.code == kAlreadyAttachedCode) {
        uin = oldUin;
        alreadyAttached = true;
      } else {
        throw;
      }
    }

    if (!email.empty()) {
      // The caller's e-mail and server name win over whatever the cloud answered.
      newEmail = email;
      newName = serverName;
      // The cloud sent no password: the stored one stays valid.
      if (alreadyAttached) newPassword = StoredAccount(document).get("password", "").asString();
    } else if (uin == 0) {
      // Only logs and then falls through, so the account is still replaced. For example, a stored
      // uin of 7 answered by code 10004 becomes uin 0 with an empty password, and the result is
      // kPersonalizeNotAttached.
      ULX_ERROR(vslite_person) << "FinishAttach: Error: server with uin=" << oldUin
                               << " is not attached to any Korvane account!";
    } else if (uin == oldUin) {
      // The same uin came back, so the stored account is kept whole and nothing from the answer is
      // copied.
      ULX_INFO(vslite_person) << "FinishAttach: Server is already attached to Korvane account!";
      return kPersonalizeDone;
    }

    // Built afresh and swapped in whole: members of the old "account" other than these four do not
    // survive.
    Json::Value account(Json::objectValue);
    account["uin"] = Json::Int64(uin);
    account["password"] = newPassword;
    account["email"] = newEmail;
    account["serverName"] = newName;
    document["account"] = std::move(account);
    return uin == 0 ? kPersonalizeNotAttached : kPersonalizeDone;
  } catch (const korvane_rest::ApiError& e) {
    ULX_ERROR(vslite_person) << "FinishAttach: Error: cannot personalize server: " << e.message << " [" << e.code
                             << "]";
    // Code 10004 gets here only when no uin was stored; otherwise the inner handler has already
    // dealt with it.
    switch (e.code) {
      case kServerErrorCode: return kPersonalizeHttpError;
      case kNotAttachedCode:
      case kUnknownServerCode: return kPersonalizeNotAttached;
      case kAlreadyAttachedCode: return kPersonalizeRefused;
      default: return kPersonalizeApiError;
    }
  } catch (const korvane_rest::NetworkError& e) {
    ULX_ERROR(vslite_person) << "FinishAttach: Error: cannot personalize server: " << e.what();
    return kPersonalizeNetwork;
  } catch (const korvane_rest::HttpError& e) {
    ULX_ERROR(vslite_person) << "FinishAttach: Error: HTTP connection error: " << e.what();
    return kPersonalizeHttpError;
  } catch (const std::exception& e) {
    ULX_ERROR(vslite_person) << "FinishAttach: Error: cannot personalize server: " << e.what();
    return kPersonalizeFailed;
  }
}

}  // namespace

int PersonalizeVideoServer(const std::string& configPath, const std::string& email, const std::string& serverName,
                           const std::string& iface, const std::string& instanceId, const std::string& extra,
                           const std::string& sn, const std::string& snFormat, const std::string& apiUrl,
                           const std::string& proxyUrl, const std::string& deviceId, Json::Value* config) {
  // The Lua runtime calling this cannot take C++ exceptions.
  try {
    // "-" means there is no file: the document comes from config, or starts as a null value when
    // config is null too.
    const bool toFile = configPath != "-";
    Json::Value document;
    if (toFile) {
      // Checked before anything is sent: the attach must be able to end in
      // the file.
      try {
        document = ReadConfigDocument(configPath);
      } catch (const ConfigDocumentError& e) {
        if (e.reason == ConfigDocumentError::kSyntax) {
          ULX_ERROR(vslite_person) << "PersonalizeVideoServer: Error: parse configuration file error:\n" << e.messages;
        } else {
          ULX_ERROR(vslite_person) << "PersonalizeVideoServer: Error: " << e.what();
        }
        return kPersonalizeFailed;
      }
      if (!CanWriteConfigFile(configPath)) {
        ULX_ERROR(vslite_person) << "PersonalizeVideoServer: Error: cannot open configuration file `" << configPath
                                 << "' for writing";
        return kPersonalizeFailed;
      }
    } else if (config != nullptr) {
      // A copy: the caller's document stays as it was unless the account
      // changes.
      document = *config;
    }

    // StartAttach has finished reading the document before FinishAttach begins to change it,
    // because arguments are evaluated before the call.
    const int result = FinishAttach(
        StartAttach(document, email, serverName, iface, instanceId, extra, sn, snFormat, apiUrl, proxyUrl, deviceId),
        email, serverName, document);
    // Errors stop here, before the file or the caller's value is touched.
    if (result != kPersonalizeDone && result != kPersonalizeNotAttached) return result;
    if (toFile) {
      if (!utils::WriteJsonFile(configPath, document)) {
        ULX_ERROR(vslite_person) << "PersonalizeVideoServer: Error: cannot write to configuration file `" << configPath
                                 << "'";
        return kPersonalizeFailed;
      }
    } else if (config != nullptr) {
      // Swapping avoids a copy; the caller's former content ends up in the local document and is
      // freed with it.
      config->swap(document);
    } else {
      // Flushed at once so that whoever reads the output gets the whole document when the call
      // returns.
      std::cout << utils::JsonFileText(document) << std::flush;
    }
    return result;
  } catch (const std::exception& e) {
    ULX_ERROR(vslite_person) << "PersonalizeVideoServer: Error: cannot personalize server: " << e.what();
    return kPersonalizeFailed;
  }
}

int PersonalizeHybrid(const std::string&, const std::string&, const std::string&, const std::string&,
                      const std::string&, const std::string&, const std::string&, const std::string&, Json::Value*,
                      const std::string&, int, bool) {
  ULX_INFO(vslite_person) << "PersonalizeHybrid: Error: hybrid attach doesn't supported in this build!";
  return kPersonalizeFailed;
}

}  // namespace video_server_lite
