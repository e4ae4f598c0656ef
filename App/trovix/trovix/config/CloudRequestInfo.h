// What the desktop program's cloud requests share.
#pragma once

#include <memory>

#include "config/ApplicationSettings.h"
#include "platform/vscore/http_request.h"

// The HTTP client's description of the configured proxy; empty when the
// proxy is switched off.
std::shared_ptr<utils::HttpProxyInfo> MakeHttpProxyInfo(const ApplicationSettings::HttpProxy& proxy);
