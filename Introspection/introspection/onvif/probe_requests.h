// The request steps of an ONVIF probe. Each sends one or a few requests
// through the ONVIF request layer, fills one part of the updater's state and
// answers true or false; none throws. Everything is logged on
// "introspection_onvif".
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "introspection/types.h"
#include "platform/vscore/devices/onvif_device.h"
#include "platform/vscore/devices/onvif_media.h"
#include "platform/vscore/net/cancel_condition.h"

namespace introspection {
namespace onvif {

// Every request waits at most this long for its answer.
constexpr int kRequestTimeoutMs = 5000;

// Service name ("Media", "PTZ", ...) to its URL.
using ServiceTable = std::map<std::string, std::string>;
// Video source token to the profiles that show the source, in the device's order.
using ProfileList = std::vector<onvif_utils::media::ProfileToken>;
using ProfileTable = std::map<std::string, ProfileList>;

// Sets the login's clock offset from the device's clock; asks without login
// first and with it when that fails.
bool OnvifGetSystemTime(const std::string& deviceUrl, onvif_utils::UserData& login);
// Fills the device data and replaces the service table, each service URL
// moved onto the address of deviceUrl.
bool OnvifGetDeviceInformation(const std::string& deviceUrl, const onvif_utils::UserData& login,
                               onvif_utils::DeviceData& data, ServiceTable& services);
// The hardware address of the interface that carries host (else, when none
// was known yet, the first interface's).
bool OnvifGetNetworkInterfaces(const std::string& deviceUrl, const onvif_utils::UserData& login,
                               const std::string& host, std::string& hardwareAddress);
// Replaces the table by the profiles grouped by their video source. Profiles
// without a video source show nothing and are left out.
bool OnvifGetProfiles(const std::string& mediaUrl, const onvif_utils::UserData& login, ProfileTable& profiles);
// main, medium and low from the first three profiles' stream URIs; preview
// emptied. Asks nothing when the device denies RTP over RTSP over TCP.
bool OnvifGetStreamUris(const std::string& mediaUrl, const onvif_utils::UserData& login, const ProfileList& profiles,
                        VideoStreamUrls& urls, RtspTransport& transport, const utils::CancelCondition& cancel);
// preview from the first profile's snapshot URI.
bool OnvifGetSnapshotUri(const std::string& mediaUrl, const onvif_utils::UserData& login, const ProfileList& profiles,
                         VideoStreamUrls& urls, const utils::CancelCondition& cancel);

bool FindServiceUrl(const ServiceTable& services, const std::string& name, std::string& url);
// The source token at that position in token order; empty past the end.
std::string SourceTokenAt(const ProfileTable& profiles, std::size_t position);

}  // namespace onvif
}  // namespace introspection
