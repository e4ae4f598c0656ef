// Camera URLs as the camera dialogs show and judge them.
#pragma once

#include <string>

namespace utils {
class Url;
}

// The URL for display with one "*" per byte of its password. A text that does
// not parse as a URL comes back unchanged, except that the password of a
// "user:password@" in it is masked all the same. Never parsed again.
std::string HidePasswordInUrl(const std::string& url);
// True when the scheme is exactly "isapi" or "onvif".
bool IsIsapiOrOnvifUrl(const utils::Url& url);
