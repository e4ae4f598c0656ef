#include "wizard/WizardResult.h"

#include <algorithm>
#include <map>
#include <utility>

namespace trovix {

namespace {

using IpCamera = ApplicationSettings::IpCamera;
using Dvr = ApplicationSettings::Dvr;
using ChannelCameras = std::map<QString, IpCamera>;
using Streams = std::map<utils::EntityId, QString>;

// The position of the first record with the (valid) id; -1 when none has it.
template <class Record>
long FindById(const std::vector<Record>& records, utils::EntityId id) {
  if (!id.IsValid()) return -1;
  const auto found =
      std::find_if(records.begin(), records.end(), [id](const Record& record) { return record.id == id; });
  return found == records.end() ? -1 : static_cast<long>(found - records.begin());
}

// Moves the cameras of one channel map, in channel order, to the end of the
// camera list as channels of the DVR/NVR, and gives back the map from
// camera id to channel that the DVR/NVR stores instead. A camera without id
// gets one: channels are told apart by their cameras' ids.
Streams MoveChannelCameras(ChannelCameras& channels, utils::EntityId dvrId, ApplicationSettings& working,
                           std::vector<IpCamera>& cameras) {
  Streams streams;
  for (auto& entry : channels) {
    IpCamera& camera = entry.second;
    if (!camera.id.IsValid()) camera.id = working.cameraIdGenerator.GenerateId();
    camera.dvrId = dvrId;
    streams[camera.id] = entry.first;
    cameras.push_back(std::move(camera));
  }
  channels.clear();
  return streams;
}

// A device archive at the DVR/NVR's archive URL: a default record with that
// path under a new id (never the default archive's).
void AddDeviceArchive(Dvr& dvr, ApplicationSettings& working) {
  ApplicationSettings::Archive archive;
  archive.id = NewArchiveId(working);
  archive.uuid = NewArchiveUuid();
  archive.path = dvr.externalArchiveUrl;
  working.archives[archive.id] = archive;
  dvr.archiveId = archive.id;
}

void MergeCameras(ApplicationSettings& working, const WizardSnapshot& snapshot, std::vector<IpCamera>& cameras) {
  for (const IpCamera& camera : working.ipCameras) {
    // A channel camera outside its DVR/NVR's map is not one of the page's.
    if (camera.dvrId.IsValid()) continue;
    const long known = FindById(snapshot.cameras, camera.id);
    if (known >= 0) {
      cameras[static_cast<std::size_t>(known)] = camera;
      continue;
    }
    IpCamera added = camera;
    added.id = working.cameraIdGenerator.GenerateId();
    cameras.push_back(std::move(added));
  }
}

void MergeKnownDvr(Dvr dvr, std::size_t position, ApplicationSettings& working, std::vector<IpCamera>& cameras,
                   std::vector<Dvr>& dvrs) {
  // The channels may have changed in the settings dialog: the stored maps
  // follow the cameras the DVR/NVR now carries.
  dvr.streams = MoveChannelCameras(dvr.channelCameras, dvr.id, working, cameras);
  dvr.disabledStreams = MoveChannelCameras(dvr.disabledChannelCameras, dvr.id, working, cameras);
  // An empty URL is what a DVR/NVR not opened in the dialog has: its device
  // archive keeps its path.
  if (!dvr.externalArchiveUrl.isEmpty()) {
    if (dvr.archiveId.IsValid()) {
      ApplicationSettings::Archive& archive = working.archives[dvr.archiveId];
      if (!archive.id.IsValid()) {
        archive.id = dvr.archiveId;
        archive.uuid = NewArchiveUuid();
      }
      archive.path = dvr.externalArchiveUrl;
    } else {
      AddDeviceArchive(dvr, working);
    }
  }
  dvrs[position] = std::move(dvr);
}

void MergeNewDvr(Dvr dvr, ApplicationSettings& working, std::vector<IpCamera>& cameras, std::vector<Dvr>& dvrs) {
  dvr.id = working.dvrIdGenerator.GenerateId();
  dvr.streams = MoveChannelCameras(dvr.channelCameras, dvr.id, working, cameras);
  dvr.disabledStreams = MoveChannelCameras(dvr.disabledChannelCameras, dvr.id, working, cameras);
  if (dvr.externalArchiveUrl.isEmpty()) {
    dvr.archiveId = utils::EntityId();
  } else {
    AddDeviceArchive(dvr, working);
  }
  dvrs.push_back(std::move(dvr));
}

void MergeDevices(ApplicationSettings& working, const WizardSnapshot& snapshot) {
  std::vector<IpCamera> cameras = snapshot.cameras;
  MergeCameras(working, snapshot, cameras);

  std::vector<Dvr> dvrs = snapshot.dvrs;
  for (const Dvr& dvr : working.dvrs) {
    const long known = FindById(snapshot.dvrs, dvr.id);
    if (known >= 0) {
      MergeKnownDvr(dvr, static_cast<std::size_t>(known), working, cameras, dvrs);
    } else {
      MergeNewDvr(dvr, working, cameras, dvrs);
    }
  }
  working.ipCameras = std::move(cameras);
  working.dvrs = std::move(dvrs);
}

}  // namespace

WizardSnapshot TakeWizardSnapshot(const ApplicationSettings& working) {
  WizardSnapshot snapshot;
  for (const IpCamera& camera : working.ipCameras) {
    if (!camera.dvrId.IsValid()) snapshot.cameras.push_back(camera);
  }
  snapshot.dvrs = working.dvrs;
  return snapshot;
}

void MergeWizardResult(ApplicationSettings& working, const WizardSnapshot& snapshot, bool configurationTaken,
                       ApplicationSettings& out) {
  if (!configurationTaken) MergeDevices(working, snapshot);
  out = working;
}

}  // namespace trovix
