/*
 * Gives each settings class its service type and protocol name, and defines equality by value. The
 * media source takes its protocol from the URL, the other classes return their type member. The
 * comparisons cover all data members, so a new member must be added to both sides, or records
 * differing only in it compare equal.
 */
#include "platform/viddb/service_settings.h"

#include <tuple>

#include "platform/vscore/utils/url.h"

namespace vid_db {

namespace media {

std::string SourceSettings::GetServiceType() const { return "media"; }

std::string SourceSettings::GetProtocolName() const {
  utils::Url parsed;
  // The URL is parsed on each call, so the name follows a change of url at once.
  return parsed.Parse(url, true) ? parsed.Scheme() : std::string();
}

bool operator==(const SourceSettings& a, const SourceSettings& b) {
  return std::tie(a.url, a.audio, a.videoMaxFrameSize, a.audioMaxFrameSize, a.rtspTransport, a.connectionPing) ==
         std::tie(b.url, b.audio, b.videoMaxFrameSize, b.audioMaxFrameSize, b.rtspTransport, b.connectionPing);
}

}  // namespace media

namespace event {

std::string SourceSettings::GetServiceType() const { return "events"; }
std::string SourceSettings::GetProtocolName() const { return type; }

bool operator==(const ChannelSettings& a, const ChannelSettings& b) { return a.settings == b.settings; }

bool operator==(const SourceSettings& a, const SourceSettings& b) {
  // Comparing the maps uses the ChannelSettings operator above: the same channel texts with equal
  // settings are needed.
  return std::tie(a.type, a.url, a.unitId, a.channels, a.allEvents) ==
         std::tie(b.type, b.url, b.unitId, b.channels, b.allEvents);
}

}  // namespace event

namespace ptz {

std::string PtzServiceSettings::GetServiceType() const { return "ptz"; }
std::string PtzServiceSettings::GetProtocolName() const { return type; }

bool operator==(const ChannelSettings& a, const ChannelSettings& b) { return a.invertPanTilt == b.invertPanTilt; }

bool operator==(const PtzServiceSettings& a, const PtzServiceSettings& b) {
  // A channel holding default settings still differs from one that is absent, since the maps' keys
  // count too.
  return std::tie(a.type, a.url, a.unitId, a.channels) == std::tie(b.type, b.url, b.unitId, b.channels);
}

}  // namespace ptz

namespace p2t {

std::string Settings::GetServiceType() const { return "p2t"; }
std::string Settings::GetProtocolName() const { return type; }

bool operator==(const Settings& a, const Settings& b) {
  return std::tie(a.type, a.url, a.unitId) == std::tie(b.type, b.url, b.unitId);
}

}  // namespace p2t

}  // namespace vid_db
