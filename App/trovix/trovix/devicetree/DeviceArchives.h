// Archive bookkeeping that the IP camera and DVR/NVR categories share: ids of
// remote (edge storage) archives, wiring a camera to one, and the archive
// cache a removed device leaves behind.
#pragma once

#include <string>

#include "config/ApplicationSettings.h"

namespace trovix {

// The camera records to its remote archive when its record mode says so, else
// to the local archive it recorded to.
void WireRemoteArchive(trovix::ApplicationSettings::IpCamera& camera, utils::EntityId remoteArchiveId);
// Erases every archive that is not local: the remote archives of all devices.
void EraseRemoteArchives(trovix::ApplicationSettings& settings);
// The cache directory of an archive, relative to the data directory.
std::string ArchiveCacheDir(utils::EntityId archiveId);
// A removed device's remote archive: the id goes back to the generator and its
// cache directory is deleted (a failure is ignored). An invalid id does nothing.
void ReleaseRemoteArchive(trovix::ApplicationSettings& settings, utils::EntityId archiveId);

}  // namespace trovix
