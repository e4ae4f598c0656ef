/*
 * Obtains the server's account at start-up through the attach function it is given, and decides
 * whether the server goes on. An optional mark file limits this to one attempt for as long as the
 * mark exists; nothing here removes it. An account that comes back goes into the configuration
 * document first and from there into the parsed settings, then on request into a file and the
 * logging environment. The mark follows, and last the result code becomes the return value.
 */
#include "headless/first_boot.h"

#include "attach/personalizer.h"
#include "platform/vscore/utils/file.h"
#include "ulxlog/log.h"
#include "video_server_lite/config_sections.h"
#include "video_server_lite/logging_settings.h"
#include "video_server_lite/tls_identity.h"

namespace video_server_lite {
namespace {

using korvane_rest::attach::Account;

// Puts the new uin into the logging environment and sets the logging up anew
// when it changed.
void SaveUinToLogsEnvironment(const Account& account, Settings& settings) {
  Json::Value& logs = settings.config["logs"];
  const std::string previous = logs["environment"].get("uin", "").asString();
  const std::string current = std::to_string(account.uin);
  // With no earlier uin the previous value is "", which differs from "123", so a first account
  // also sets the logging up anew.
  if (previous == current) return;
  ULX_DEBUG(vslite) << "Uin has been changed from '" << previous << "' to '" << current << "' -- reconfigure ulxlog";
  logs["environment"]["uin"] = Json::Int64(account.uin);
  ReadLoggingSettings(settings.config, settings);
}

void StoreObtainedAccount(const Account& account, const Json::Value& personalization, const std::string& configPath,
                          Settings& settings) {
  // The document has to change first, because the account settings are parsed from it again.
  settings.config["account"] = korvane_rest::attach::AccountToJson(account);
  ReadAccountSection(settings.config, settings);

  const Json::Value& saveToFile = personalization["saveToFile"];
  if (saveToFile.isObject()) {
    std::string path = saveToFile.get("path", "").asString();
    if (path.empty()) path = configPath;
    std::string suffix = saveToFile.get("tmpSuffix", "").asString();
    if (suffix.empty()) suffix = ".tmp";
    // The account is put into what the file itself holds, not into the document in memory, and a
    // file that cannot be read is not written. With "/etc/a.json" and no suffix the temporary name
    // is "/etc/a.json.tmp".
    vs_attach_utils::ConfigFile file(path, path + suffix);
    if (vs_attach_utils::ReadConfigFile(file)) {
      vs_attach_utils::StoreAccount(file.value, account);
      file.Write();
    }
  }

  if (personalization.get("saveUinToLogsEnv", false).asBool() && !settings.config["logs"].isNull()) {
    SaveUinToLogsEnvironment(account, settings);
  }
}

// The mark has no content; its existence is what counts. A failure is just logged, so the next
// start finds no mark and attaches again.
void CreateMark(const std::string& markDirectory) {
  if (markDirectory.empty()) {
    ULX_ERROR(vslite) << "Cannot create personalization mark";
    return;
  }
  utils::File mark;
  if (!mark.Open(utils::JoinPath(markDirectory, kPersonalizationMarkName),
                 utils::File::kWrite | utils::File::kCreate | utils::File::kTruncate)) {
    ULX_ERROR(vslite) << "Cannot create personalization mark in path: '" << markDirectory << "'";
  }
}

}  // namespace

// The current uin and password are not part of these settings; they reach the attach function
// separately.
korvane_rest::attach::Settings MakeAttachSettings(const Settings& settings) {
  korvane_rest::attach::Settings attach;
  attach.appVersion = GetVersionString();
  attach.buildType = settings.system.buildType;
  attach.vendor = vs_attach_utils::GetOptionOrEnv(settings.system.vendor, "KORVANE_VENDOR");
  attach.serialNumber = settings.system.deviceSerialNumber;
  attach.serialNumberFormat = settings.system.deviceSerialNumberFormat;
  attach.iface = settings.account.iface;
  attach.hwId = settings.account.deviceId;
  attach.SetApiUrl(settings.network.korvaneApiUrl);
  if (settings.network.useHttpProxy) attach.SetHttpProxy(settings.network.httpProxyUrl);
  return attach;
}

// In the result, first says whether the server goes on and second is the exit code when it does
// not.
std::pair<bool, int> PersonalizeOnReboot(const std::string& configPath, Settings& settings,
                                         std::shared_ptr<vs_attach_utils::TaskCollector>& collector,
                                         const utils::PropertyMap& services, const HybridAttachFunction& attach) {
  // A copy: the document changes below.
  const Json::Value personalization = settings.config["personalization"];
  if (!personalization.isObject()) return {true, 0};

  const Json::Value& onReboot = personalization["onRebootPersonalization"];
  const bool markInUse = onReboot.isObject();
  const std::string markDirectory = markInUse ? onReboot.get("pathToMark", "").asString() : std::string();
  if (markInUse && markDirectory.empty()) {
    ULX_ERROR(vslite) << "Cannot check personalization mark";
  } else if (markInUse) {
    utils::File mark;
    if (mark.Open(utils::JoinPath(markDirectory, kPersonalizationMarkName), utils::File::kRead)) {
      // With the mark present nothing is attached, so the server needs an account it already has:
      // uin 12 with an empty password stops it, with exit code 0.
      if (settings.account.uin != 0 && !settings.account.password.empty()) {
        ULX_INFO(vslite) << "Skip personalization check to next reboot";
        return {true, 0};
      }
      ULX_INFO(vslite) << "Skip personalization and stop server to next reboot";
      return {false, 0};
    }
    ULX_INFO(vslite) << "First time personalization after reboot";
  }

  korvane_rest::attach::ServerSettings server;
  server.uin = settings.account.uin;
  server.password = settings.account.password;
  // The collector is the caller's variable, so one created here outlives this call.
  if (!collector) collector = std::make_shared<vs_attach_utils::TaskCollector>();
  const vs_attach_utils::Result result =
      attach(MakeAttachSettings(settings), server, personalization, collector, services);
  // An account is stored whatever the result code says.
  if (result.account) StoreObtainedAccount(*result.account, personalization, configPath, settings);
  // The mark is made after a failed attempt too, which keeps the next start from repeating it. If
  // the attach function throws, no mark is left.
  if (markInUse) CreateMark(markDirectory);

  // Code 2 without an "exitCodeFailed" gives {false, 2}, while code 1 without an
  // "exitCodeNotFound" stops the server with 0.
  switch (result.code) {
    case 0: return {true, 0};
    case 1: return {false, personalization.get("exitCodeNotFound", 0).asInt()};
    case 2: return {false, personalization.get("exitCodeFailed", 2).asInt()};
    default: return {false, 0};
  }
}

}  // namespace video_server_lite
