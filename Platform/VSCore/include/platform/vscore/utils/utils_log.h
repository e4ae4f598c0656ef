// The media-core libraries log on the "utils" channel (and channels of their
// own) through the logging core itself: they lie below the logging front end
// of the layers above.
#pragma once

#include <cstdio>
#include <string>

#include "platform/ulxlog/core.h"

namespace utils {

// Hands the message to the core when some sink takes the severity from
// "utils" (and logging is not over for the process).
void LogOnUtilsChannel(ulxlog::Severity severity, const std::string& message);
// The same on the logger of another channel.
void LogOnChannel(ulxlog::Logger& logger, ulxlog::Severity severity, const std::string& message);

// Adds a sink that writes the records of the media-core libraries ("utils",
// info and above) to the stream, each line at once; the sinks already there
// stay. Only standard output and standard error can take it: false for any
// other stream.
bool InstallLogger(std::FILE* stream);

}  // namespace utils
