#include "common/PlatformHooks.h"

bool SetStartWithSystem(bool /*startWithSystem*/) { return true; }

int CheckServiceInstallation() { return 1; }

int RunPreRemovalHook() { return 1; }

void PlatformRestartHook(bool /*restartedAfterFail*/) {}
