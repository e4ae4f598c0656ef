// What the desktop program's cloud requests share.
#pragma once

#include <memory>
#include <string>

#include "config/ApplicationSettings.h"
#include "platform/vscore/http/http_request.h"

namespace trovix {

// The HTTP client's description of the configured proxy; empty when the
// proxy is switched off.
std::shared_ptr<utils::HttpProxyInfo> MakeHttpProxyInfo(const ApplicationSettings::HttpProxy& proxy);

// The device-information text sent when the server is linked to an account:
// the server's own text without vendor, serial number or its format.
std::string MakeDeviceInfoString();

}  // namespace trovix
