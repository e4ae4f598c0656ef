// Feeds arbitrary JSON documents to the logging configuration readers. The
// appenders they make go nowhere: no file, socket or system log is opened.
//
// Input: a JSON document. An array goes to the sink-array reader, anything
// else to the profile reader; whether the running sinks are removed first
// follows the input's length.
//
// Checks beyond "no crash" (and no hang: syslog texts go through the template
// engine): only std::logic_error leaves the readers; every appender made has
// a path, host and port the checks let through; a profile document that fails
// leaves the running set-up as it was, and one read without removing keeps it.
#include <json/reader.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>

#include "platform/ulxlog/appenders.h"
#include "platform/ulxlog/core.h"
#include "ulxlog/json_config.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

class InertAppender : public ulxlog::AppenderBase {
 public:
  InertAppender() : AppenderBase(false) {}
  int Count() const { return count_; }

 protected:
  void Append(const ulxlog::LogRecord&) override { ++count_; }

 private:
  int count_ = 0;
};

class InertFactory : public ulxlog::AppenderFactory {
 public:
  std::shared_ptr<ulxlog::AppenderBase> MakeFile(const ulxlog::FileAppenderValue& value) const override {
    Check(!value.path.empty());
    return std::make_shared<InertAppender>();
  }
  std::shared_ptr<ulxlog::AppenderBase> MakeConsole(int stream) const override {
    Check(stream == 0 || stream == 1);
    return std::make_shared<InertAppender>();
  }
  std::shared_ptr<ulxlog::AppenderBase> MakeUdp(const ulxlog::UdpAppenderValue& value) const override {
    Check(!value.host.empty() && value.port >= 1);
    return std::make_shared<InertAppender>();
  }
  std::shared_ptr<ulxlog::AppenderBase> MakeSyslog(const std::string&) const override {
    return std::make_shared<InertAppender>();
  }
  std::shared_ptr<ulxlog::AppenderBase> MakeSyslogUdp(const ulxlog::SyslogConf& conf) const override {
    Check(conf.port >= 1);
    return std::make_shared<InertAppender>();
  }
};

// Whether the sentinel sink installed before the reader still takes records.
bool SentinelListens(ulxlog::Logger& logger, const InertAppender& sentinel) {
  const int before = sentinel.Count();
  logger.PushRecord(std::make_shared<ulxlog::LogRecord>(ulxlog::kFatal));
  return sentinel.Count() == before + 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const char* text = reinterpret_cast<const char*>(data);
  Json::Value document;
  try {
    Json::CharReaderBuilder builder;
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    std::string errors;
    if (!reader->parse(text, text + size, &document, &errors)) return 0;
  } catch (const Json::Exception&) {
    return 0;  // nested too deep for the JSON library
  }

  static const InertFactory factory;
  static ulxlog::Logger logger("fuzz_sentinel", true);
  ulxlog::LogCore& core = ulxlog::LogCore::Get();
  core.RemoveAllSinks();
  core.StopAsyncLogProc();
  auto sentinel = std::make_shared<InertAppender>();
  auto sink = std::make_shared<ulxlog::LogSink>();
  sink->AddAppender(sentinel);
  core.AddSink(ulxlog::FilterRuleSet{ulxlog::FilterRule(ulxlog::kAllSeverities)}, sink);

  const bool removeExisting = size % 2 == 0;
  if (document.isArray()) {
    try {
      ulxlog::ConfigureSinksFromJson(document, removeExisting, factory);
    } catch (const std::logic_error&) {
    }
  } else {
    bool failed = false;
    try {
      ulxlog::ConfigureFromProfiles(document, removeExisting, factory);
    } catch (const std::logic_error&) {
      failed = true;
    }
    if (failed || !removeExisting) Check(SentinelListens(logger, *sentinel));
  }
  core.RemoveAllSinks();
  core.StopAsyncLogProc();
  return 0;
}
