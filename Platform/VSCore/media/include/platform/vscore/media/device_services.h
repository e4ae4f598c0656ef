// What the media core answers when it takes a device service (an event
// source, a PTZ or a p2t service), and the device-service records of its own.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/viddb/service_settings.h"
#include "platform/vscore/media/msg_id.h"
#include "platform/vscore/utils/entity_id.h"
#include "platform/vscore/utils/property_map.h"

namespace vs_service {

// Where one camera stream sits on a unit.
struct ChOutParams {
  std::string channel;
};

// The unit a service runs as: its id, the DVR it belongs to (none for a
// camera's own unit) and the channel of each stream it serves.
struct OutParams {
  std::string unitId;
  utils::EntityId dvrId;
  std::map<utils::StreamId, ChOutParams> channels;
};

inline bool operator==(const ChOutParams& a, const ChOutParams& b) { return a.channel == b.channel; }
inline bool operator==(const OutParams& a, const OutParams& b) {
  return a.unitId == b.unitId && a.dvrId == b.dvrId && a.channels == b.channels;
}

}  // namespace vs_service

namespace vs_eventsrc {
using ChOutParams = vs_service::ChOutParams;
using SourceOutParams = vs_service::OutParams;
}  // namespace vs_eventsrc

namespace vs_ptz_service {
using ChOutParams = vs_service::ChOutParams;
using PtzServiceOutParams = vs_service::OutParams;
}  // namespace vs_ptz_service

namespace vs_p2t {
using ChOutParams = vs_service::ChOutParams;
using OutParams = vs_service::OutParams;
}  // namespace vs_p2t

namespace vs_cdi {

// What a device service stands for (its "devClass" property).
enum DeviceClass : int {
  kDeviceClassCamera = 1,  // a stand-alone camera
  kDeviceClassDvr = 2,
};

// One video channel of a device service: the channel's id, the units (camera
// streams, instances) behind it and the URL of its high stream.
struct ChannelInfo {
  vs_msg::Id id;
  std::vector<vs_msg::Id> unitIds;
  std::string url;
};

inline bool operator==(const ChannelInfo& a, const ChannelInfo& b) {
  return a.id == b.id && a.unitIds == b.unitIds && a.url == b.url;
}

// The "channels" property: by channel id.
using ChannelMap = std::map<vs_msg::Id, ChannelInfo>;

// A device service driven by a protocol module of the core ("cdi_" and the
// protocol), described by named properties: texts ("name", "cdiUrl",
// "firmwareUrl", "schemes"), "devClass" (DeviceClass), "singleDeviceMode"
// (bool), "unitIds" (std::vector<vs_msg::Id>) and "channels" (ChannelMap).
class CdiSettings : public vid_db::ServiceSettings {
 public:
  // "cdi".
  std::string GetServiceType() const override;
  // "cdi_" and the protocol; empty when the protocol is.
  std::string GetProtocolName() const override;

  std::string protocol;
  utils::PropertyMap properties;
};

}  // namespace vs_cdi
