// The "vslite" log channel: the media-core adapter and the headless server.
#include "ulxlog/log.h"

ULXLOG_DEFINE_CHANNEL(vslite, "vslite")
