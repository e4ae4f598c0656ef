/*
 * Turns logging configuration into appenders and sinks. PrepareAppender splits a key into kind and
 * severity expression, checks the JSON value and returns a maker; calling the maker has the
 * context's factory create the appender and then sets its severity mask. Configuration errors are
 * thrown as std::logic_error while preparing, before the factory is asked for anything.
 * LogConfigContext supplies the severity names, the substitution environment and the factory, so
 * MakeSeverityNameMap has to fill the names before severity expressions are parsed.
 * SetupSingleSink takes a shorter path and gives the logging core one sink directly, without JSON.
 */
#include "ulxlog/appender_factory.h"

#include <cctype>
#include <limits>
#include <stdexcept>
#include <vector>

#include "platform/vscore/utils/file.h"
#include "platform/vscore/utils/strings.h"
#include "platform/vscore/utils/template_engine.h"
#include "platform/vscore/utils/url.h"

namespace ulxlog {

namespace {

[[noreturn]] void Fail(const char* text) { throw std::logic_error(text); }

// The cast is needed because isspace is undefined for negative char values.
bool IsBlank(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// The bit of a severity name, or a "severity undefined" error.
unsigned SeverityBit(const LogConfigContext& context, const std::string& name) {
  auto it = context.names.find(name);
  if (it == context.names.end()) Fail("severity undefined");
  return it->second;
}

// Blanks separate tokens; "=" and "-" are tokens wherever they stand.
std::vector<std::string> Tokenize(const std::string& item) {
  std::vector<std::string> tokens;
  std::string name;
  auto endName = [&] {
    if (!name.empty()) tokens.push_back(std::move(name));
    name.clear();
  };
  for (char c : item) {
    if (c == ' ') {
      endName();
    } else if (c == '=' || c == '-') {
      endName();
      tokens.emplace_back(1, c);
    } else {
      name.push_back(c);
    }
  }
  endName();
  return tokens;
}

// Chooses by the number of tokens: one is a minimum severity, two an exact one written with "=",
// and three a range written with "-". Severities are single bits that rise with importance, which
// the arithmetic below relies on.
unsigned ItemMask(const LogConfigContext& context, const std::string& item) {
  const std::vector<std::string> tokens = Tokenize(item);
  switch (tokens.size()) {
    case 1: {
      // The named severity and every more severe one.
      const unsigned bit = SeverityBit(context, tokens[0]);
      // For a bit of value 8, bit - 1 is 7, so the three lower bits are removed and 8 and
      // everything above it stay.
      return kAllSeverities & ~(bit - 1);
    }
    case 2:
      if (tokens[0] != "=") Fail("error in severity equal");
      return SeverityBit(context, tokens[1]);
    case 3: {
      if (tokens[1] != "-") Fail("error in severity range");
      unsigned low = SeverityBit(context, tokens[0]);
      unsigned high = SeverityBit(context, tokens[2]);
      // The ends of a range may be given in either order.
      if (low > high) std::swap(low, high);
      // Sets every bit from low to high: with 2 and 8 this is 15 without 1, that is 14, or 2, 4
      // and 8 together.
      return ((high << 1) - 1) & ~(low - 1);
    }
    // Also reached by an item that is empty or has only spaces, as it has no tokens.
    default: Fail("error in severity expression");
  }
}

// An appender key: the kind, then optionally a severity expression in
// parentheses (closing one optional).
struct AppenderKey {
  std::string kind;
  unsigned mask = kAllSeverities;
};

AppenderKey ParseAppenderKey(const LogConfigContext& context, const std::string& key) {
  AppenderKey parsed;
  const std::size_t open = key.find('(');
  // Without a parenthesis open is npos, and substr then takes the whole key.
  parsed.kind = utils::TrimString(key.substr(0, open));
  if (open != std::string::npos) {
    const std::size_t close = key.find(')', open + 1);
    const std::string expression =
        key.substr(open + 1, close == std::string::npos ? std::string::npos : close - open - 1);
    // "file()" keeps the default of all severities, and so does a bare "file". Text behind the
    // closing parenthesis is ignored.
    if (!expression.empty()) parsed.mask = ParseSeverityExpression(context, expression);
  }
  return parsed;
}

// Reads a decimal number at pos (leading white space skipped); false when
// there is none or it does not fit T. pos moves past the digits.
template <class T>
bool ReadNumber(const std::string& text, std::size_t* pos, T* value) {
  const char* begin = text.data() + *pos;
  const char* end = text.data() + text.size();
  const char* stop = begin;
  if (!utils::StringToInt<T>(begin, end, value, false, &stop)) return false;
  *pos = static_cast<std::size_t>(stop - text.data());
  return true;
}

std::string EscapeParamValue(const std::string& value) {
  std::string escaped;
  escaped.reserve(value.size());
  for (char c : value) {
    // These three characters would otherwise end the quoted value or the element, or be read as an
    // escape, so each gets a backslash in front.
    if (c == '\\' || c == '"' || c == ']') escaped.push_back('\\');
    escaped.push_back(c);
  }
  return escaped;
}

// Takes the member as it stands, without the environment substitution that GetSubstitutedString
// does; a missing member or one of another type gives the default.
std::string StringMemberOr(const Json::Value& object, const char* key, const std::string& defaultValue) {
  const Json::Value& member = object[key];
  return member.isString() ? member.asString() : defaultValue;
}

}  // namespace

// Also empties the environment, so variables must be added after this call, not before.
void MakeSeverityNameMap(LogConfigContext& context) {
  context.names = {{"trace", kTrace}, {"debug", kDebug}, {"info", kInfo},
                   {"warn", kWarn},   {"error", kError}, {"fatal", kFatal}};
  context.environment.Clear();
}

unsigned ParseSeverityExpression(const LogConfigContext& context, const std::string& text) {
  // Items are the pieces between commas; a single trailing comma ends the
  // last item rather than starting an empty one.
  std::vector<std::string> items;
  std::size_t start = 0;
  // "info,warn" gives two items and "info," just one, while "info,,warn" has an empty item in the
  // middle, which ItemMask refuses.
  while (start < text.size()) {
    const std::size_t comma = text.find(',', start);
    if (comma == std::string::npos) {
      items.push_back(text.substr(start));
      break;
    }
    items.push_back(text.substr(start, comma - start));
    start = comma + 1;
  }
  if (items.empty()) Fail("empty severity expression");
  unsigned mask = 0;
  // Items are combined, so a message passes when any one of them includes its severity.
  for (const std::string& item : items) mask |= ItemMask(context, item);
  return mask;
}

std::string SubstituteEnvironment(const LogConfigContext& context, const std::string& text) {
  std::string output;
  const utils::template_engine::PatternSymbols symbols{'{', '}', '|', '\\', '='};
  // When the substitution fails, whatever it has put into output is dropped and the caller gets
  // the text unchanged.
  if (utils::template_engine::Substitute(text, context.environment, &output, nullptr, symbols)) {
    return output;
  }
  return text;
}

std::string GetSubstitutedString(const LogConfigContext& context, const Json::Value& object, const std::string& key,
                                 const std::string& defaultValue) {
  if (!object.isObject()) return defaultValue;
  const Json::Value& member = object[key];
  // Numbers and booleans pass this test and are converted to text, so 42 becomes "42". The default
  // value is returned without substitution.
  if (member.isNull() || member.isArray() || member.isObject()) return defaultValue;
  return SubstituteEnvironment(context, member.asString());
}

bool HasStringMember(const Json::Value& object, const std::string& key) {
  // isObject comes first because the JSON library reports an error when isMember is asked of an
  // array or a plain value.
  return object.isObject() && object.isMember(key) && object[key].isString();
}

// Reads a path, then optionally a backup count in braces and a size behind "~".
// "logs/a.log{3}~10M" gives the path logs/a.log, 3 backups and 10 * 1024 = 10240 KiB. The marks
// are searched from the end of the text, and the tail is cut off piece by piece until the path is
// left.
FileAppenderValue ParseFileAppenderValue(const std::string& text) {
  FileAppenderValue parsed;
  std::string rest = text;

  // The last "~" counts as the size mark wherever it stands, so a number has to follow it even
  // when it was meant as part of the path.
  const std::size_t tilde = rest.rfind('~');
  // With a size present, only braces in front of it are considered.
  const std::size_t close = tilde == std::string::npos ? rest.rfind('}') : rest.rfind('}', tilde);
  const std::size_t open = close == std::string::npos ? std::string::npos : rest.rfind('{', close);

  if (tilde != std::string::npos) {
    std::size_t pos = tilde + 1;
    std::uint64_t number = 0;
    if (!ReadNumber(rest, &pos, &number)) Fail("file appender invalid size");
    while (pos < rest.size() && IsBlank(rest[pos])) ++pos;
    // Sizes are kept in KiB, so a number without a unit counts as KiB, just like K. Only the first
    // letter is looked at: "10MB" is the same as "10M".
    std::uint64_t factor = 1;
    if (pos < rest.size()) {
      switch (rest[pos]) {
        case 'K':
        case 'k': factor = 1; break;
        case 'M':
        case 'm': factor = 1024; break;
        case 'G':
        case 'g': factor = 1024 * 1024; break;
        default: Fail("undefined file size unit");
      }
    }
    // A limit too large to state in bytes would wrap into a small one.
    constexpr std::uint64_t kMaxKib = std::numeric_limits<std::uint64_t>::max() / 1024;
    // Dividing the limit avoids the overflow that multiplying first could cause.
    if (number > kMaxKib / factor) Fail("file appender invalid size");
    parsed.sizeKib = number * factor;
    // The braces lie in front of the "~", so open and close stay valid after this cut.
    rest.erase(tilde);
  }

  if (open != std::string::npos) {
    // Empty braces are allowed and leave the backup count at its default.
    if (close > open + 1) {
      std::size_t pos = open + 1;
      // The text is cut at the closing brace so that the number cannot be read past it.
      if (!ReadNumber(rest.substr(0, close), &pos, &parsed.backups)) Fail("file appender invalid backup");
    }
    rest.erase(open);
  }

  if (rest.empty()) Fail("file appender empty name");
  if (rest[0] == ':') rest = utils::NormalizePath(rest);
  parsed.path = rest;
  return parsed;
}

UdpAppenderValue ParseUdpAppenderValue(const std::string& text) {
  // The last colon separates the port, so the host may contain colons itself: "::1:514" gives host
  // "::1" and port 514.
  const std::size_t colon = text.rfind(':');
  if (colon == std::string::npos) Fail("udp appender port delim not found");
  // Read into a wide type so that 70000 is seen and refused as out of range; reading straight into
  // 16 bits would lose that distinction.
  long long port = 0;
  std::size_t pos = colon + 1;
  if (!ReadNumber(text, &pos, &port)) Fail("udp appender invalid cast port");
  if (port < 1 || port > 65535) Fail("udp appender port not in valid range");
  UdpAppenderValue parsed;
  parsed.host = utils::TrimString(text.substr(0, colon));
  if (parsed.host.empty()) Fail("udp appender empty address");
  parsed.port = static_cast<std::uint16_t>(port);
  return parsed;
}

// Does the checks now and leaves the creation to the returned maker, so a whole configuration can
// be checked before any file or socket is opened. An empty maker with recognised true means a
// known kind that yields no appender, such as "android"; recognised is false only for an unknown
// kind.
AppenderMaker PrepareAppender(const LogConfigContext& context, const std::string& key, const Json::Value& value,
                              bool* recognised) {
  if (recognised) *recognised = true;
  // Runs before the kind is looked at, so a bad severity expression is an error even for an
  // unknown kind.
  const AppenderKey parsed = ParseAppenderKey(context, key);
  AppenderMaker make;
  if (parsed.kind == "file") {
    if (!value.isString()) Fail("file appender value not string");
    FileAppenderValue file = ParseFileAppenderValue(value.asString());
    // The maker holds copies of the parsed values, so the JSON may go away, but it keeps only a
    // pointer to the factory, which must outlive it.
    make = [file = std::move(file), factory = context.factory] { return factory->MakeFile(file); };
  } else if (parsed.kind == "stream") {
    if (!value.isString()) Fail("stream appender value not string");
    const std::string stream = utils::TrimString(value.asString());
    // Passed on to the factory as it is: 0 selects stdout and 1 stderr.
    int type = 0;
    if (stream == "stdout") {
      type = 0;
    } else if (stream == "stderr") {
      type = 1;
    } else {
      Fail("console appender invalid stream type");
    }
    make = [type, factory = context.factory] { return factory->MakeConsole(type); };
  } else if (parsed.kind == "udp") {
    if (!value.isString()) Fail("udp appender value not string");
    UdpAppenderValue udp = ParseUdpAppenderValue(value.asString());
    make = [udp = std::move(udp), factory = context.factory] { return factory->MakeUdp(udp); };
  } else if (parsed.kind == "syslog") {
    // May be empty, when the value names no usable syslog type.
    make = PrepareSyslogAppender(context, value);
  } else if (parsed.kind == "android") {
    // Accepted so that one configuration serves every platform.
  } else {
    if (recognised) *recognised = false;
  }
  if (!make) return make;
  return [make = std::move(make), mask = parsed.mask]() -> std::shared_ptr<AppenderBase> {
    // The result is used without a test, so a factory given in the context must return an appender
    // or throw.
    std::shared_ptr<AppenderBase> appender = make();
    appender->SetSeverity(mask);
    return appender;
  };
}

std::shared_ptr<AppenderBase> MakeAppender(const LogConfigContext& context, const std::string& key,
                                           const Json::Value& value, bool* recognised) {
  const AppenderMaker make = PrepareAppender(context, key, value, recognised);
  return make ? make() : nullptr;
}

// Builds the structured-data part of a syslog message. An element with id "a@1" and a parameter k
// of value v becomes [a@1 k="v"], and elements follow each other without a space. Invalid entries
// are left out one by one instead of raising an error.
std::string RenderStructuredData(const LogConfigContext& context, const Json::Value& elements) {
  std::string result;
  if (!elements.isArray()) return result;
  for (const Json::Value& element : elements) {
    if (!HasStringMember(element, "id")) continue;
    const std::string id = SubstituteEnvironment(context, element["id"].asString());
    // Checked after the substitution, because a variable's value can bring in characters that a
    // name may not contain.
    if (!SyslogFieldValidator::ValidateNameField(id)) continue;
    std::string text = "[" + id;
    const Json::Value& params = element["params"];
    // A missing or malformed list is no error; the element is then written with its id alone.
    if (params.isArray()) {
      for (const Json::Value& param : params) {
        if (!HasStringMember(param, "param")) continue;
        const std::string name = SubstituteEnvironment(context, param["param"].asString());
        if (!SyslogFieldValidator::ValidateNameField(name)) continue;
        if (!HasStringMember(param, "value")) continue;
        const std::string paramValue = SubstituteEnvironment(context, param["value"].asString());
        if (!SyslogFieldValidator::ValidateValueField(paramValue)) continue;
        // Escaping comes after validation, so the check sees the real value and not the added
        // backslashes.
        text += " " + name + "=\"" + EscapeParamValue(paramValue) + "\"";
      }
    }
    text += "]";
    result += text;
  }
  return result;
}

SyslogConf MakeSyslogConf(const LogConfigContext& context, const Json::Value& object) {
  SyslogConf conf;
  // Without an object every field keeps the default of SyslogConf.
  if (!object.isObject()) return conf;
  const Json::Value& facility = object["facility"];
  if (facility.isInt()) conf.facility = facility.asInt();
  // "-" is how a syslog header states that a field has no value.
  conf.app_name = utils::TrimString(GetSubstitutedString(context, object, "app_name", "-"));
  conf.hostname = utils::TrimString(GetSubstitutedString(context, object, "hostname", "-"));
  conf.procid = utils::TrimString(GetSubstitutedString(context, object, "procid", "-"));
  conf.msgid = utils::TrimString(GetSubstitutedString(context, object, "msgid", "-"));
  conf.structured_data = utils::TrimString(RenderStructuredData(context, object["structured_data"]));
  // Server is read without substitution, unlike the header fields above.
  conf.server = utils::TrimString(StringMemberOr(object, "server", "127.0.0.1"));
  const Json::Value& port = object["port"];
  // A port that is missing or given as text is ignored and leaves the default; only a whole number
  // outside 1 to 65535 is an error.
  if (port.isIntegral()) {
    // Cutting a port to 16 bits would send to some other port.
    if (!port.isInt64() || port.asInt64() < 1 || port.asInt64() > 65535) {
      Fail("udp appender port not in valid range");
    }
    conf.port = static_cast<std::uint16_t>(port.asInt64());
  }
  const Json::Value& compact = object["compact_msg_body"];
  if (compact.isBool()) conf.compact_msg_body = compact.asBool();
  return conf;
}

AppenderMaker PrepareSyslogAppender(const LogConfigContext& context, const Json::Value& value) {
  const AppenderFactory* factory = context.factory;
  // A plain string is short for the system syslog with that application name.
  if (value.isString())
    return [name = utils::TrimString(value.asString()), factory] { return factory->MakeSyslog(name); };
  // A missing or unknown type is not an error: the empty maker tells the caller that there is
  // nothing to create.
  if (!HasStringMember(value, "type")) return nullptr;
  const std::string type = value["type"].asString();
  if (type == "system") {
    return [name = utils::TrimString(StringMemberOr(value, "app_name", "")), factory] {
      return factory->MakeSyslog(name);
    };
  }
  // The configuration is built while the lambda is made, not when it is called, so a bad port is
  // reported during preparation.
  if (type == "udp") return [conf = MakeSyslogConf(context, value), factory] { return factory->MakeSyslogUdp(conf); };
  return nullptr;
}

std::shared_ptr<AppenderBase> MakeSyslogAppender(const LogConfigContext& context, const Json::Value& value) {
  const AppenderMaker make = PrepareSyslogAppender(context, value);
  return make ? make() : nullptr;
}

std::shared_ptr<AppenderBase> AppenderFactory::MakeFile(const FileAppenderValue& value) const {
  return std::make_shared<RollingFileAppender>(value.path, value.sizeKib, value.backups, 1);
}

std::shared_ptr<AppenderBase> AppenderFactory::MakeConsole(int stream) const {
  return std::make_shared<ConsoleAppender>(stream);
}

std::shared_ptr<AppenderBase> AppenderFactory::MakeUdp(const UdpAppenderValue& value) const {
  return std::make_shared<UdpAppender>(value.host, value.port);
}

std::shared_ptr<AppenderBase> AppenderFactory::MakeSyslog(const std::string& appName) const {
  return std::make_shared<SyslogAppender>(appName);
}

std::shared_ptr<AppenderBase> AppenderFactory::MakeSyslogUdp(const SyslogConf& conf) const {
  return std::make_shared<SyslogUdpAppender>(conf);
}

const AppenderFactory& AppenderFactory::Default() {
  // Created on first use and kept until the process exits, so makers can hold a plain pointer to
  // it.
  static const AppenderFactory factory;
  return factory;
}

void SetupSingleSink(SingleSinkKind_t kind, const std::string& target, std::int64_t size, bool console,
                     bool removeExisting, unsigned mask) {
  LogCore& core = LogCore::Get();
  if (removeExisting) core.RemoveAllSinks();
  auto sink = std::make_shared<LogSink>();
  // An empty target or a negative size means no file and no UDP output; the console can still be
  // added below.
  if (!target.empty() && size >= 0) {
    bool asFile = kind == kSingleSinkFile;
    if (kind == kSingleSinkTarget) {
      utils::Url url;
      if (url.Parse(target) && !url.Scheme().empty()) {
        const int port = url.Port(0);
        // A URL with another scheme, a host name instead of an IPv4 address, or no valid port adds
        // no appender; it does not fall back to a file.
        if (url.LowerScheme() == "udp" && utils::IsValidIpv4Address(url.Host()) && port >= 1 && port <= 65535) {
          sink->AddAppender(std::make_shared<UdpAppender>(url.Host(), static_cast<std::uint16_t>(port)));
        }
      } else {
        asFile = true;
      }
    }
    if (asFile) {
      sink->AddAppender(
          std::make_shared<FileAppender>(target, static_cast<std::uint64_t>(size), 1, FileAppender::kAppend));
    }
  }
  if (console) sink->AddAppender(std::make_shared<ConsoleAppender>(1));
  // The sink is added even when no appender was put into it.
  core.AddSink(FilterRuleSet{FilterRule(mask)}, sink);
}

void SetupSingleSinkForTarget(const std::string& target, std::int64_t size, bool console, bool removeExisting,
                              unsigned mask) {
  SetupSingleSink(kSingleSinkTarget, target, size, console, removeExisting, mask);
}

// Skips the URL test, so a target that looks like a URL is still used as a file name.
void SetupSingleSinkForFile(const std::string& target, std::int64_t size, bool console, bool removeExisting,
                            unsigned mask) {
  SetupSingleSink(kSingleSinkFile, target, size, console, removeExisting, mask);
}

}  // namespace ulxlog
