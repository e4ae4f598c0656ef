#include "platform/vscore/utils/utils_log.h"

#include <memory>

#include "platform/ulxlog/appenders.h"

namespace utils {

namespace {

// Statements of the layers above that log on "utils" have a logger of their
// own for the channel; the core gives both the same rules.
ulxlog::Logger& UtilsLogger() {
  static ulxlog::Logger logger("utils", true);
  return logger;
}

}  // namespace

void LogOnUtilsChannel(ulxlog::Severity severity, const std::string& message) {
  LogOnChannel(UtilsLogger(), severity, message);
}

void LogOnChannel(ulxlog::Logger& logger, ulxlog::Severity severity, const std::string& message) {
  if (ulxlog::IsLoggingForbidden()) return;
  if (!logger.HasSink(severity)) return;
  auto record = std::make_shared<ulxlog::LogRecord>(severity);
  record->WriteData(message.data(), static_cast<int>(message.size()));
  logger.PushRecord(record);
}

bool InstallLogger(std::FILE* stream) {
  int type = -1;
  if (stream == stdout) type = 0;
  if (stream == stderr) type = 1;
  if (type < 0) return false;
  auto sink = std::make_shared<ulxlog::LogSink>();
  sink->AddAppender(std::make_shared<ulxlog::ConsoleAppender>(type));
  const unsigned infoAndAbove = ulxlog::kInfo | ulxlog::kWarn | ulxlog::kError | ulxlog::kFatal;
  ulxlog::LogCore::Get().AddSink({ulxlog::FilterRule("utils", infoAndAbove)}, sink);
  return true;
}

}  // namespace utils
