/*
 * Builds the SOAP bodies for ONVIF media calls and turns the devices' XML answers into plain
 * structs. The functions in request pass their content through MediaRequest, which adds the
 * namespaces and the SOAP action; nothing is sent here. The functions in parser take the answer
 * text, find the response element by its local name and read its children through the impl
 * helpers. Text that fails to parse, or lacks the element, gives an empty or default result rather
 * than an exception.
 */
#include "platform/vscore/devices/onvif_media.h"

#include <cctype>
#include <limits>

#include "onvif_xml.h"
#include "platform/vscore/utils/strings.h"

namespace onvif_utils {
namespace media {
namespace {

constexpr const char* kMediaNamespace = "http://www.onvif.org/ver10/media/wsdl";
constexpr const char* kSchemaNamespace = "http://www.onvif.org/ver10/schema";

// content goes into the body as it is, so callers escape what they put there, as
// ProfileTokenElement does. The tt prefix is declared only when there is content; an operation
// without any becomes one self-closing element.
OnvifRequest MediaRequest(const std::string& operation, const UserData& login,
                          const std::string& content = std::string()) {
  std::string body = "<trt:" + operation + " xmlns:trt=\"" + kMediaNamespace + "\"";
  if (content.empty()) {
    body += "/>";
  } else {
    body += " xmlns:tt=\"" + std::string(kSchemaNamespace) + "\">" + content + "</trt:" + operation + ">";
  }
  return OnvifRequest(std::string(kMediaNamespace) + "/" + operation, body, login);
}

std::string ProfileTokenElement(const std::string& profileToken) {
  return "<trt:ProfileToken>" + impl::XmlEscape(profileToken) + "</trt:ProfileToken>";
}

// A missing Name or token reads as an empty string, since the helpers return empty nodes and
// attributes rather than failing.
MediaToken ReadToken(const pugi::xml_node& node) {
  return MediaToken{impl::ChildText(node, "Name"), impl::Attribute(node, "token").value()};
}

VideoSourceConfiguration ReadVideoSourceConfiguration(const pugi::xml_node& node) {
  VideoSourceConfiguration config;
  config.config = ReadToken(node);
  // A UseCount that StringToInt refuses becomes 0; the configuration itself is kept.
  if (!utils::StringToInt(impl::ChildText(node, "UseCount"), &config.useCount)) config.useCount = 0;
  config.sourceToken = impl::ChildText(node, "SourceToken");
  return config;
}

// a * b + c, held at the largest value where it would overflow (all three
// are not negative).
std::int64_t SaturatedMultiplyAdd(std::int64_t a, std::int64_t b, std::int64_t c) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  // The test divides because a * b could itself overflow, which is undefined for signed integers.
  // With b = 10 and c = 0 the cap starts at a = kMax / 10 + 1. b = 0 skips the division, and the
  // result is then c.
  if (b != 0 && a > (kMax - c) / b) return kMax;
  return a * b + c;
}

// An xs:duration ("PT60S", "P1DT2H", "PT1.5S") in whole seconds; years and
// months count as 365 and 30 days. A duration longer than the type holds
// (a camera may say "P300000000000Y") is held at its largest value. -1 when it
// does not read.
std::int64_t ParseDuration(const std::string& text) {
  // ChildText gives empty text for a missing element too, so an absent duration is zero and not an
  // error.
  if (text.empty()) return 0;
  std::size_t pos = 0;
  const bool negative = text[pos] == '-';
  if (negative) ++pos;
  if (pos >= text.size() || text[pos] != 'P') return -1;
  ++pos;
  bool inTime = false;
  std::int64_t total = 0;
  // Each round reads one number and its unit. For "P1DT2H", 1 and D give 86400, T switches to the
  // time part, then 2 and H add 7200, so total ends at 93600.
  while (pos < text.size()) {
    // T decides what M means: "P1M" is 2592000 seconds, "PT1M" is 60.
    if (text[pos] == 'T') {
      inTime = true;
      ++pos;
      continue;
    }
    std::int64_t value = 0;
    const std::size_t start = pos;
    while (pos < text.size() && std::isdigit(static_cast<unsigned char>(text[pos]))) {
      value = SaturatedMultiplyAdd(value, 10, text[pos] - '0');
      ++pos;
    }
    // Digits after the point are skipped, not rounded: "PT1.9S" gives 1.
    if (pos < text.size() && text[pos] == '.') {
      ++pos;
      while (pos < text.size() && std::isdigit(static_cast<unsigned char>(text[pos]))) ++pos;
    }
    // A number must be there and a unit must follow it: "PTS" and "PT60" both give -1.
    if (pos == start || pos >= text.size()) return -1;
    const char unit = text[pos++];
    std::int64_t seconds = 0;
    if (!inTime && unit == 'Y')
      seconds = 365 * 86400;
    else if (!inTime && unit == 'M')
      seconds = 30 * 86400;
    else if (!inTime && unit == 'D')
      seconds = 86400;
    else if (inTime && unit == 'H')
      seconds = 3600;
    else if (inTime && unit == 'M')
      seconds = 60;
    else if (inTime && unit == 'S')
      seconds = 1;
    else
      return -1;
    total = SaturatedMultiplyAdd(value, seconds, total);
  }
  return negative ? -total : total;
}

}  // namespace

namespace request {

OnvifRequest GetProfiles(const UserData& login) { return MediaRequest("GetProfiles", login); }

OnvifRequest GetServiceCapabilities(const UserData& login) { return MediaRequest("GetServiceCapabilities", login); }

OnvifRequest GetStreamUri(const UserData& login, const std::string& profileToken, const StreamSetup& setup) {
  // The numbers in StreamSetup index these arrays, so the order here must match its constants.
  static const char* const kStreams[] = {"RTP-Unicast", "RTP-Multicast"};
  static const char* const kProtocols[] = {"UDP", "TCP", "RTSP", "HTTP"};
  // Checked before use as an index: a stream type of 2 or -1 becomes RTP-Unicast, and a protocol
  // outside 0 to 3 becomes the entry at kRtsp.
  const bool validStream = setup.streamType >= 0 && setup.streamType < 2;
  const bool validProtocol = setup.transportProtocol >= 0 && setup.transportProtocol < 4;
  const std::string content = std::string("<trt:StreamSetup><tt:Stream>") +
                              kStreams[validStream ? setup.streamType : 0] + "</tt:Stream><tt:Transport><tt:Protocol>" +
                              kProtocols[validProtocol ? setup.transportProtocol : StreamSetup::kRtsp] +
                              "</tt:Protocol></tt:Transport></trt:StreamSetup>" + ProfileTokenElement(profileToken);
  return MediaRequest("GetStreamUri", login, content);
}

OnvifRequest GetSnapshotUri(const UserData& login, const std::string& profileToken) {
  return MediaRequest("GetSnapshotUri", login, ProfileTokenElement(profileToken));
}

OnvifRequest GetVideoSourceConfigurations(const UserData& login) {
  return MediaRequest("GetVideoSourceConfigurations", login);
}

}  // namespace request

namespace parser {

std::vector<ProfileToken> GetProfilesResponseTokens(const std::string& answer) {
  std::vector<ProfileToken> profiles;
  pugi::xml_document document;
  if (!impl::LoadXml(document, answer)) return profiles;
  const pugi::xml_node response = impl::Descendant(document, "GetProfilesResponse");
  for (pugi::xml_node node = response.first_child(); node; node = node.next_sibling()) {
    if (!impl::HasLocalName(node, "Profiles")) continue;
    ProfileToken profile;
    profile.profile = ReadToken(node);
    for (pugi::xml_node config = node.first_child(); config; config = config.next_sibling()) {
      if (impl::HasLocalName(config, "VideoSourceConfiguration")) {
        // If a profile holds several of these, the last one stays.
        profile.videoSource = ReadVideoSourceConfiguration(config);
      } else if (impl::Attribute(config, "token")) {
        // Children without a token attribute, such as Name, match neither branch and are left out;
        // other configurations keep only their name and token.
        profile.otherConfigurations.push_back(ReadToken(config));
      }
    }
    profiles.push_back(std::move(profile));
  }
  return profiles;
}

StreamingCapabilities GetServiceCapabilitiesResponseStreamingCapabilities(const std::string& answer) {
  StreamingCapabilities capabilities;
  pugi::xml_document document;
  if (!impl::LoadXml(document, answer)) return capabilities;
  const pugi::xml_node streaming = impl::Descendant(document, "StreamingCapabilities");
  // A missing attribute, or a missing StreamingCapabilities element, counts as supported; only
  // "false" or "0" turns a transport off.
  capabilities.rtpMulticast = impl::ParseXmlBool(impl::Attribute(streaming, "RTPMulticast").value(), true);
  capabilities.rtpTcp = impl::ParseXmlBool(impl::Attribute(streaming, "RTP_TCP").value(), true);
  capabilities.rtpRtspTcp = impl::ParseXmlBool(impl::Attribute(streaming, "RTP_RTSP_TCP").value(), true);
  return capabilities;
}

MediaUri GetStreamUriResponse(const std::string& answer) {
  MediaUri uri;
  pugi::xml_document document;
  if (!impl::LoadXml(document, answer)) return uri;
  const pugi::xml_node node = impl::Descendant(document, "MediaUri");
  uri.uri = impl::ChildText(node, "Uri");
  uri.invalidAfterConnect = impl::ParseXmlBool(impl::ChildText(node, "InvalidAfterConnect"), false);
  uri.invalidAfterReboot = impl::ParseXmlBool(impl::ChildText(node, "InvalidAfterReboot"), false);
  // In seconds: 0 when the device gives no Timeout, -1 when its text does not read as a duration.
  uri.timeout = ParseDuration(impl::ChildText(node, "Timeout"));
  return uri;
}

std::vector<VideoSourceConfiguration> GetVideoSourceConfigurationsResponse(const std::string& answer) {
  std::vector<VideoSourceConfiguration> configurations;
  pugi::xml_document document;
  if (!impl::LoadXml(document, answer)) return configurations;
  const pugi::xml_node response = impl::Descendant(document, "GetVideoSourceConfigurationsResponse");
  for (pugi::xml_node node = response.first_child(); node; node = node.next_sibling()) {
    if (impl::HasLocalName(node, "Configurations")) configurations.push_back(ReadVideoSourceConfiguration(node));
  }
  return configurations;
}

}  // namespace parser
}  // namespace media
}  // namespace onvif_utils
