// Requests to the ONVIF media service and the parsers of their answers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/vscore/devices/onvif_utils.h"

namespace onvif_utils {
namespace media {

// A named configuration or profile and its token.
struct MediaToken {
  std::string name;
  std::string token;
};

struct VideoSourceConfiguration {
  MediaToken config;
  int useCount = 0;
  // The video source the configuration shows.
  std::string sourceToken;
};

// One media profile. Its further configurations (audio, encoders, PTZ,
// metadata, ...) are carried by their tokens.
struct ProfileToken {
  MediaToken profile;
  VideoSourceConfiguration videoSource;
  std::vector<MediaToken> otherConfigurations;
};

// GetStreamUri's setup, in the schema's enumeration order.
struct StreamSetup {
  enum StreamType_t { kRtpUnicast = 0, kRtpMulticast = 1 };
  enum Transport_t { kUdp = 0, kTcp = 1, kRtsp = 2, kHttp = 3 };
  int streamType = kRtpUnicast;
  int transportProtocol = kRtsp;
};

// What the device may stream by. A flag is false only where the device
// denies it outright; an answer that leaves it out allows it.
struct StreamingCapabilities {
  bool rtpMulticast = true;
  bool rtpTcp = true;
  bool rtpRtspTcp = true;
};

// The answer of GetStreamUri and GetSnapshotUri.
struct MediaUri {
  std::string uri;
  bool invalidAfterConnect = false;
  bool invalidAfterReboot = false;
  // The URI's lifetime in seconds; 0 for none.
  std::int64_t timeout = 0;
};

namespace request {

OnvifRequest GetProfiles(const UserData& login);
OnvifRequest GetServiceCapabilities(const UserData& login);
OnvifRequest GetStreamUri(const UserData& login, const std::string& profileToken, const StreamSetup& setup);
OnvifRequest GetSnapshotUri(const UserData& login, const std::string& profileToken);
OnvifRequest GetVideoSourceConfigurations(const UserData& login);

}  // namespace request

namespace parser {

// The profiles in answer order; empty when unreadable.
std::vector<ProfileToken> GetProfilesResponseTokens(const std::string& answer);
StreamingCapabilities GetServiceCapabilitiesResponseStreamingCapabilities(const std::string& answer);
// Also reads GetSnapshotUri's answer. An unreadable answer gives an empty URI.
MediaUri GetStreamUriResponse(const std::string& answer);
// The configurations in answer order; empty when unreadable.
std::vector<VideoSourceConfiguration> GetVideoSourceConfigurationsResponse(const std::string& answer);

}  // namespace parser
}  // namespace media
}  // namespace onvif_utils
