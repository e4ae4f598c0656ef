#include "camerasettings/GeneralPageModel.h"

namespace trovix {

GeneralPageModel::GeneralPageModel() {
  const Settings defaults;
  common = defaults.common;
  urls = defaults.streamUrls;
  audio = defaults.audio;
  connection = defaults.connection;
  externalArchiveUrl = defaults.externalArchiveUrl;
  firstChannel = defaults.firstChannel;
}

void GeneralPageModel::Load(const Settings& settings) {
  common = settings.common;
  urls = settings.streamUrls;
  audio = settings.audio;
  connection = settings.connection;
  externalArchiveUrl = settings.externalArchiveUrl;
  firstChannel = settings.firstChannel;
  channelsSettings = settings.channelsSettings;
  disabledChannels = settings.disabledChannels;
  mdType = settings.detector.mdType;
  ptzUrl = settings.ptz.ptzUrl.toUtf8().toStdString();
  enabledChannelCount = settings.channelsSettings.size();

  mergedChannels = MergeChannelTables(settings.channelsSettings, settings.disabledChannels);
  maxLoadedChannelId = utils::EntityId();
  for (const auto& entry : mergedChannels) {
    const utils::EntityId id = entry.second.id;
    if (id.IsValid() && (!maxLoadedChannelId.IsValid() || id > maxLoadedChannelId)) maxLoadedChannelId = id;
  }
}

std::vector<utils::EntityId> GeneralPageModel::NewChannelIds() const {
  std::vector<utils::EntityId> ids;
  for (const auto& entry : MergeChannelTables(channelsSettings, disabledChannels)) {
    const utils::EntityId id = entry.second.id;
    if (id.IsValid() && (!maxLoadedChannelId.IsValid() || id > maxLoadedChannelId)) ids.push_back(id);
  }
  return ids;
}

std::vector<utils::EntityId> GeneralPageModel::DropNewDisabledChannels() {
  std::vector<utils::EntityId> ids;
  for (auto it = disabledChannels.begin(); it != disabledChannels.end();) {
    if (mergedChannels.count(it->first) != 0) {
      ++it;
      continue;
    }
    if (it->second.id.IsValid()) ids.push_back(it->second.id);
    it = disabledChannels.erase(it);
  }
  return ids;
}

}  // namespace trovix
