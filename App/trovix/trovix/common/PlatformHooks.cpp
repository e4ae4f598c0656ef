#include "PlatformHooks.h"

bool SetStartWithSystem(bool /*startWithSystem*/) { return true; }
