// The bookkeeping of local archives that the archive dialogs and the settings
// dialog share: which archive is the default, which folder another archive
// already uses, which folders may be deleted, and what removing an archive
// does to the cameras that record into it.
#pragma once

#include <QString>
#include <QStringList>

#include <map>
#include <vector>

#include "config/ApplicationSettings.h"

namespace trovix {

using ArchiveMap = std::map<utils::EntityId, ApplicationSettings::Archive>;

// The first archive, in id order, flagged as default; none when none is.
utils::EntityId FindDefaultArchiveId(const ArchiveMap& archives);
// The default archive as the settings dialog shows it: a copy, or a record
// with the archive off when there is none.
ApplicationSettings::Archive DefaultArchiveOrNone(const ArchiveMap& archives);

// The folder a path names, as one text however the path is written: absolute
// (a relative path lies in the current directory, the data directory), every
// symbolic link on the way resolved as far as it exists, and ".", "..",
// doubled and trailing slashes taken out of the rest. A folder that does not
// exist yet (a disk not mounted, a folder still to be made) is named as it
// will be once made. Empty for an empty path.
QString FolderIdentity(const QString& path);

// The first local archive, in id order, other than the one under `self`,
// whose folder is `folder` (compared by FolderIdentity). Null when there is
// none.
const ApplicationSettings::Archive* FindArchiveUsingFolder(const ArchiveMap& archives, utils::EntityId self,
                                                           const QString& folder);

// Whether deleting the folder (with everything in it) could destroy what is
// not the removed archive's: the per-user data directory, or the folder of an
// archive in `archives`, lies in it or is it (compared by FolderIdentity,
// also for folders not made yet). False when nothing is there to delete.
bool FolderHoldsOtherData(const QString& folder, const ArchiveMap& archives);

// A folder the user asked to delete with the archive removed. It is deleted
// only once the removal is kept (the settings that lack the archive are
// saved); a Cancel keeps both.
struct RemovedArchiveFolder {
  utils::EntityId archive;
  QString folder;
};
using RemovedArchiveFolders = std::vector<RemovedArchiveFolder>;

// The folders of `removed` whose removal `kept` (the settings saved) holds:
// not those whose archive is still in `kept`; each folder once, however often
// and however spelled it was asked for. Whether one may be deleted is still
// FolderHoldsOtherData's to say.
QStringList FoldersToDelete(const RemovedArchiveFolders& removed, const ArchiveMap& kept);

// True when an IP camera (by its archive) or a webcam records into the archive.
bool CamerasRecordTo(const ApplicationSettings& settings, utils::EntityId archive);

// An archive's name as it is checked and saved: without the spaces around
// it, which no list shows.
QString ArchiveName(const QString& typed);

// The first archive, in id order, other than the one under `self`, whose name
// is `name`: both taken as ArchiveName gives them, and letter case ignored,
// since two names that differ only there look alike in every list. Null when
// there is none.
const ApplicationSettings::Archive* FindArchiveNamed(const ArchiveMap& archives, utils::EntityId self,
                                                     const QString& name);

// A new local archive as the archive manager proposes it: a fresh id (never
// the default archive's) and uuid, 10 GB, the default archive's clean-up
// size and the name "Local archive <n>", n the first number from `number` on
// that no archive's name has. The id is taken from the generator.
ApplicationSettings::Archive NewLocalArchive(ApplicationSettings& settings, int number);

// Removes the archive: the IP cameras whose local archive it is, and the
// webcams recording into it, record into `target` (none when none is given);
// the archive leaves the map and its id goes back to the generator. DVR/NVR
// records are left alone.
void RemoveLocalArchive(ApplicationSettings& settings, utils::EntityId removed, utils::EntityId target);

}  // namespace trovix
