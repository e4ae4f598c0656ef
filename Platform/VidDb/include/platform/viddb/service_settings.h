// Device-service records of the device database: how the media core reaches a
// media source, an event source, a PTZ service and a p2t (pan-tilt) service.
// The core tells the kinds apart by their service type and picks the driver
// by the protocol name.
#pragma once

#include <json/value.h>

#include <cstdint>
#include <map>
#include <string>

namespace vid_db {

class ServiceSettings {
 public:
  virtual ~ServiceSettings() = default;
  // "media", "events", "ptz", "p2t", ...
  virtual std::string GetServiceType() const = 0;
  virtual std::string GetProtocolName() const = 0;

 protected:
  ServiceSettings() = default;
  ServiceSettings(const ServiceSettings&) = default;
  ServiceSettings& operator=(const ServiceSettings&) = default;
};

namespace media {

// One source of pictures and sound.
class SourceSettings : public ServiceSettings {
 public:
  std::string GetServiceType() const override;
  // The scheme of the URL; empty when the URL does not parse.
  std::string GetProtocolName() const override;

  std::string url;
  bool audio = true;  // the source's sound is used
  std::uint32_t videoMaxFrameSize = 0;
  std::uint32_t audioMaxFrameSize = 0;
  std::int32_t rtspTransport = 0;  // 0 automatic, 1 UDP, 2 TCP
  bool connectionPing = true;
};

bool operator==(const SourceSettings& a, const SourceSettings& b);

}  // namespace media

namespace event {

// What an event source reads for one channel: the camera's event settings.
struct ChannelSettings {
  Json::Value settings;
};

class SourceSettings : public ServiceSettings {
 public:
  std::string GetServiceType() const override;
  std::string GetProtocolName() const override;  // the type

  std::string type;
  std::string url;
  std::string unitId;
  std::map<std::string, ChannelSettings> channels;  // by channel text
  bool allEvents = false;
};

bool operator==(const ChannelSettings& a, const ChannelSettings& b);
bool operator==(const SourceSettings& a, const SourceSettings& b);

}  // namespace event

namespace ptz {

struct ChannelSettings {
  bool invertPanTilt = false;
};

class PtzServiceSettings : public ServiceSettings {
 public:
  std::string GetServiceType() const override;
  std::string GetProtocolName() const override;  // the type

  std::string type;
  std::string url;
  std::string unitId;
  std::map<std::string, ChannelSettings> channels;  // by channel text
};

bool operator==(const ChannelSettings& a, const ChannelSettings& b);
bool operator==(const PtzServiceSettings& a, const PtzServiceSettings& b);

// One command to the PTZ service of a camera, posted on the core's message
// bus under "ulx.ctrl.ptz_service.command.s#<stream id>". A command starts a
// move (or zoom); the service stops it again when no further command follows.
struct PtzCommand {
  std::string text;        // a command of the service's own; empty for a move
  std::int32_t move = -1;  // 0 left, 1 right, 2 up, 3 down, 4 reserved; -1 none
  std::int32_t zoom = 0;   // above 0 in, below 0 out, 0 none
};

inline bool operator==(const PtzCommand& a, const PtzCommand& b) {
  return a.text == b.text && a.move == b.move && a.zoom == b.zoom;
}

}  // namespace ptz

namespace p2t {

class Settings : public ServiceSettings {
 public:
  std::string GetServiceType() const override;
  std::string GetProtocolName() const override;  // the type

  std::string type;
  std::string url;
  std::string unitId;
};

bool operator==(const Settings& a, const Settings& b);

}  // namespace p2t

}  // namespace vid_db
