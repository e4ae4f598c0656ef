// The vendor URL schemes of camera stream URLs and what each one means to
// the desktop and to the media core. The table in url_schemes.cpp is where a
// new camera protocol's scheme is declared, and the only place.
#pragma once

#include <string>

namespace introspection {

// The rules for a URL's scheme (the part before "://", lower-case as the URL
// parsers give it). An empty scheme has none of them.

// A URL of the scheme is useless without the host field. A table entry
// matches as a prefix: "http" also covers "https" and "http-mjpeg".
bool SchemeNeedsHost(const std::string& scheme);
// The device reports motion itself; matched exactly.
bool SchemeHasOwnMotionDetector(const std::string& scheme);

// The URL text begins with "<scheme>://" of a scheme whose sound travels
// inside the main video stream, so the stream URL is also the sound source.
// The text is not parsed: the scheme's letter case counts.
bool UrlCarriesSound(const std::string& url);

}  // namespace introspection
