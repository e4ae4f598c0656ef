// The vendor URL schemes of camera stream URLs and what each one means to
// the desktop and to the media core. The table in url_schemes.cpp is where a
// new camera protocol's scheme is declared, and the only place: every rule
// that asks what a scheme is goes through a function of this header.
//
// What stays outside, and why:
// - The media core's own choice of reader per scheme (rtsp, http(s), file,
//   webcam, test) and a scheme's default port (utils::Url): they belong to
//   the platform below, which knows nothing of camera protocols.
// - The address a discovered device is offered at ("rtsp://" + address) and
//   the catalogue's URL templates: they build URLs, they do not ask what a
//   scheme is.
#pragma once

#include <string>
#include <vector>

namespace introspection {

// The rules for a URL's scheme (the part before "://", lower-case as the URL
// parsers give it). An empty scheme has none of them.

// A URL of the scheme is useless without the host field. A table entry
// matches as a prefix: "http" also covers "https" and "http-mjpeg".
bool SchemeNeedsHost(const std::string& scheme);
// The device reports motion itself; matched exactly.
bool SchemeHasOwnMotionDetector(const std::string& scheme);
// A stream of JPEG pictures over HTTP, which a browser shows as it is;
// matched exactly.
bool SchemeIsMjpeg(const std::string& scheme);
// An RTSP stream, so its transport (UDP or TCP) can be chosen: any scheme
// whose name holds "rtsp".
bool SchemeIsRtsp(const std::string& scheme);
// An archive URL of the scheme may carry the "fix_timezone" query item;
// matched exactly.
bool SchemeTakesTimezoneFix(const std::string& scheme);
// The motion type "@embedded" on a stream of this scheme means the device's
// own event source of the scheme's name, reached at the stream's port;
// matched exactly.
bool SchemeIsEventSource(const std::string& scheme);

// The URL text begins with "<scheme>://" of a scheme whose sound travels
// inside the main video stream, so the stream URL is also the sound source.
// The text is not parsed: the scheme's letter case counts.
bool UrlCarriesSound(const std::string& url);

// Every scheme of the table, in its order.
std::vector<std::string> KnownUrlSchemes();

}  // namespace introspection
