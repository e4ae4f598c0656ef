#include "video_server_lite/logging_settings.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "BreakpadManager.h"
#include "platform/ulxlog/appenders.h"
#include "platform/ulxlog/core.h"
#include "platform/vscore/utils/url.h"
#include "ulxlog/json_config.h"
#include "utils/json_helpers.h"
#include "video_server_lite/config_loader.h"
#include "video_server_lite/config_sections.h"

namespace video_server_lite {

namespace {

// A process without crash dumps (an empty dumps path) has no log ring.
void AttachCrashDumpSink() {
  if (korvane_debug::BreakpadManager* manager = korvane_debug::FindBreakpadManager()) manager->AttachLogSink();
}

// A rolling file made by its first line: a log that nothing is written to
// (the RTSP client's, most of the time) leaves no empty file behind.
class FileOnFirstLine : public ulxlog::AppenderBase {
 public:
  FileOnFirstLine(std::string path, std::uint64_t rollingKib)
      : AppenderBase(true), path_(std::move(path)), rollingKib_(rollingKib) {}

 protected:
  void Append(const ulxlog::LogRecord& record) override {
    if (!file_) file_ = std::make_unique<ulxlog::RollingFileAppender>(path_, rollingKib_, 1, ulxlog::kFileWriteThrough);
    file_->Deliver(record);
  }

 private:
  const std::string path_;
  const std::uint64_t rollingKib_;
  std::unique_ptr<ulxlog::RollingFileAppender> file_;
};

}  // namespace

namespace {

// The "logging" object as a record.
Settings::Logging ReadLoggingObject(const Json::Value& section) {
  Settings::Logging logging;
  // A number is no file name: "rtspPath": 5 is refused, not taken as "5".
  if (!ReadPathText(section, "path", logging.path)) ReadPathText(section, "filename", logging.path);
  ReadPathText(section, "rtspPath", logging.rtspPath);
  // Beside the log, as the desktop keeps it, not in whatever folder the
  // server was started from.
  if (logging.rtspPath.empty() && !logging.path.empty()) {
    const std::size_t slash = logging.path.rfind('/');
    logging.rtspPath =
        (slash == std::string::npos ? std::string() : logging.path.substr(0, slash + 1)) + "RTSPClientDll.log";
  }
  utils::ExtractSettings(section, "isTruncate", logging.isTruncate);
  utils::ExtractSettings(section, "sizeKb", logging.sizeKb);
  utils::ExtractSettings(section, "remoteUrl", logging.remoteUrl);
  return logging;
}

// The sinks of the "ulxlog" form's profile.
const Json::Value& ProfileSinks(const Json::Value& ulxlog) {
  const Json::Value& profile = ulxlog["profile"];
  if (profile.isArray()) return profile;
  std::string name = "default";
  if (ulxlog.isMember("profile")) {
    if (!profile.isString()) throw VideoServerError("ulxlog.profile is not string");
    name = profile.asString();
  }
  const Json::Value& profiles = ulxlog["profiles"];
  if (!profiles.isObject() || !profiles.isMember(name)) {
    throw VideoServerError("ulxlog.profiles does not contain the member: " + name);
  }
  const Json::Value& sinks = profiles[name];
  if (!sinks.isArray()) throw VideoServerError("ulxlog.profiles." + name + " is not array");
  return sinks;
}

}  // namespace

void ReadLoggingSettings(const Json::Value& document, Settings& settings) {
  const Json::Value& logs = document["logs"];
  if (!logs.isNull()) {
    try {
      ulxlog::ConfigureFromProfiles(logs, true);
    } catch (const std::exception&) {
      // A faulty profile leaves the logging as it was.
    }
    AttachCrashDumpSink();
    return;
  }
  const Json::Value& ulxlog = document["ulxlog"];
  if (!ulxlog.isNull()) {
    ApplyLogProfiles(ulxlog);
    return;
  }
  const Json::Value& section = document["logging"];
  if (section.isNull()) {
    // A document that sets no logging keeps the log file the command line
    // gave ("--log-file-path"); without one the sinks are emptied as before.
    ApplyLoggingSettings(settings.logging);
    return;
  }
  Settings::Logging logging = ReadLoggingObject(section);
  ApplyLoggingSettings(logging);
  settings.logging = std::move(logging);
}

void CheckLoggingSettings(const Json::Value& document) {
  // The "logs" form's errors are dropped where it is read.
  if (!document["logs"].isNull()) return;
  const Json::Value& ulxlog = document["ulxlog"];
  if (!ulxlog.isNull()) {
    ProfileSinks(ulxlog);
    return;
  }
  const Json::Value& section = document["logging"];
  if (!section.isNull()) ReadLoggingObject(section);
}

std::string DescribeLoggingSettings(const Json::Value& document, const Settings& settings) {
  if (!document["logs"].isNull()) return "\"logs\" (the desktop's logging profiles)";
  if (!document["ulxlog"].isNull()) return "\"ulxlog\" (its profile's sinks)";
  const bool own = !document["logging"].isNull();
  const Settings::Logging logging = own ? ReadLoggingObject(document["logging"]) : settings.logging;
  std::string text = own ? "\"logging\": " : "no logging settings, so the command line's: ";
  text += logging.path.empty() ? "no log file" : "the log `" + logging.path + "'";
  if (!logging.rtspPath.empty()) text += ", the RTSP log `" + logging.rtspPath + "'";
  if (!logging.remoteUrl.empty()) text += ", the remote log `" + utils::PrepareUrlForLogging(logging.remoteUrl) + "'";
  return text;
}

void ApplyLogProfiles(const Json::Value& ulxlog) {
  ulxlog::ConfigureSinksFromJson(ProfileSinks(ulxlog), true);
  AttachCrashDumpSink();
}

void ApplyLoggingSettings(const Settings::Logging& logging) {
  ulxlog::LogCore& core = ulxlog::LogCore::Get();
  core.RemoveAllSinks();
  AttachCrashDumpSink();
  const std::uint64_t rollingKib = std::max<std::uint64_t>(logging.sizeKb / 2, 1);

  auto main = std::make_shared<ulxlog::LogSink>();
  if (!logging.path.empty()) {
    main->AddAppender(std::make_shared<ulxlog::RollingFileAppender>(logging.path, rollingKib, 1, 1));
  }
  if (!logging.remoteUrl.empty()) {
    utils::Url url;
    if (url.Parse(logging.remoteUrl, true) && url.LowerScheme() == "udp" && utils::IsValidIpv4Address(url.Host())) {
      const int port = url.Port(0);
      if (port >= 1 && port <= 65535) {
        main->AddAppender(std::make_shared<ulxlog::UdpAppender>(url.Host(), static_cast<std::uint16_t>(port)));
      }
    }
  }
  core.AddSink({ulxlog::FilterRule(62), ulxlog::FilterRule("rtsp", 0), ulxlog::FilterRule("netkern", 60)}, main);

  if (!logging.rtspPath.empty()) {
    auto rtsp = std::make_shared<ulxlog::LogSink>();
    rtsp->AddAppender(std::make_shared<FileOnFirstLine>(logging.rtspPath, rollingKib));
    core.AddSink({ulxlog::FilterRule("rtsp", 62)}, rtsp);
  }
}

}  // namespace video_server_lite
