// The DVR/NVR category's check of the configuration, its load and its save.
#include <QStringList>

#include <algorithm>

#include "devicetree/widgets/RosterTreeDvrCategory.h"
#include "platform/vscore/utils/url.h"
#include "ulxlog/log.h"

namespace trovix {

namespace {

// A null result means that the settings have no camera with this id. A found pointer leads into
// the settings' own camera list, so it holds only until that list is changed.
const trovix::ApplicationSettings::IpCamera* FindCamera(const RosterTreeDvrCategory::CameraIndex& cameras,
                                                        utils::EntityId id) {
  const auto it = cameras.find(id);
  return it != cameras.end() ? it->second : nullptr;
}

// One channel holder per stream entry whose camera the list holds, numbered
// from `firstIndex`.
std::vector<IpcamHolderPtr> BindStreams(const std::map<utils::EntityId, QString>& streams,
                                        const RosterTreeDvrCategory::CameraIndex& cameras, int firstIndex) {
  std::vector<IpcamHolderPtr> holders;
  holders.reserve(streams.size());
  for (const auto& stream : streams) {
    const trovix::ApplicationSettings::IpCamera* camera = FindCamera(cameras, stream.first);
    // A stream without a camera is skipped and takes no number, because the index comes from the
    // holders made so far. With firstIndex 4 and three streams of which the second lacks its
    // camera, the two holders get 4 and 5.
    if (camera == nullptr) continue;
    const IpcamHolderPtr holder = MakeIpcamHolder();
    holder->GetSettings() = *camera;
    holder->SetIndex(firstIndex + static_cast<int>(holders.size()));
    holders.push_back(holder);
  }
  return holders;
}

}  // namespace

RosterTreeDvrCategory::CameraIndex RosterTreeDvrCategory::IndexCameras(
    const std::vector<trovix::ApplicationSettings::IpCamera>& cameras) {
  // The index stores pointers, not copies: the list passed in must outlive it and must not grow or
  // be cleared while the index is in use.
  CameraIndex index;
  index.reserve(cameras.size());
  for (const trovix::ApplicationSettings::IpCamera& camera : cameras) index.emplace(camera.id, &camera);
  return index;
}

std::vector<trovix::ApplicationSettings::Dvr> RosterTreeDvrCategory::ValidateDvrs(
    trovix::ApplicationSettings& settings) {
  // Every save writes the set-aside DVRs back to the settings, so a later check meets them again.
  // Without emptying the three lists first, they would be held, and then saved, twice.
  invalidDvrs_.clear();
  invalidDvrCameras_.clear();
  invalidDvrArchives_.clear();
  const CameraIndex cameraIndex = IndexCameras(settings.ipCameras);
  std::vector<trovix::ApplicationSettings::Dvr> valid;
  QStringList errors;
  for (trovix::ApplicationSettings::Dvr& dvr : settings.dvrs) {
    QString error;
    bool isValid = dvr.channels == static_cast<int>(dvr.streams.size());
    if (!isValid) {
      error = QStringLiteral("Dvr channels count is not equal to stream map size: %1 != %2")
                  .arg(dvr.channels)
                  .arg(dvr.streams.size());
    }
    // Collects the cameras of channels and disabled streams alike. They are needed only if the DVR
    // is set aside, when they must be kept along with it.
    std::vector<const trovix::ApplicationSettings::IpCamera*> cameras;
    std::vector<utils::EntityId> missed;
    for (const auto& stream : dvr.streams) {
      if (const trovix::ApplicationSettings::IpCamera* camera = FindCamera(cameraIndex, stream.first)) {
        cameras.push_back(camera);
      } else {
        missed.push_back(stream.first);
      }
    }
    // Both checks report, joined by a bar. With 4 channels, 3 streams and camera 7 missing, the
    // text ends in "4 != 3 | Missed cameras: [ 7 ]"; the chop takes off the comma after the last
    // id.
    if (!missed.empty()) {
      isValid = false;
      if (!error.isEmpty()) error += QStringLiteral(" | ");
      error += QStringLiteral("Missed cameras: [");
      for (const utils::EntityId id : missed) error += QStringLiteral(" %1,").arg(id.AsInt());
      error.chop(1);
      error += QStringLiteral(" ]");
    }
    // A missing disabled camera does not fail the DVR. The entry is erased from the settings' own
    // record before that record is copied below, so passing and set-aside copies both come without
    // it.
    for (auto it = dvr.disabledStreams.begin(); it != dvr.disabledStreams.end();) {
      if (const trovix::ApplicationSettings::IpCamera* camera = FindCamera(cameraIndex, it->first)) {
        cameras.push_back(camera);
        ++it;
      } else {
        it = dvr.disabledStreams.erase(it);
      }
    }
    if (isValid) {
      valid.push_back(dvr);
      continue;
    }
    // Full copies are kept, because a save clears the settings' lists before it writes them anew.
    invalidDvrs_.push_back(dvr);
    for (const trovix::ApplicationSettings::IpCamera* camera : cameras) invalidDvrCameras_.push_back(*camera);
    const auto archive = settings.archives.find(dvr.archiveId);
    if (dvr.archiveId.IsValid() && archive != settings.archives.end()) invalidDvrArchives_.push_back(archive->second);
    // One text per set-aside DVR, pushed in step with invalidDvrs_, so the report below can pair
    // the two by position.
    errors.push_back(error);
  }

  QString report;
  for (std::size_t i = 0; i < invalidDvrs_.size(); ++i) {
    const trovix::ApplicationSettings::Dvr& dvr = invalidDvrs_[i];
    // The three texts go in through a single arg() call, so a DVR name that happens to contain a
    // marker such as %3 is not itself replaced.
    report += QStringLiteral("[ DVR ] ( %1 ) \"%2\" ; ip = %3; Error: %4\n")
                  .arg(dvr.id.AsInt())
                  .arg(dvr.name, dvr.ip, errors[static_cast<int>(i)]);
  }
  for (const trovix::ApplicationSettings::IpCamera& camera : invalidDvrCameras_) {
    report += QStringLiteral("[ IpCam ] ( %1 -> %2 ) \"%3\" ; url = %4\n")
                  .arg(camera.id.AsInt())
                  .arg(camera.dvrId.AsInt())
                  .arg(QString::fromStdString(camera.name),
                       QString::fromStdString(utils::PrepareUrlForLogging(camera.streamHigh.url)));
  }
  if (!report.isEmpty()) {
    ULX_ERROR(trovix) << "Next devices settings are incorrect:\n" << report.toStdString();
  }
  return valid;
}

void RosterTreeDvrCategory::LoadFromSettings() {
  const std::vector<trovix::ApplicationSettings::Dvr> dvrs = ValidateDvrs(settings_);
  const CameraIndex cameras = IndexCameras(settings_.ipCameras);
  for (const trovix::ApplicationSettings::Dvr& dvr : dvrs) {
    const DvrHolderPtr holder = MakeDvrHolder();
    holder->SetDvr(dvr);
    holder->SetIndex(static_cast<int>(holders_.size()));
    BindChannelsFromSettings(holder, cameras);
    // Channels share the archive of their DVR: its id replaces the one each channel camera was
    // read with. When the settings lack the archive, the channels keep their own ids.
    const auto archive = settings_.archives.find(dvr.archiveId);
    if (archive != settings_.archives.end()) {
      holder->SetArchive(archive->second);
      if (dvr.archiveId.IsValid()) {
        for (auto* channels : {&holder->GetChannels(), &holder->GetDisabledChannels()}) {
          for (const IpcamHolderPtr& channel : *channels) channel->GetSettings().remoteArchiveId = dvr.archiveId;
        }
      }
    }
    holders_.push_back(holder);
  }
  // The DVR items come first, since the channel items are placed beneath them.
  RebuildItems();
  FillChannelItems();
}

void RosterTreeDvrCategory::BindChannelsFromSettings(const DvrHolderPtr& holder, const CameraIndex& cameras) {
  holder->GetChannels() = BindStreams(holder->GetSettings().streams, cameras, 0);
  // Disabled channels are numbered on from the channel count, so with 4 channels the first
  // disabled one has index 4.
  holder->GetDisabledChannels() = BindStreams(holder->GetSettings().disabledStreams, cameras, holder->ChannelCount());
}

void RosterTreeDvrCategory::SaveToSettings() {
  trovix::ApplicationSettings& settings = settings_;
  settings.dvrs.clear();
  AppendHolderRecords(settings.dvrs, holders_);
  settings.dvrs.insert(settings.dvrs.end(), invalidDvrs_.begin(), invalidDvrs_.end());

  for (const DvrHolderPtr& holder : holders_) {
    // Marks where this DVR's records begin, so that only they get its id. If the list grows from 2
    // to 6 records here, entries 2 to 5 are stamped and the earlier ones stay as they were.
    const std::size_t first = settings.ipCameras.size();
    AppendHolderRecords(settings.ipCameras, holder->GetChannels());
    AppendHolderRecords(settings.ipCameras, holder->GetDisabledChannels());
    // The reader ties channels to their DVR; a save that did not would let the
    // camera category take them as standalone cameras after a rebuild.
    for (std::size_t i = first; i < settings.ipCameras.size(); ++i) {
      settings.ipCameras[i].dvrId = holder->GetSettings().id;
    }
  }
  settings.ipCameras.insert(settings.ipCameras.end(), invalidDvrCameras_.begin(), invalidDvrCameras_.end());

  for (const DvrHolderPtr& holder : holders_) {
    trovix::ApplicationSettings::Archive archive = holder->GetArchive();
    const auto& channels = holder->GetChannels();
    // The flag is worked out at each save: the DVR must be in use and at least one channel in use
    // must record to the remote archive. Disabled channels do not count.
    archive.useArchive =
        holder->GetSettings().useDvr &&
        std::any_of(channels.begin(), channels.end(), [](const IpcamHolderPtr& channel) {
          return channel->GetSettings().useCamera && channel->GetSettings().recordMode == trovix::kRecordRemoteArchive;
        });
    settings.archives[archive.id] = archive;
  }
  // The set-aside DVRs keep their remote archives as they were read.
  for (const trovix::ApplicationSettings::Archive& archive : invalidDvrArchives_)
    settings.archives[archive.id] = archive;
}

}  // namespace trovix
