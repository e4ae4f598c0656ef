// Helpers of the logging configuration tests.
#pragma once

#include <json/reader.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>

#include "platform/ulxlog/core.h"

namespace config_test {

inline Json::Value ParseJson(const std::string& text) {
  Json::CharReaderBuilder builder;
  Json::Value value;
  std::string errors;
  std::istringstream in(text);
  if (!Json::parseFromStream(builder, in, &value, &errors)) throw std::runtime_error(errors);
  return value;
}

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

inline std::shared_ptr<ulxlog::LogRecord> MakeRecord(ulxlog::Severity severity, const std::string& text) {
  auto record = std::make_shared<ulxlog::LogRecord>(severity);
  record->WriteData(text.data(), static_cast<int>(text.size()));
  return record;
}

// Pushes one record on a channel the way a logging statement does.
inline void Emit(const std::string& channel, ulxlog::Severity severity, const std::string& text) {
  ulxlog::Logger logger(channel, true);
  if (logger.HasSink(severity)) logger.PushRecord(MakeRecord(severity, text));
}

}  // namespace config_test
