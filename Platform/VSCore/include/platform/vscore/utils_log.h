// The media-core libraries log on the "utils" channel (and channels of their
// own) through the logging core itself: they lie below the logging front end
// of the layers above.
#pragma once

#include <string>

#include "platform/ulxlog/core.h"

namespace utils {

// Hands the message to the core when some sink takes the severity from
// "utils" (and logging is not over for the process).
void LogOnUtilsChannel(ulxlog::Severity severity, const std::string& message);
// The same on the logger of another channel.
void LogOnChannel(ulxlog::Logger& logger, ulxlog::Severity severity, const std::string& message);

}  // namespace utils
