// Which cameras are channels of a DVR, and the announcement of every DVR and
// stand-alone camera on the media core's message bus.
#pragma once

#include <json/value.h>

#include <string>
#include <unordered_map>
#include <vector>

#include "platform/vscore/media/msg_id.h"
#include "platform/vscore/media/video_server_settings.h"
#include "platform/vscore/utils/mbus.h"
#include "video_server_lite/settings.h"

namespace video_server_lite {

// Where a DVR channel lives: the DVR, the channel text on it and the DVR's
// position in the settings' DVR list.
struct DvrChAddr {
  utils::EntityId dvrId;
  std::string channel;
  std::size_t dvrIndex = 0;
};

// Channel cameras (by their stream id) to their DVR channel.
using DvrChannelTable = std::unordered_map<utils::StreamId, DvrChAddr>;

// The table of every DVR's streams, enabled or not, in order; a camera that
// two DVRs list belongs to the first.
void BuildDvrChannelTable(const Settings& settings, DvrChannelTable& table);

// Hikvision ISAPI cameras number their channels in the stream path
// (.../channels/101 is channel 1): the table takes that number where the
// configuration said otherwise.
void FixHikvisionIsapiChannels(const std::vector<Settings::Camera>& cameras, DvrChannelTable& table);

// The message "ulx.device.info.patch." + the id's text form with the payload
// {"id": patchId, "data": data}.
utils::mbus::MessagePtr MakeDeviceInfoPatchMessage(const vs_msg::Id& id, const Json::Value& data,
                                                   const std::string& patchId);

// Posts one device-information patch for every DVR of the core settings and
// every enabled camera that is no DVR channel, on the process-wide core's bus.
void AnnounceDevices(const VideoServer::Settings& coreSettings, const Settings& settings, const DvrChannelTable& table);

}  // namespace video_server_lite
