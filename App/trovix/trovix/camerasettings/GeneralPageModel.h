// What the General page edits of a camera record, kept apart from its widgets:
// the record's groups as the page has made them so far, and the DVR channels
// as they were loaded. The General page writes it; the Recording page reads
// the stream URLs and the device's archive from it.
#pragma once

#include <QString>

#include <cstddef>
#include <string>
#include <vector>

#include "camerasettings/ConnectionHelpers.h"
#include "config/Settings.h"
#include "platform/vscore/utils/entity_id.h"

namespace trovix {

struct GeneralPageModel {
  // The groups of a default record.
  GeneralPageModel();

  // Takes the record's groups and notes its channels as loaded.
  void Load(const Settings& settings);
  // The ids of the channel records made since the load.
  std::vector<utils::EntityId> NewChannelIds() const;
  // Drops the set-aside channels made since the load; gives their ids.
  std::vector<utils::EntityId> DropNewDisabledChannels();

  Settings::Common common;
  Settings::StreamUrls urls;
  Settings::Audio audio;
  Settings::Connection connection;
  QString externalArchiveUrl;
  int firstChannel = 0;
  ChannelTable channelsSettings;
  ChannelTable disabledChannels;
  std::string mdType;
  std::string ptzUrl;
  // The channels as loaded: their count, the records, the highest id.
  std::size_t enabledChannelCount = 0;
  ChannelTable mergedChannels;
  utils::EntityId maxLoadedChannelId;
};

}  // namespace trovix
