// Channels that belong to the platform layer. The platform stand-ins log on
// them through the logging core with loggers of their own, as they lie below
// this front end; statements up here reach the same channels through these.
#include "ulxlog/log.h"

ULXLOG_DEFINE_CHANNEL(utils, "utils")
