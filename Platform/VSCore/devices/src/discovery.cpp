/*
 * Finds ONVIF devices by sending WS-Discovery probes over UDP and turning the answers into
 * BasicDevice records. ProbeOnvifDevices sends one probe for each type from a single socket and
 * then reads datagrams until a deadline. Each datagram goes through impl::ParseProbeMatches, which
 * drops answers to foreign probes, and DeviceOfMatch fills one record for each match.
 * DiscoveryManager keeps the settings behind a mutex and turns a probe that could not run into an
 * empty list.
 */
#include "platform/vscore/devices/discovery.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <stdexcept>

#include "onvif_xml.h"
#include "platform/vscore/devices/onvif_utils.h"
#include "platform/vscore/utils/clock.h"
#include "platform/vscore/utils/strings.h"
#include "platform/vscore/utils/url.h"

namespace discovery {

// The bookkeeping flag alreadyAdded counts too, so the same device compares unequal before and
// after it is added. The duplicate check while probing does not use this operator; it looks at the
// address alone.
bool operator==(const BasicDevice& a, const BasicDevice& b) {
  return a.methods == b.methods && a.address == b.address && a.friendlyName == b.friendlyName &&
         a.deviceName == b.deviceName && a.httpPort == b.httpPort && a.mediaPort == b.mediaPort && a.https == b.https &&
         a.manufacturer == b.manufacturer && a.modelName == b.modelName && a.modelDescription == b.modelDescription &&
         a.serialNumber == b.serialNumber && a.presentationUrl == b.presentationUrl &&
         a.manufacturerUrl == b.manufacturerUrl && a.channels == b.channels && a.deviceType == b.deviceType &&
         a.user == b.user && a.password == b.password && a.rtspTransport == b.rtspTransport && a.ptz == b.ptz &&
         a.alreadyAdded == b.alreadyAdded;
}

namespace {

using onvif_utils::impl::ChildText;
using onvif_utils::impl::Descendant;
using onvif_utils::impl::HasLocalName;

constexpr const char* kOnvifMethod = "OnvifDiscovery";
// Probed one after the other: older devices answer only the first type,
// recorders only the second.
constexpr const char* kProbeTypes[] = {"dn:NetworkVideoTransmitter", "tds:Device"};

// Owns one UDP descriptor and closes it on scope exit, also when a failed send throws. Copying is
// deleted because two owners would close the same descriptor number twice.
class Socket {
 public:
  // SOCK_CLOEXEC keeps the descriptor from being inherited by programs this process executes.
  Socket() : fd_(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
    // A throwing constructor means the destructor does not run, so close is not called with a
    // negative descriptor.
    if (fd_ < 0) throw std::runtime_error("discovery: cannot open a UDP socket");
  }
  ~Socket() { ::close(fd_); }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

// The white-space separated items of an xs:list.
std::vector<std::string> Words(const std::string& text) {
  std::vector<std::string> words;
  std::istringstream items(text);
  for (std::string word; items >> word;) words.push_back(word);
  return words;
}

// Prefixes are cut before comparing because each sender picks its own. A device that announces
// both types counts as a camera, since that test comes first; one that announces only "tds:Device"
// stays kUnidentified.
int DeviceTypeOf(const std::vector<std::string>& types) {
  std::vector<std::string> names;
  for (const std::string& type : types) names.push_back(onvif_utils::impl::parser::cutPrefix(type));
  if (std::find(names.begin(), names.end(), "NetworkVideoTransmitter") != names.end()) return BasicDevice::kCamera;
  if (std::find(names.begin(), names.end(), "NetworkVideoRecorder") != names.end()) return BasicDevice::kDvr;
  return BasicDevice::kUnidentified;
}

// The values of the ONVIF scopes "onvif://www.onvif.org/<kind>/<value>", in
// their order.
std::vector<std::string> ScopeValues(const std::vector<std::string>& scopes, const std::string& kind) {
  const std::string prefix = "onvif://www.onvif.org/" + kind + "/";
  std::vector<std::string> values;
  for (const std::string& scope : scopes) {
    // Only the scope's prefix is lower-cased, so kind must be given in lower case, while the value
    // keeps its own case. For kind "name" the prefix has 27 characters: a scope ending in
    // "/Name/Cam1" gives "Cam1", and one that ends right after "/name/" has no value and is
    // skipped.
    if (scope.size() > prefix.size() && utils::ToLower(scope.substr(0, prefix.size())) == prefix) {
      values.push_back(utils::UrlUnescape(scope.substr(prefix.size())));
    }
  }
  return values;
}

// The first such value; empty without one.
std::string ScopeValue(const std::vector<std::string>& scopes, const std::string& kind) {
  const std::vector<std::string> values = ScopeValues(scopes, kind);
  return values.empty() ? std::string() : values.front();
}

// A device with a PTZ service announces the type scope "ptz".
bool AnnouncesPtz(const std::vector<std::string>& scopes) {
  const std::vector<std::string> types = ScopeValues(scopes, "type");
  return std::any_of(types.begin(), types.end(), [](const std::string& type) { return utils::ToLower(type) == "ptz"; });
}

BasicDevice DeviceOfMatch(const pugi::xml_node& match, const std::string& sender) {
  BasicDevice device;
  device.methods.push_back(kOnvifMethod);
  device.deviceType = DeviceTypeOf(Words(ChildText(match, "Types")));
  const std::vector<std::string> scopes = Words(ChildText(match, "Scopes"));
  device.friendlyName = ScopeValue(scopes, "name");
  device.deviceName = device.friendlyName;
  // A probe answer has no manufacturer of its own. The name scope is the
  // device's name, which its owner may have changed to anything ("Front
  // door"); the hardware scope is what the device says it is, so it names
  // both the maker's product and the model.
  device.modelName = ScopeValue(scopes, "hardware");
  device.manufacturer = device.modelName;
  device.ptz = AnnouncesPtz(scopes);
  // The datagram's sender is the fallback, kept when no XAddrs entry can be used.
  device.address = sender;
  for (const std::string& address : Words(ChildText(match, "XAddrs"))) {
    utils::Url url;
    // The first entry that parses and has a host wins, so the device's own order decides between
    // several addresses.
    if (!url.Parse(address, true) || url.Host().empty()) continue;
    device.address = url.Host();
    device.https = url.LowerScheme() == "https";
    device.httpPort = url.PortOrSchemeDefault();
    // Only scheme, host and port are passed on. The path of the device service is left out, so the
    // URL points at the root of the device's web server.
    device.presentationUrl = utils::BuildUrl(url.LowerScheme(), std::string(), url.Host(), url.Port(), std::string(),
                                             std::string(), std::string());
    break;
  }
  return device;
}

// Runs before the socket is opened, so a bad setting throws before anything is sent. inet_pton
// takes numeric IPv4 text only; a host name ends in the exception.
sockaddr_in TargetAddress(const ProbeSettings& settings) {
  sockaddr_in target{};
  target.sin_family = AF_INET;
  target.sin_port = htons(settings.targetPort);
  if (::inet_pton(AF_INET, settings.targetAddress.c_str(), &target.sin_addr) != 1) {
    throw std::runtime_error("discovery: not an IPv4 address: " + settings.targetAddress);
  }
  return target;
}

}  // namespace

// Blocks for the whole listening time, even after devices have answered, and returns them in order
// of arrival. Throws std::runtime_error when the address is bad, the socket cannot be opened or a
// probe cannot be sent.
std::vector<BasicDevice> ProbeOnvifDevices(const ProbeSettings& settings) {
  const sockaddr_in target = TargetAddress(settings);
  Socket socket;
  // Answers to a multicast probe come from the local link only.
  const unsigned char ttl = 1;
  ::setsockopt(socket.fd(), IPPROTO_IP, IP_MULTICAST_TTL, &ttl, sizeof(ttl));

  // The ids of both probes are kept, because an answer to the first may arrive after the second
  // has gone out.
  std::vector<std::string> messageIds;
  for (const char* types : kProbeTypes) {
    messageIds.push_back("urn:uuid:" + onvif_utils::impl::RandomUuid());
    const std::string probe = impl::MakeProbe(messageIds.back(), types);
    // The first send binds the socket to a free local port. Both probes leave from it, so all
    // answers come back to this one descriptor.
    if (::sendto(socket.fd(), probe.data(), probe.size(), 0, reinterpret_cast<const sockaddr*>(&target),
                 sizeof(target)) < 0) {
      throw std::runtime_error("discovery: cannot send a probe to " + settings.targetAddress);
    }
  }

  std::vector<BasicDevice> devices;
  // The monotonic clock keeps a change of the system time from moving the deadline. A negative
  // listenTimeMs counts as 0: the probes are sent, but no answer is read.
  const std::int64_t deadline = utils::GetMonotonicTimeInMs() + std::max(0, settings.listenTimeMs);
  // Larger than the biggest UDP payload over IPv4, 65507 bytes, so no answer is cut off.
  std::string datagram(65536, '\0');
  for (;;) {
    // Worked out anew on each pass, so answers do not prolong the wait. With 3000 ms in total and
    // an answer after 1200 ms, the next poll waits at most 1800 ms.
    const std::int64_t left = deadline - utils::GetMonotonicTimeInMs();
    if (left <= 0) break;
    pollfd waiting{socket.fd(), POLLIN, 0};
    // A timeout or an interrupting signal leads back to the top, where the deadline decides
    // whether to go on.
    if (::poll(&waiting, 1, static_cast<int>(left)) <= 0) continue;
    sockaddr_in from{};
    socklen_t fromSize = sizeof(from);
    const ssize_t n =
        ::recvfrom(socket.fd(), &datagram[0], datagram.size(), 0, reinterpret_cast<sockaddr*>(&from), &fromSize);
    // An empty datagram or a failed read costs only this pass; listening continues.
    if (n <= 0) continue;
    char sender[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &from.sin_addr, sender, sizeof(sender));
    for (BasicDevice& device :
         impl::ParseProbeMatches(datagram.substr(0, static_cast<std::size_t>(n)), messageIds, sender)) {
      // A device that answers both probes must appear once. The first record for an address is
      // kept, and later ones are dropped even if they differ in other fields.
      const bool known = std::any_of(devices.begin(), devices.end(),
                                     [&](const BasicDevice& d) { return d.address == device.address; });
      if (!known) devices.push_back(std::move(device));
    }
  }
  return devices;
}

void DiscoveryManager::SetProbeSettings(const ProbeSettings& settings) {
  std::lock_guard<std::mutex> lock(mutex_);
  settings_ = settings;
}

ProbeSettings DiscoveryManager::GetProbeSettings() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return settings_;
}

// Works on a copy of the settings, so the mutex is not held while listening and SetProbeSettings
// is not blocked. An empty result can mean that nothing answered or that the probe failed.
std::vector<BasicDevice> DiscoveryManager::Discover() const {
  try {
    return ProbeOnvifDevices(GetProbeSettings());
  } catch (const std::runtime_error&) {
    return {};
  }
}

namespace impl {

// The content of Types is a qualified name, so its prefix must be declared on the envelope. A new
// entry in kProbeTypes with a prefix other than dn or tds needs a declaration here.
std::string MakeProbe(const std::string& messageId, const std::string& types) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
         "<s:Envelope xmlns:s=\"http://www.w3.org/2003/05/soap-envelope\" "
         "xmlns:a=\"http://schemas.xmlsoap.org/ws/2004/08/addressing\" "
         "xmlns:d=\"http://schemas.xmlsoap.org/ws/2005/04/discovery\" "
         "xmlns:dn=\"http://www.onvif.org/ver10/network/wsdl\" "
         "xmlns:tds=\"http://www.onvif.org/ver10/device/wsdl\">"
         "<s:Header>"
         "<a:Action s:mustUnderstand=\"1\">http://schemas.xmlsoap.org/ws/2005/04/discovery/Probe</a:Action>"
         "<a:MessageID>" +
         onvif_utils::impl::XmlEscape(messageId) +
         "</a:MessageID>"
         "<a:ReplyTo><a:Address>http://schemas.xmlsoap.org/ws/2004/08/addressing/role/anonymous</a:Address>"
         "</a:ReplyTo>"
         "<a:To s:mustUnderstand=\"1\">urn:schemas-xmlsoap-org:ws:2005:04:discovery</a:To>"
         "</s:Header>"
         "<s:Body><d:Probe><d:Types>" +
         onvif_utils::impl::XmlEscape(types) + "</d:Types></d:Probe></s:Body></s:Envelope>";
}

std::vector<BasicDevice> ParseProbeMatches(const std::string& datagram, const std::vector<std::string>& messageIds,
                                           const std::string& sender) {
  std::vector<BasicDevice> devices;
  pugi::xml_document document;
  if (!onvif_utils::impl::LoadXml(document, datagram)) return devices;
  const std::string relatesTo = ChildText(Descendant(document, "Header"), "RelatesTo");
  // The comparison is exact. An answer to a probe of some other client, or of an earlier run,
  // carries an id that is not in the list and yields no devices.
  if (std::find(messageIds.begin(), messageIds.end(), relatesTo) == messageIds.end()) return devices;
  const pugi::xml_node matches = Descendant(Descendant(document, "Body"), "ProbeMatches");
  // One datagram may describe several devices. They all get the same sender as their fallback
  // address.
  for (pugi::xml_node match = matches.first_child(); match; match = match.next_sibling()) {
    if (HasLocalName(match, "ProbeMatch")) devices.push_back(DeviceOfMatch(match, sender));
  }
  return devices;
}

}  // namespace impl
}  // namespace discovery
