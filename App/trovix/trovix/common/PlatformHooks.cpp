/*
 * Ignores the arguments and answers with fixed success values; no state is kept between calls.
 */
#include "common/PlatformHooks.h"

namespace trovix {

bool SetStartWithSystem(bool /*startWithSystem*/) { return true; }

int CheckServiceInstallation() { return 1; }

int RunPreRemovalHook() { return 1; }

void PlatformServerHook(unsigned char /*code*/) {}

void PlatformRestartHook(bool /*restartedAfterFail*/) {}

}  // namespace trovix
