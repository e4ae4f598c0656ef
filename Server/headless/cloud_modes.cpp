/*
 * Carries out the modes that talk to the cloud and turns their outcome into an exit status.
 * Linking the server to an account runs as an attempt inside a general retry loop, which sleeps by
 * a table of growing delays between failures. Both restore modes only unpack the command line's
 * request and hand it to the restore functions. The modes share no state beyond the parsed
 * options, which they leave unchanged.
 */
#include "headless/cloud_modes.h"

#include <algorithm>
#include <limits>

#include "attach/personalizer.h"
#include "headless/cloud_restore.h"
#include "headless/first_boot.h"
#include "korvane_rest/clock.h"
#include "video_server_lite/tls_identity.h"

namespace video_server_lite {
namespace {

// Results of the personalizer that the retry rule repeats.
constexpr int kNetworkFailure = 3;  // wait the first delay again
constexpr int kServerFailure = 4;   // wait the next delay

}  // namespace

std::vector<std::uint32_t> MakeRetryDelays(int retryTimeoutSec) {
  std::vector<std::uint32_t> delays;
  if (retryTimeoutSec <= 0) return delays;
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint32_t>::max();
  for (const std::uint64_t factor : {1000, 2000, 4000, 8000}) {
    // The product is formed in 64 bits and then capped: for 600000 seconds the last factor gives
    // 4800000000, which would wrap in 32 bits, so 4294967295 is stored.
    delays.push_back(static_cast<std::uint32_t>(std::min(kMax, factor * static_cast<std::uint64_t>(retryTimeoutSec))));
  }
  return delays;
}

int RunWithRetries(const std::function<int()>& attempt, int retryTimeoutSec, int retryMaxNumber, int restartCode,
                   int continueCode) {
  std::vector<std::uint32_t> delays = MakeRetryDelays(retryTimeoutSec);
  // A single zero keeps delays[position] valid and makes the loop below return after its first
  // attempt.
  if (delays.empty()) delays.push_back(0);
  std::size_t position = 0;
  for (int attempts = 1;; ++attempts) {
    const int result = attempt();
    if (result == restartCode) {
      // Only the place in the table goes back, not the count of attempts. With a timeout of 5, the
      // results 4, 4, 3, 4 wait 5000, 10000, 5000 and 10000 ms.
      position = 0;
    } else if (result != continueCode) {
      return result;
    }
    // The count starts at 1 and includes the first attempt, so a limit of 3 means three attempts
    // and two waits.
    if (attempts == retryMaxNumber || delays[position] == 0) return result;
    korvane_rest::GetClock().Sleep(delays[position]);
    if (position + 1 < delays.size()) ++position;
  }
}

int RunPersonalize(const CommandLineOptions& options) {
  const Settings::Account& account = options.settings.account;
  korvane_rest::attach::ServerSettings server;
  server.name = account.serverName;
  server.login = account.email;
  const korvane_rest::attach::Settings attach = MakeAttachSettings(options.settings);
  return RunWithRetries(
      [&] {
        // Fresh copies and a new personalizer for each attempt keep changes made by a failed one
        // out of the next.
        korvane_rest::attach::Settings attachCopy = attach;
        korvane_rest::attach::ServerSettings serverCopy = server;
        vs_attach_utils::Personalizer personalizer;
        return personalizer.PersonalizeSync(options.configPath, attachCopy, serverCopy, ApplyTlsSettingsFromConfig);
      },
      options.retryTimeout, options.retryMaxNumber, kNetworkFailure, kServerFailure);
}

int RunRestoreConfig(const CommandLineOptions& options) {
  const Settings::RestoreRequest& request = options.settings.restoreRequest;
  return RestoreConfig(options.configPath, request.email, request.password, request.serverName, request.sections,
                       options.settings.network.korvaneApiUrl, options.settings.network.httpProxyUrl);
}

int RunRestoreConfigInteractive(const CommandLineOptions& options) {
  const Settings::RestoreRequest& request = options.settings.restoreRequest;
  return RestoreConfigInteractive(options.configPath, request.email, request.password, request.serverName,
                                  request.sections, options.settings.network.korvaneApiUrl,
                                  options.settings.network.httpProxyUrl);
}

}  // namespace video_server_lite
