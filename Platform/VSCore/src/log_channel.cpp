// The "utils" log channel belongs to the media-core utilities.
#include "ulxlog/log.h"

ULXLOG_DEFINE_CHANNEL(utils, "utils")
