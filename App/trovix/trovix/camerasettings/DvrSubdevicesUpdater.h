// One query of a DVR's channels: ask the DVR updater, then build the channel
// records for the channel count. It runs on a pool thread while the page
// waits, so it works on copies only: of the parameters, the channel records,
// the archive list and the camera id generator. New ids are drawn from the
// copy and handed back in the result; the page registers them in the real
// generator only when it takes the result, so an abandoned query changes
// nothing.
#pragma once

#include <QString>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "camerasettings/ConnectionHelpers.h"
#include "config/ApplicationSettings.h"
#include "introspection/updater.h"
#include "platform/vscore/utils/entity_id.h"
#include "platform/vscore/utils/string_pair_list.h"

namespace trovix {

struct DvrSubdevicesUpdater {
  struct Result {
    introspection::UpdateResult code = introspection::kNotFinished;
    ChannelTable channels;                // the channels the DVR has at this count
    ChannelTable disabledChannels;        // existing records of channels it no longer offers, unchanged
    std::string archiveUrl;               // empty when none
    std::vector<utils::EntityId> newIds;  // drawn for new or id-less channels
  };

  std::map<utils::EntityId, ApplicationSettings::Archive> archives;
  utils::EntityId::Generator idGenerator;
  utils::StringPairList params;
  std::shared_ptr<introspection::DvrUpdater> updater;
  ChannelTable channels;          // enabled and set-aside records merged, enabled first
  unsigned int channelCount = 0;  // 0: the description's first count
  QString manufacturer;
  QString model;
  utils::EntityId dvrId;

  // Update with the parameters, then the channel records.
  Result Run() const;
};

}  // namespace trovix
