// The configuration file as the cloud operations rewrite it: read whole
// before anything is sent and checked for writing without creating anything
// (utils::WriteJsonFile then replaces it atomically, owner-only).
#pragma once

#include <stdexcept>
#include <string>

#include <json/value.h>

namespace video_server_lite {

class ConfigDocumentError : public std::runtime_error {
 public:
  enum Reason_t { kUnreadable, kSyntax };
  ConfigDocumentError(Reason_t reason, const std::string& what, std::string messages = std::string())
      : std::runtime_error(what), reason(reason), messages(std::move(messages)) {}
  Reason_t reason;
  std::string messages;  // the parser's, for kSyntax
};

// The parsed file (comments allowed); null when nothing is at the path or the
// file is empty. Throws ConfigDocumentError for a file that exists but cannot
// be read (which must not be replaced by a document without its content) or
// that is not JSON.
Json::Value ReadConfigDocument(const std::string& path);

// Whether the file could be written: the file when it exists, else its
// directory. Creates nothing.
bool CanWriteConfigFile(const std::string& path);

// The cloud access the document's "network" names in place of the given one:
// its "httpProxyUrl" when "useHttpProxy" is true and no proxy was given, its
// "korvaneApiUrl" whenever that is set.
void ApplyConfiguredCloudAccess(const Json::Value& document, std::string& proxyUrl, std::string& apiUrl);

}  // namespace video_server_lite
