// The session's log records: the media core's "utils" channel, every record
// starting with "<onvif_event_loop> ".
#pragma once

#include "ulxlog/channels.h"
#include "ulxlog/log.h"

#define ONVIF_EVENT_LOG(severity) ULX_LOG(::ulxlog::severity, utils) << "<onvif_event_loop> "
