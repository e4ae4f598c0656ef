// The log channels of device introspection.
#include "ulxlog/log.h"

ULXLOG_DEFINE_CHANNEL(introspection, "introspection")
ULXLOG_DEFINE_CHANNEL(introspection_jsonlist, "introspection_jsonlist")
ULXLOG_DEFINE_CHANNEL(introspection_onvif, "introspection_onvif")
