/*
 * Carries out the network steps of an ONVIF probe: clock, identity and services, hardware address,
 * profiles, stream and snapshot addresses. Each step sends its requests, parses the replies and
 * writes the results into the caller's objects; failed requests are caught and logged, then
 * reported as false or passed over. Results feed later steps: the service table yields the media
 * URL through FindServiceUrl, the profile table yields a source through SourceTokenAt, and that
 * source's profiles drive the stream request and then the snapshot request.
 */
#include "introspection/onvif/probe_requests.h"

#include <algorithm>
#include <iterator>
#include <stdexcept>
#include <utility>

#include "platform/vscore/utils/clock.h"
#include "platform/vscore/utils/url.h"
#include "ulxlog/log.h"

namespace introspection {
namespace onvif {
namespace {

int PortOf(const utils::Url& url) { return url.Port(url.Scheme() == "https" ? 443 : 80); }

// Compares scheme, host and effective port but not the path. An https URL without a port equals
// one with port 443, so that difference is not logged as a changed address.
bool SameAddress(const utils::Url& a, const utils::Url& b) {
  return a.Scheme() == b.Scheme() && a.Host() == b.Host() && PortOf(a) == PortOf(b);
}

// Matches by exact text, so a host given as a DNS name does not match an interface that lists only
// numeric addresses.
bool CarriesHost(const onvif_utils::NetworkInterfaceConfig& config, const std::string& host) {
  if (config.address == host) return true;
  for (const auto* list : {&config.ipv4Manual, &config.ipv4FromDhcp, &config.ipv6Manual, &config.ipv6Automatic}) {
    if (std::find(list->begin(), list->end(), host) != list->end()) return true;
  }
  return false;
}

// Warns about a URI the device hands out only for a while.
void WarnAboutLifetime(const char* what, const onvif_utils::media::MediaUri& uri) {
  const std::string text = utils::PrepareUrlForLogging(uri.uri);
  if (uri.timeout != 0) ULX_WARN(introspection_onvif) << what << text << " timeout is not empty = " << uri.timeout;
  if (uri.invalidAfterConnect) ULX_WARN(introspection_onvif) << what << text << " is invalidAfterConnect";
  if (uri.invalidAfterReboot) ULX_WARN(introspection_onvif) << what << text << " is invalidAfterReboot";
}

}  // namespace

bool OnvifGetSystemTime(const std::string& deviceUrl, onvif_utils::UserData& login) {
  std::string answer;
  try {
    answer = onvif_utils::SendRequestAndGetAnswer(deviceUrl, onvif_utils::request::GetSystemDateAndTime(),
                                                  kRequestTimeoutMs, "GetSystemDateAndTime");
  } catch (const std::runtime_error& e) {
    ULX_ERROR(introspection_onvif) << e.what();
    try {
      answer = onvif_utils::SendRequestAndGetAnswer(deviceUrl, onvif_utils::request::GetSystemDateAndTime(login),
                                                    kRequestTimeoutMs, "GetSystemDateAndTime");
    } catch (const std::runtime_error& again) {
      ULX_ERROR(introspection_onvif) << again.what();
      return false;
    }
  }
  const std::int64_t deviceTime = onvif_utils::parser::GetSystemDateAndTimeResponse(answer);
  if (deviceTime == -1) {
    ULX_ERROR(introspection_onvif) << "Failed to parse camera time";
    return false;
  }
  // The offset is in seconds and positive when the device's clock is behind: local 1000090500 ms
  // becomes 1000090 s, and a device time of 1000030 gives 60. The failure paths above keep the old
  // offset.
  login.timeOffset = utils::GetLocalTimeInMs() / 1000 - deviceTime;
  return true;
}

// Both requests must succeed. If the second fails, data is already filled while services keeps its
// previous content.
bool OnvifGetDeviceInformation(const std::string& deviceUrl, const onvif_utils::UserData& login,
                               onvif_utils::DeviceData& data, ServiceTable& services) {
  try {
    const std::string information = onvif_utils::SendRequestAndGetAnswer(
        deviceUrl, onvif_utils::request::GetDeviceInformation(login), kRequestTimeoutMs, "GetDeviceInformation");
    if (!onvif_utils::parser::GetDeviceInformationResponse(information, data)) {
      ULX_ERROR(introspection_onvif) << "Couldn't parse device information";
      return false;
    }
    const std::string capabilities = onvif_utils::SendRequestAndGetAnswer(
        deviceUrl, onvif_utils::request::GetCapabilities(login), kRequestTimeoutMs, "GetCapabilities");
    services = onvif_utils::parser::GetCapabilitiesResponseServices(capabilities);
  } catch (const std::runtime_error& e) {
    ULX_ERROR(introspection_onvif) << e.what();
    return false;
  }

  utils::Url device;
  // Without a parsed device address there is nothing to move the services onto, so they stay as
  // the device reported them and the call still succeeds.
  if (!device.Parse(deviceUrl, true)) return true;
  for (auto& service : services) {
    const std::string old = service.second;
    const std::string fixed = onvif_utils::FixServiceUrl(old, device);
    utils::Url oldUrl;
    utils::Url fixedUrl;
    if (!oldUrl.Parse(old, true) || !fixedUrl.Parse(fixed, true)) {
      ULX_ERROR(introspection_onvif) << "Service url is invalid: [" << service.first
                                     << "]: " << utils::PrepareUrlForLogging(old);
    } else if (SameAddress(oldUrl, fixedUrl)) {
      ULX_INFO(introspection_onvif) << "Service url [" << service.first << "]: " << utils::PrepareUrlForLogging(old);
    } else {
      ULX_WARN(introspection_onvif) << "Service url changed: [" << service.first
                                    << "]: " << utils::PrepareUrlForLogging(old) << " -> "
                                    << utils::PrepareUrlForLogging(fixed);
    }
    // Stored whichever branch ran; the branches differ only in what they log.
    service.second = fixed;
  }
  return true;
}

bool OnvifGetNetworkInterfaces(const std::string& deviceUrl, const onvif_utils::UserData& login,
                               const std::string& host, std::string& hardwareAddress) {
  std::string answer;
  try {
    answer = onvif_utils::SendRequestAndGetAnswer(deviceUrl, onvif_utils::request::GetNetworkInterfaces(login),
                                                  kRequestTimeoutMs, "GetNetworkInterfaces");
  } catch (const std::runtime_error& e) {
    ULX_ERROR(introspection_onvif) << e.what();
    return false;
  }
  // The whole reply only at trace: the log file takes debug and up, and a
  // reply per probe would crowd out what it is there for.
  ULX_TRACE(introspection_onvif) << answer;
  std::vector<onvif_utils::NetworkInterfaceConfig> interfaces;
  if (!onvif_utils::parser::GetNetworkInterfacesResponse(answer, interfaces) || interfaces.empty()) return false;
  if (interfaces.size() == 1) {
    hardwareAddress = interfaces.front().hwAddress;
    return true;
  }
  for (const auto& config : interfaces) {
    // An interface without a hardware address is skipped even when it carries the host, so the
    // search can go on to one that has both.
    if (!config.hwAddress.empty() && CarriesHost(config, host)) {
      hardwareAddress = config.hwAddress;
      return true;
    }
  }
  // An address an earlier probe found stays when no interface carries the host.
  if (hardwareAddress.empty()) hardwareAddress = interfaces.front().hwAddress;
  return true;
}

bool OnvifGetProfiles(const std::string& mediaUrl, const onvif_utils::UserData& login, ProfileTable& profiles) {
  std::string answer;
  try {
    answer = onvif_utils::SendRequestAndGetAnswer(mediaUrl, onvif_utils::media::request::GetProfiles(login),
                                                  kRequestTimeoutMs, "GetProfiles");
  } catch (const std::runtime_error& e) {
    ULX_ERROR(introspection_onvif) << e.what();
    return false;
  }
  // Built aside and moved over at the end, so a failed request or a reply without sources leaves
  // the caller's table as it was.
  ProfileTable grouped;
  for (auto& profile : onvif_utils::media::parser::GetProfilesResponseTokens(answer)) {
    const std::string source = profile.videoSource.sourceToken;
    if (!source.empty()) grouped[source].push_back(std::move(profile));
  }
  if (grouped.empty()) {
    ULX_ERROR(introspection_onvif) << "No available video sources";
    return false;
  }
  profiles = std::move(grouped);
  return true;
}

// False covers a cancel, a denied transport and a device that gave no URI; callers tell a cancel
// apart by testing the condition themselves. urls and transport are written only on success. The
// condition is tested between requests and not passed to them, so one under way still runs to its
// answer or timeout.
bool OnvifGetStreamUris(const std::string& mediaUrl, const onvif_utils::UserData& login, const ProfileList& profiles,
                        VideoStreamUrls& urls, RtspTransport& transport, const utils::CancelCondition& cancel) {
  if (cancel.IsSet()) return false;
  std::string capabilities;
  try {
    capabilities =
        onvif_utils::SendRequestAndGetAnswer(mediaUrl, onvif_utils::media::request::GetServiceCapabilities(login),
                                             kRequestTimeoutMs, "GetServiceCapabilities");
  } catch (const std::runtime_error& e) {
    ULX_WARN(introspection_onvif) << e.what();
  }
  // Stays true when the capability request fails, so a device that does not answer it is still
  // asked for its streams.
  bool asking = true;
  if (!capabilities.empty()) {
    asking = onvif_utils::media::parser::GetServiceCapabilitiesResponseStreamingCapabilities(capabilities).rtpRtspTcp;
  }

  std::vector<std::pair<std::string, RtspTransport>> found;
  for (const auto& profile : profiles) {
    if (!asking) continue;
    if (cancel.IsSet()) return false;
    // A failure costs only this profile, and later ones move up: if the second of three fails, the
    // third becomes medium and low is empty.
    try {
      const std::string answer = onvif_utils::SendRequestAndGetAnswer(
          mediaUrl,
          onvif_utils::media::request::GetStreamUri(login, profile.profile.token, onvif_utils::media::StreamSetup()),
          kRequestTimeoutMs, "GetStreamUri");
      const auto uri = onvif_utils::media::parser::GetStreamUriResponse(answer);
      WarnAboutLifetime("uri ", uri);
      found.emplace_back(uri.uri, kUnset);
    } catch (const std::runtime_error& e) {
      ULX_ERROR(introspection_onvif) << e.what();
    }
  }
  if (found.empty()) {
    ULX_ERROR(introspection_onvif) << "No available video urls";
    return false;
  }
  urls.main = found[0].first;
  urls.medium = found.size() > 1 ? found[1].first : std::string();
  urls.low = found.size() > 2 ? found[2].first : std::string();
  // Cleared so that a snapshot address from an earlier probe cannot survive; OnvifGetSnapshotUri
  // therefore has to run after this function.
  urls.preview.clear();
  transport = found[0].second;
  return true;
}

// An empty profile list counts as success. In that case, and on every failure, preview keeps its
// value.
bool OnvifGetSnapshotUri(const std::string& mediaUrl, const onvif_utils::UserData& login, const ProfileList& profiles,
                         VideoStreamUrls& urls, const utils::CancelCondition& cancel) {
  if (profiles.empty()) return true;
  if (cancel.IsSet()) return false;
  try {
    const std::string answer = onvif_utils::SendRequestAndGetAnswer(
        mediaUrl, onvif_utils::media::request::GetSnapshotUri(login, profiles.front().profile.token), kRequestTimeoutMs,
        "GetSnapshotUri");
    // The stream URI parser serves here too, as ONVIF returns both addresses in the same media URI
    // structure.
    const auto uri = onvif_utils::media::parser::GetStreamUriResponse(answer);
    WarnAboutLifetime("snapshot uri ", uri);
    urls.preview = uri.uri;
    return true;
  } catch (const std::runtime_error& e) {
    ULX_WARN(introspection_onvif) << e.what();
    return false;
  }
}

// url is written only when the service is found.
bool FindServiceUrl(const ServiceTable& services, const std::string& name, std::string& url) {
  const auto found = services.find(name);
  if (found == services.end()) return false;
  url = found->second;
  return true;
}

// Token order may differ from the device's own: sources reported as B, A put A at position 0. The
// range test comes first because stepping an iterator past the end is undefined.
std::string SourceTokenAt(const ProfileTable& profiles, std::size_t position) {
  if (position >= profiles.size()) return std::string();
  return std::next(profiles.begin(), static_cast<std::ptrdiff_t>(position))->first;
}

}  // namespace onvif
}  // namespace introspection
