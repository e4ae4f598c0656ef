// Helpers of the logging configuration tests.
#pragma once

#include <string>

#include "json_text.h"
#include "log_capture.h"
#include "platform/ulxlog/core.h"
#include "test_paths.h"

namespace config_test {

// Pushes one record on a channel the way a logging statement does.
inline void Emit(const std::string& channel, ulxlog::Severity severity, const std::string& text) {
  ulxlog::Logger logger(channel, true);
  if (logger.HasSink(severity)) logger.PushRecord(test_support::MakeRecord(severity, text));
}

}  // namespace config_test
