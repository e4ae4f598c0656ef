/*
 * Replaces parts of a local configuration with those of a copy stored in the cloud, in a scripted
 * and an interactive form. Both run the same steps in the same order: read the local file, fetch
 * the account's list, pick one entry, parse its text, merge the sections and write the result. The
 * local document comes first because it also supplies the network settings for the request. A step
 * reports failure by throwing, and the two entry functions turn that into a message and an exit
 * status, so nothing is written unless the earlier steps succeeded.
 */
#include "headless/cloud_restore.h"

#include <iostream>
#include <stdexcept>

#include <json/reader.h>

#include "headless/config_document.h"
#include "korvane_rest/errors.h"
#include "platform/vscore/utils/strings.h"
#include "platform/vscore/utils/url.h"
#include "utils/console_input.h"
#include "utils/http_client.h"
#include "utils/json_file.h"
#include "video_server_lite/tls_identity.h"

namespace video_server_lite {
namespace {

using korvane_rest::version3::Client;
using korvane_rest::version3::ConfigurationInfo;

constexpr char kRestoreError[] = "Video server config restoration error: ";

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// One line of standard input; the end of input is the empty answer.
std::string ReadAnswer() {
  std::string line;
  if (!std::getline(std::cin, line)) line.clear();
  return line;
}

// The prompt does not end in a newline, so it is flushed explicitly to be visible before the
// program waits for input.
void Ask(const std::string& question) { std::cout << question << "\n> " << std::flush; }

// Lets an answer be checked in the same expression that reads it: the value passes through
// unchanged, and an empty one throws with the given text.
std::string Require(std::string value, const char* missing) {
  if (value.empty()) throw std::runtime_error(missing);
  return value;
}

}  // namespace

void ReadExistingConfig(Json::Value& localConfig, const std::string& path) {
  try {
    localConfig = ReadConfigDocument(path);
  } catch (const ConfigDocumentError& e) {
    // Only a syntax error is reworded with the path and the parser's messages; any other reason
    // goes on to the caller as it was thrown.
    if (e.reason != ConfigDocumentError::kSyntax) throw;
    throw std::runtime_error("failed to parse existing config file as a valid JSON: " + path +
                             ", error: " + e.messages);
  }
  // Checked before any request or further question, so that a file that cannot be written ends the
  // run early and not after the user has answered everything.
  if (!CanWriteConfigFile(path)) {
    throw std::runtime_error("cannot open configuration file `" + path + "' for writing");
  }
}

void GetCloudConfigList(Client::ConfigurationInfoList& list, const Json::Value& localConfig, const std::string& email,
                        const std::string& password, const std::string& apiUrl, const std::string& proxyUrl) {
  // Working copies, because the local configuration may replace either value while the caller's
  // arguments are constant.
  std::string proxy = proxyUrl;
  std::string baseUrl = apiUrl;
  ApplyConfiguredCloudAccess(localConfig, proxy, baseUrl);
  // Has to come before the client is created and connects, so that the trust settings of the local
  // file apply to this very request.
  ApplyTlsSettingsFromConfig(localConfig);

  utils::HttpProxyInfo proxyInfo;
  // Stays null when there is no usable proxy. Otherwise it points at proxyInfo, which is declared
  // outside the try block and so outlives the client.
  const utils::HttpProxyInfo* usedProxy = nullptr;
  if (!proxy.empty()) {
    if (utils::ParseHttpProxyUrl(proxy, proxyInfo)) {
      usedProxy = &proxyInfo;
    } else {
      // A proxy URL that does not parse is not fatal: the request goes on without a proxy. The URL
      // is passed through PrepareUrlForLogging before it is printed.
      std::cerr << "Get cloud config list impl: failed to parse HTTP proxy URL: `" << utils::PrepareUrlForLogging(proxy)
                << "'" << std::endl;
    }
  }

  try {
    const Client client(usedProxy, baseUrl, utils::kConnectionModeAny);
    Client::SessionParams credentials;
    credentials.login = email;
    credentials.password = password;
    // The session object is declared after the client it uses, so it is destroyed first, also when
    // fetching the list throws.
    const korvane_rest::version3::ScopedSession session(credentials, client);
    client.GetConfigurations(session.SessionId(), &list);
  } catch (const korvane_rest::Error& e) {
    std::cerr << "Get cloud config list error: ";
    // The details go to standard error here, by the kind of error, while the exception thrown
    // below carries one general text for the user. The specific types are tried before the
    // fallback, since all of them arrive as the base class.
    if (const auto* api = dynamic_cast<const korvane_rest::ApiError*>(&e)) {
      std::cerr << "API Error: " << api->message << " [" << api->code << "]";
    } else if (const auto* http = dynamic_cast<const korvane_rest::HttpError*>(&e)) {
      std::cerr << "HTTP connection error: " << http->what() << ", status: " << http->status;
    } else {
      std::cerr << "other REST error: " << e.what();
    }
    std::cerr << std::endl;
    throw std::runtime_error(
        "failed to obtain a list of cloud configs, perhaps the account credentials are incorrect or Korvane "
        "servers are unavailable at the moment");
  }
  if (list.empty()) throw std::runtime_error("list of cloud configs is empty, nothing to restore");
}

// Each pass over the list is tried only when the ones before it found nothing, so a name wins over
// an identifier: the token "42" picks a server named "cam42" before one whose UIN is 42. On false,
// *found is left untouched.
bool FindCloudConfigByToken(ConfigurationInfo* found, const std::string& token,
                            const Client::ConfigurationInfoList& list) {
  if (found == nullptr) return false;
  const auto take = [found](const ConfigurationInfo& info) {
    *found = info;
    return true;
  };
  for (const ConfigurationInfo& info : list) {
    if (info.name == token) return take(info);
  }
  const ConfigurationInfo* partial = nullptr;
  int partialCount = 0;
  // Counts all partial matches before deciding, so the result does not depend on the order of the
  // list. With the names "home-a" and "home-b", the token "home" counts 2 and is refused, while
  // "e-a" counts 1 and is taken.
  for (const ConfigurationInfo& info : list) {
    if (info.name.find(token) == std::string::npos) continue;
    partial = &info;
    ++partialCount;
  }
  if (partialCount == 1) return take(*partial);
  if (partialCount > 1) {
    std::cerr << "Video server config restoration warning: multiple server configurations match with server "
                 "token '"
              << token << "'." << std::endl;
    // An ambiguous name ends the search; ServerID and UIN are not tried after it.
    return false;
  }
  for (const ConfigurationInfo& info : list) {
    if (info.id == token) return take(info);
  }
  std::int64_t uin = 0;
  // A token that is not a number cannot be a UIN, so the last pass is skipped.
  if (!utils::StringToInt(token, &uin, true)) return false;
  for (const ConfigurationInfo& info : list) {
    if (info.uin == uin) return take(info);
  }
  return false;
}

void ParseCloudConfig(Json::Value& cloudConfig, const ConfigurationInfo& info) {
  bool parsed = false;
  try {
    // The flag starts as false, so a parser that throws and one that returns false lead to the
    // same error below. A text that parses to an array or a plain number is refused there too.
    parsed = Json::Reader().parse(info.content, cloudConfig, true);
  } catch (const Json::Exception&) {
    // Nesting too deep for the parser: not a configuration either.
  }
  if (!parsed || !cloudConfig.isObject()) {
    throw std::runtime_error("failed to parse cloud config as valid non-empty JSON document");
  }
}

// With a local {"a":1,"b":2} and a cloud {"b":3,"c":4}, the sections "b|d" give {"a":1,"b":3} and
// a warning about "d", while "*" gives {"b":3,"c":4}: the local "a" is gone.
void RestoreConfigSections(Json::Value& localConfig, const std::string& sections, const Json::Value& cloudConfig) {
  if (sections == "*") {
    localConfig = cloudConfig;
    return;
  }
  const std::vector<std::string> names = utils::SplitString(sections, '|', false);
  if (names.empty()) throw std::runtime_error("config sections to restore are not specified or specified incorrectly");
  // A missing local file leaves null here. Made an object up front, the result is an object even
  // when none of the named sections is in the cloud copy.
  if (localConfig.isNull()) localConfig = Json::Value(Json::objectValue);
  for (const std::string& name : names) {
    if (cloudConfig.isMember(name)) {
      localConfig[name] = cloudConfig[name];
    } else {
      std::cout << "Warning: section " << Quoted(name) << " was not restored, as it is not present in the cloud config."
                << std::endl;
    }
  }
}

void WriteRestoredConfig(const std::string& path, bool toFile, const Json::Value& config) {
  if (!toFile) {
    std::cout << utils::JsonFileText(config) << std::flush;
    return;
  }
  // The success line is printed only after the write has returned true; a failed write throws and
  // becomes exit status 1.
  if (!utils::WriteJsonFile(path, config))
    throw std::runtime_error("cannot write to configuration file `" + path + "'");
  std::cout << "\nRestored config was written to file '" << path << "'." << std::endl;
}

int RestoreConfig(const std::string& configPath, const std::string& email, const std::string& password,
                  const std::string& token, const std::string& sections, const std::string& apiUrl,
                  const std::string& proxyUrl) {
  if (email.empty() || token.empty() || sections.empty()) {
    std::cerr << kRestoreError << "Invalid parameters!" << std::endl;
    return 1;
  }
  try {
    Json::Value localConfig;
    // With "-" the local document stays null: no local network settings apply, and the output
    // holds only what came from the cloud.
    if (configPath != "-") ReadExistingConfig(localConfig, configPath);
    Client::ConfigurationInfoList list;
    GetCloudConfigList(list, localConfig, email, password, apiUrl, proxyUrl);
    ConfigurationInfo found;
    // An entry that matches but has no stored text counts as not found. The available entries are
    // then listed so that the user can choose another token, and the status 4 tells this case from
    // other failures.
    if (!FindCloudConfigByToken(&found, token, list) || found.content.empty()) {
      std::cerr << kRestoreError << "Failed to find cloud config for token: " << Quoted(token)
                << ", available configurations are:"
                << "\n";
      for (const ConfigurationInfo& info : list) {
        std::cerr << info.name << "\n" << info.build_type << "\n" << info.uin << "\n" << info.id << "\n" << std::endl;
      }
      return 4;
    }
    Json::Value cloudConfig;
    ParseCloudConfig(cloudConfig, found);
    RestoreConfigSections(localConfig, sections, cloudConfig);
    WriteRestoredConfig(configPath, configPath != "-", localConfig);
    return 0;
  } catch (const std::exception& e) {
    std::cerr << kRestoreError << e.what() << std::endl;
    return 1;
  }
}

// Goes through the same steps as RestoreConfig, but asks for each missing value just before it is
// needed, so an early failure spares the later questions. An empty answer throws through Require
// and ends the mode; no question is repeated.
int RestoreConfigInteractive(const std::string& configPath, const std::string& email, const std::string& password,
                             const std::string& token, const std::string& sections, const std::string& apiUrl,
                             const std::string& proxyUrl) {
  std::cout << "\nCloud Config Restoration: Interactive Mode.\n"
            << "Follow instructions and enter necessary parameters." << std::endl;
  try {
    std::string path = configPath;
    if (path.empty()) {
      Ask("\nEnter absolute path to config file where the restored cloud config will be written."
          "\nDefault Video Server config path: \"${HOME}/.KorvaneServer/videoserverd.config\"."
          "\nIf a config file is already present on the path, it will be overwritten."
          "\nEnter \"-\" to write restored config content to the standard output instead."
          "\nNOTE: Shell expansion will not work here.");
      // The path is taken exactly as typed, unlike the email and the sections, which are trimmed,
      // since spaces may belong to a file name.
      path = Require(ReadAnswer(), "config file path is not specified");
    }
    const bool toFile = path != "-";
    std::cout << "Restored cloud config will be written to: " << Quoted(toFile ? path : "stdout") << std::endl;
    Json::Value localConfig;
    if (toFile) ReadExistingConfig(localConfig, path);

    std::string login = email;
    if (login.empty()) {
      Ask("\nEnter email for Korvane account, from which the cloud config should be restored.");
      login = Require(utils::TrimString(ReadAnswer()), "Korvane account email is not specified");
    }
    std::cout << "Korvane account email: " << Quoted(login) << std::endl;

    std::string secret = password;
    if (secret.empty()) {
      Ask("\nEnter Korvane account password.");
      utils::ReadPassword(secret);
      // Called only for its check; the returned copy is dropped and secret keeps the value.
      Require(secret, "Korvane account password is not specified");
    }

    std::cout << "\nTrying to obtain a list of cloud configurations..." << std::endl;
    Client::ConfigurationInfoList list;
    GetCloudConfigList(list, localConfig, login, secret, apiUrl, proxyUrl);
    std::cout << "\nList of cloud configurations is received, available configurations are: " << std::endl;
    // Printed before the token is asked for, since the user picks the name, UIN or ServerID from
    // this list.
    for (const ConfigurationInfo& info : list) {
      std::cout << "\nConfig name: " << Quoted(info.name) << "\nBuildType: " << Quoted(info.build_type)
                << "\nUIN: " << info.uin << "\nServerID: " << info.id << std::endl;
    }

    std::string wanted = token;
    if (wanted.empty()) {
      Ask("\nTo restore a cloud config enter its name (full or partial) or its UIN or its ServerID from the list "
          "above.");
      wanted = Require(ReadAnswer(), "configuration token is not specified");
    }
    ConfigurationInfo found;
    if (!FindCloudConfigByToken(&found, wanted, list) || found.content.empty()) {
      throw std::runtime_error("failed to find cloud config for specified token '" + wanted + "'");
    }
    Json::Value cloudConfig;
    ParseCloudConfig(cloudConfig, found);
    std::cout << "\nSuccessfully found a valid cloud config '" << found.name << "' for the specified token."
              << std::endl;

    std::string chosen = sections;
    if (chosen.empty()) {
      Ask("\nEnter names of config sections to restore, separated by '|' (e.g. 'cameras|archive|network'), or "
          "enter '*' to restore all sections.");
      chosen = Require(utils::TrimString(ReadAnswer()), "config sections to restore are not specified");
    }
    RestoreConfigSections(localConfig, chosen, cloudConfig);
    WriteRestoredConfig(path, toFile, localConfig);
    std::cout << "\nInteractive config restoration finished successfully." << std::endl;
    return 0;
  } catch (const std::exception& e) {
    std::cerr << "\nCloud config restoration error: " << e.what() << ", stopping interactive mode..." << std::endl;
  } catch (...) {
    // Both handlers fall through to the common return of 1, so no exception leaves this function
    // from the steps above.
    std::cerr << "\nCloud config restoration: unknown error, stopping interactive mode..." << std::endl;
  }
  return 1;
}

}  // namespace video_server_lite
