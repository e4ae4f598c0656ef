// The ONVIF connection of a camera as the event dialogs reach it.
#pragma once

#include "platform/vscore/devices/onvif_utils.h"
#include "platform/vscore/utils/string_pair_list.h"

namespace trovix {

// The login and device service URL from a camera's stored connection
// parameters: "host", "http_port", "specific_use_https" (https when it reads
// as a nonzero integer) and "username", "password". The camera pages store
// the login URL-escaped, for their URL templates; the device wants it as the
// user typed it, so it is unescaped here, once, for every event client.
onvif_utils::OnvifConnectParams MakeOnvifConnectParams(const utils::StringPairList& params);

}  // namespace trovix
