// Restoring configuration sections from a copy stored in the cloud: pick one
// of an account's stored configurations by a token (the server's name, part
// of it, its ServerID or UIN) and replace the chosen top-level sections of a
// local configuration file, or print the result. Everything goes to standard
// output and standard error, not to the log.
#pragma once

#include <string>

#include <json/value.h>

#include "korvane_rest/client.h"

namespace video_server_lite {

// 0 restored, 1 invalid parameters or any failure, 4 no configuration matches
// the token. configPath "-" prints the result instead of writing a file.
int RestoreConfig(const std::string& configPath, const std::string& email, const std::string& password,
                  const std::string& token, const std::string& sections, const std::string& apiUrl,
                  const std::string& proxyUrl);

// The same, asking on the terminal for every value that is empty (the
// password without echo). 0 restored, 1 otherwise.
int RestoreConfigInteractive(const std::string& configPath, const std::string& email, const std::string& password,
                             const std::string& token, const std::string& sections, const std::string& apiUrl,
                             const std::string& proxyUrl);

// The steps of both; failures are std::runtime_error with the user's text.

// The account's stored configurations. The local configuration's "network"
// may name the proxy (when proxyUrl is empty) and the API URL (which then
// wins); its "system" TLS trust settings are applied first.
void GetCloudConfigList(korvane_rest::version3::Client::ConfigurationInfoList& list, const Json::Value& localConfig,
                        const std::string& email, const std::string& password, const std::string& apiUrl,
                        const std::string& proxyUrl);
// In this order: the exact name, the one name that contains the token (two
// or more: a warning and no match), the exact ServerID, the UIN.
bool FindCloudConfigByToken(korvane_rest::version3::ConfigurationInfo* found, const std::string& token,
                            const korvane_rest::version3::Client::ConfigurationInfoList& list);
// The stored text as a non-empty JSON object.
void ParseCloudConfig(Json::Value& cloudConfig, const korvane_rest::version3::ConfigurationInfo& info);
// "*": the whole cloud document; else the '|'-separated sections, each
// replaced whole (one missing in the cloud: a warning, the local one stays).
void RestoreConfigSections(Json::Value& localConfig, const std::string& sections, const Json::Value& cloudConfig);
// The file's document (null when missing or empty), after checking that the
// file could be written.
void ReadExistingConfig(Json::Value& localConfig, const std::string& path);
// Replaces the file (toFile) or prints the document.
void WriteRestoredConfig(const std::string& path, bool toFile, const Json::Value& config);

}  // namespace video_server_lite
