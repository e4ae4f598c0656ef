// The small languages of the JSON logging configuration: severity
// expressions, appender entries (a kind, optionally with a severity expression
// in parentheses, and a target text or object) and syslog objects whose texts
// may refer to environment values. Every error is a std::logic_error with a
// fixed text; nothing here logs.
#pragma once

#include <json/value.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "platform/ulxlog/appenders.h"
#include "platform/ulxlog/core.h"
#include "platform/vscore/utils/string_pair_list.h"

namespace ulxlog {

struct FileAppenderValue;
struct UdpAppenderValue;

// Makes the appenders that a configuration describes, once it has been
// checked. The default one opens files, sockets and the system log; a test or
// fuzzer that reads configurations without writing anywhere passes its own.
class AppenderFactory {
 public:
  virtual ~AppenderFactory() = default;
  virtual std::shared_ptr<AppenderBase> MakeFile(const FileAppenderValue& value) const;
  // stream: 0 standard output, 1 standard error.
  virtual std::shared_ptr<AppenderBase> MakeConsole(int stream) const;
  virtual std::shared_ptr<AppenderBase> MakeUdp(const UdpAppenderValue& value) const;
  // The local system log under the name.
  virtual std::shared_ptr<AppenderBase> MakeSyslog(const std::string& appName) const;
  virtual std::shared_ptr<AppenderBase> MakeSyslogUdp(const SyslogConf& conf) const;

  static const AppenderFactory& Default();
};

// State of one configuration run.
struct LogConfigContext {
  // Severity names, matched exactly and case-sensitively.
  std::map<std::string, Severity> names;
  // (name, text) pairs that syslog texts refer to as "{name}".
  utils::StringPairList environment;
  // Makes the appenders; it must outlive the makers that PrepareAppender gives.
  const AppenderFactory* factory = &AppenderFactory::Default();
};

// Fills the name table with "trace" .. "fatal" and empties the environment.
void MakeSeverityNameMap(LogConfigContext& context);

// A comma-separated list of items, each "NAME" (that severity and every more
// severe one), "= NAME" (that one alone) or "NAME1 - NAME2" (both and every
// one between); the result is their union.
unsigned ParseSeverityExpression(const LogConfigContext& context, const std::string& text);

// The text with every "{name}" of the environment replaced; the text unchanged
// when a reference cannot be resolved.
std::string SubstituteEnvironment(const LogConfigContext& context, const std::string& text);

// The member's text after substitution; the default, not substituted, when
// the member is absent, null, an array or an object.
std::string GetSubstitutedString(const LogConfigContext& context, const Json::Value& object, const std::string& key,
                                 const std::string& defaultValue);

bool HasStringMember(const Json::Value& object, const std::string& key);

// The value of a "file" entry: path, optionally "{" backups "}", optionally
// "~" size with the unit K (default), M or G.
struct FileAppenderValue {
  std::string path;
  std::uint64_t sizeKib = 0;  // 0: no limit
  unsigned backups = 0;
};
FileAppenderValue ParseFileAppenderValue(const std::string& text);

// The value of a "udp" entry: host ":" port.
struct UdpAppenderValue {
  std::string host;
  std::uint16_t port = 0;
};
UdpAppenderValue ParseUdpAppenderValue(const std::string& text);

// The appender of one entry (key, value), with the key's severity mask (63
// when the key has no expression). Kinds: "file", "stream", "udp", "syslog",
// "android". The pointer is empty for "android", for a syslog value that names
// no known type and for an unknown kind; only the last sets *recognised to
// false.
std::shared_ptr<AppenderBase> MakeAppender(const LogConfigContext& context, const std::string& key,
                                           const Json::Value& value, bool* recognised = nullptr);

// The same in two steps: the entry is checked (throwing what MakeAppender
// throws) and the appender is made only when the returned maker is called.
// Making an appender opens its file or socket, so a reader checks a whole
// document first. The maker is empty where MakeAppender gives no appender.
using AppenderMaker = std::function<std::shared_ptr<AppenderBase>()>;
AppenderMaker PrepareAppender(const LogConfigContext& context, const std::string& key, const Json::Value& value,
                              bool* recognised = nullptr);

// The syslog settings of an object whose "type" is "udp", with the defaults
// of SyslogConf for what it leaves out.
SyslogConf MakeSyslogConf(const LogConfigContext& context, const Json::Value& object);

// RFC 5424 structured data from an array of {"id", "params": [{"param",
// "value"}]} objects; elements and parameters that are malformed or whose
// texts the validators reject are left out.
std::string RenderStructuredData(const LogConfigContext& context, const Json::Value& elements);

// A string: the local system log under that name. An object with "type"
// "system": the local system log under its "app_name"; with "type" "udp":
// syslog over UDP (MakeSyslogConf). Anything else: an empty pointer.
std::shared_ptr<AppenderBase> MakeSyslogAppender(const LogConfigContext& context, const Json::Value& value);
AppenderMaker PrepareSyslogAppender(const LogConfigContext& context, const Json::Value& value);

enum SingleSinkKind_t : int {
  // The target is a "udp://host:port" URL or else a file path.
  kSingleSinkTarget = 0,
  // The target is a file path.
  kSingleSinkFile = 1,
};

// Installs one sink taking every channel at the mask: the target (when not
// empty and size is not negative; size in KiB, 0 for no limit) and, with
// console, standard error. removeExisting removes every other sink first.
void SetupSingleSink(SingleSinkKind_t kind, const std::string& target, std::int64_t size, bool console,
                     bool removeExisting, unsigned mask);
void SetupSingleSinkForTarget(const std::string& target, std::int64_t size, bool console, bool removeExisting,
                              unsigned mask);
void SetupSingleSinkForFile(const std::string& target, std::int64_t size, bool console, bool removeExisting,
                            unsigned mask);

}  // namespace ulxlog
