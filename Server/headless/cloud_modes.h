// The modes that talk to the cloud and end: link the server to an account
// (with retries) and restore the configuration from the cloud, with or without
// questions on the terminal. Each returns the process's exit status.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "video_server_lite/settings.h"

namespace video_server_lite {

// The waits between the attempts of the retry rule in milliseconds: T, 2T, 4T
// and 8T for a timeout of T > 0 seconds (each at most 4294967295), none
// otherwise.
std::vector<std::uint32_t> MakeRetryDelays(int retryTimeoutSec);

// Repeats the attempt by the retry rule: a restart result waits the first
// delay again, a continue result the next one (the last one repeats), any
// other result ends it, as do the attempt limit (retryMaxNumber, none when
// 0 or less) and a timeout without delays. Sleeps through the cloud client's
// clock. The result of the last attempt.
int RunWithRetries(const std::function<int()>& attempt, int retryTimeoutSec, int retryMaxNumber, int restartCode,
                   int continueCode);

// Links the server to the account of the command line and writes the account
// into the configuration file; retries on network (3, restart) and HTTP or
// server failures (4, continue). The personalizer's last result.
int RunPersonalize(const CommandLineOptions& options);
// RestoreConfig with the restore request of the command line: 0, 1 or 4.
int RunRestoreConfig(const CommandLineOptions& options);
// RestoreConfigInteractive with the same values: 0 or 1.
int RunRestoreConfigInteractive(const CommandLineOptions& options);

}  // namespace video_server_lite
