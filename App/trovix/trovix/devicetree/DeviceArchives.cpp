/*
 * Switches cameras between local and remote archives, and drops remote archives along with their
 * ids and caches.
 */
#include "devicetree/DeviceArchives.h"

#include <iterator>
#include <sstream>

#include "platform/vscore/utils/file.h"

namespace trovix {

void WireRemoteArchive(trovix::ApplicationSettings::IpCamera& camera, utils::EntityId remoteArchiveId) {
  camera.remoteArchiveId = remoteArchiveId;
  // Must run before archiveId is overwritten: with archive 3 and remote 9, remote recording ends
  // with local 3 and current 9, other modes with current 3.
  camera.localArchiveId = camera.archiveId;
  camera.archiveId = camera.recordMode == trovix::kRecordRemoteArchive ? camera.remoteArchiveId : camera.localArchiveId;
}

void EraseRemoteArchives(trovix::ApplicationSettings& settings) {
  for (auto it = settings.archives.begin(); it != settings.archives.end();) {
    // Erasing invalidates the iterator, so the loop continues from the one erase returns.
    it = it->second.isLocal ? std::next(it) : settings.archives.erase(it);
  }
}

std::string ArchiveCacheDir(utils::EntityId archiveId) {
  std::ostringstream dir;
  dir << "cache" << utils::GetPathSeparator() << archiveId;
  return dir.str();
}

void ReleaseRemoteArchive(trovix::ApplicationSettings& settings, utils::EntityId archiveId) {
  if (!archiveId.IsValid()) return;
  settings.archiveIdGenerator.EraseId(archiveId);
  utils::RemoveAll(ArchiveCacheDir(archiveId));
}

}  // namespace trovix
