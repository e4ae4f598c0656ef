// Every log channel of the program. Each getter is defined once, with
// ULXLOG_DEFINE_CHANNEL, in the library that owns the channel.
#pragma once

#include "platform/ulxlog/core.h"

#define ULXLOG_DECLARE_CHANNEL(ident) ::ulxlog::Logger& ulx_log_logger__##ident()

ULXLOG_DECLARE_CHANNEL(utils);                   // Lib/UlxLog, for Platform
ULXLOG_DECLARE_CHANNEL(trovix);                  // App (common/); Lib/Base logs on it too
ULXLOG_DECLARE_CHANNEL(korvane_debug);           // Lib/GoogleBreakpad
ULXLOG_DECLARE_CHANNEL(vslite);                  // Server
ULXLOG_DECLARE_CHANNEL(vslite_person);           // Server
ULXLOG_DECLARE_CHANNEL(pemu_autoconf);           // Server ("pemu.autoconf")
ULXLOG_DECLARE_CHANNEL(attach);                  // Cloud
ULXLOG_DECLARE_CHANNEL(attach_pemu);             // Cloud
ULXLOG_DECLARE_CHANNEL(attach_rest);             // Cloud
ULXLOG_DECLARE_CHANNEL(introspection);           // Introspection
ULXLOG_DECLARE_CHANNEL(introspection_jsonlist);  // Introspection
ULXLOG_DECLARE_CHANNEL(introspection_onvif);     // Introspection
