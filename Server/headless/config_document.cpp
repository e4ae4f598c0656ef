/*
 * Sorts out what a later rewrite of the configuration could destroy: a missing or zero-length file
 * reads as a null document, while content that cannot be read or parsed raises an exception.
 */
#include "headless/config_document.h"

#include <unistd.h>

#include "platform/vscore/utils/file.h"
#include "utils/json_file.h"

namespace video_server_lite {

Json::Value ReadConfigDocument(const std::string& path) {
  Json::Value document;
  utils::JsonFileError_t error = utils::JsonFileError_t::kNone;
  std::string messages;
  if (utils::ReadJsonFile(path, document, &error, &messages)) return document;
  switch (error) {
    case utils::JsonFileError_t::kMissing: return Json::Value();
    case utils::JsonFileError_t::kSyntax: {
      std::string text;
      // An empty file fails as a syntax error too, so the file is read again to tell the two
      // apart. A file holding just blanks is not empty and still throws.
      if (utils::ReadFile(path, &text) && text.empty()) return Json::Value();
      throw ConfigDocumentError(ConfigDocumentError::kSyntax, "configuration file syntax error", messages);
    }
    default:
      throw ConfigDocumentError(ConfigDocumentError::kUnreadable, "cannot read configuration file `" + path + "'");
  }
}

bool CanWriteConfigFile(const std::string& path) {
  if (::access(path.c_str(), F_OK) == 0) return ::access(path.c_str(), W_OK) == 0;
  // Creating an entry in a directory takes search permission as well as write permission.
  return ::access(utils::Dirname(path).c_str(), W_OK | X_OK) == 0;
}

void ApplyConfiguredCloudAccess(const Json::Value& document, std::string& proxyUrl, std::string& apiUrl) {
  // A null document has no members, so both URLs then stay as given.
  if (!document.isMember("network")) return;
  const Json::Value& network = document["network"];
  if (network.get("useHttpProxy", false).asBool() && proxyUrl.empty()) {
    proxyUrl = network.get("httpProxyUrl", "").asString();
  }
  const std::string configuredApi = network.get("korvaneApiUrl", "").asString();
  if (!configuredApi.empty()) apiUrl = configuredApi;
}

}  // namespace video_server_lite
