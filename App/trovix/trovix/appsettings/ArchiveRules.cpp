/*
 * Answers questions about the configured archives, such as which is the default, whether a folder
 * or name is taken and which folders are due for deletion, and builds or removes local archives.
 * Folders are compared by FolderIdentity, so that different spellings of one folder match, and
 * names by ArchiveName without regard to case. FoldersToDelete only gathers paths;
 * FolderHoldsOtherData tells whether deleting one would take other data along.
 */
#include "appsettings/ArchiveRules.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "common/AppPaths.h"
#include "platform/vscore/utils/file.h"

namespace trovix {

namespace {

// True when `inner` is `outer` or lies somewhere below it (both identities).
bool IsSameOrInside(const QString& inner, const QString& outer) {
  // An empty outer path would otherwise turn into the prefix "/" and contain every absolute path.
  if (inner.isEmpty() || outer.isEmpty()) return false;
  if (inner == outer) return true;
  // The closing slash keeps "/data/arch" from containing "/data/archive2". The root already ends
  // in one, and a second would match nothing below it.
  const QString prefix = outer.endsWith(QLatin1Char('/')) ? outer : outer + QLatin1Char('/');
  return inner.startsWith(prefix);
}

}  // namespace

QString FolderIdentity(const QString& path) {
  if (path.isEmpty()) return QString();
  // A relative path lies in the current directory, the data directory.
  return QFile::decodeName(QByteArray::fromStdString(utils::CanonicalFolder(QFile::encodeName(path).toStdString())));
}

utils::EntityId FindDefaultArchiveId(const ArchiveMap& archives) {
  for (const auto& entry : archives) {
    if (entry.second.isDefault) return entry.first;
  }
  // A default-constructed id stands for no default archive; DefaultArchiveOrNone tests for it with
  // IsValid before it looks the id up.
  return utils::EntityId();
}

ApplicationSettings::Archive DefaultArchiveOrNone(const ArchiveMap& archives) {
  const utils::EntityId id = FindDefaultArchiveId(archives);
  if (id.IsValid()) return archives.at(id);
  ApplicationSettings::Archive none;
  none.useArchive = false;
  return none;
}

const ApplicationSettings::Archive* FindArchiveUsingFolder(const ArchiveMap& archives, utils::EntityId self,
                                                           const QString& folder) {
  // Two names of one folder would let two archives share it.
  const QString wanted = FolderIdentity(folder);
  if (wanted.isEmpty()) return nullptr;
  for (const auto& entry : archives) {
    const ApplicationSettings::Archive& archive = entry.second;
    // Skipping self lets an archive being edited keep its own folder. The pointer returned leads
    // into the map and is good only as long as that entry stays there.
    if (!archive.isLocal || entry.first == self) continue;
    if (FolderIdentity(archive.path) == wanted) return &archive;
  }
  return nullptr;
}

// Looks for data at or below the folder, not above it: with an archive in "/srv/cam", "/srv" gives
// true and "/srv/cam/old" gives false. An archive being removed must already be out of the map, or
// its own folder counts as other data.
bool FolderHoldsOtherData(const QString& folder, const ArchiveMap& archives) {
  if (!QFileInfo::exists(folder)) return false;  // nothing there to delete
  const QString target = FolderIdentity(folder);
  if (IsSameOrInside(FolderIdentity(GetDataDir()), target)) return true;
  for (const auto& entry : archives) {
    if (!entry.second.isLocal || entry.second.path.isEmpty()) continue;
    if (IsSameOrInside(FolderIdentity(entry.second.path), target)) return true;
  }
  return false;
}

QStringList FoldersToDelete(const RemovedArchiveFolders& removed, const ArchiveMap& kept) {
  QStringList folders;
  QStringList identities;
  for (const RemovedArchiveFolder& entry : removed) {
    // An archive whose id is still among the kept ones has not gone, so its folder is left out.
    if (entry.folder.isEmpty() || kept.count(entry.archive) != 0) continue;
    const QString identity = FolderIdentity(entry.folder);
    // Two spellings of one folder share an identity and are listed once, in the spelling met
    // first.
    if (identities.contains(identity)) continue;
    identities << identity;
    folders << entry.folder;
  }
  return folders;
}

bool CamerasRecordTo(const ApplicationSettings& settings, utils::EntityId archive) {
  for (const auto& camera : settings.ipCameras) {
    if (camera.archiveId == archive) return true;
  }
  for (const auto& webcam : settings.webCameras) {
    if (webcam.archiveId == archive) return true;
  }
  return false;
}

QString ArchiveName(const QString& typed) { return typed.trimmed(); }

const ApplicationSettings::Archive* FindArchiveNamed(const ArchiveMap& archives, utils::EntityId self,
                                                     const QString& name) {
  const QString wanted = ArchiveName(name);
  for (const auto& entry : archives) {
    if (entry.first == self) continue;
    // Blanks at the ends and case do not tell names apart: " local archive 1" clashes with "Local
    // archive 1".
    if (ArchiveName(entry.second.name).compare(wanted, Qt::CaseInsensitive) == 0) return &entry.second;
  }
  return nullptr;
}

ApplicationSettings::Archive NewLocalArchive(ApplicationSettings& settings, int number) {
  ApplicationSettings::Archive archive;
  archive.id = NewArchiveId(settings);
  archive.uuid = NewArchiveUuid();
  archive.sizeLimit = 10;
  archive.sizeToCleanup = MakeDefaultArchive().sizeToCleanup;
  // The count of archives repeats a number once one was removed.
  for (;; ++number) {
    archive.name = QCoreApplication::translate("LocalArchiveManager", "Local archive %1").arg(number);
    // If 2 is passed and "Local archive 2" is taken, the loop goes on to 3. The archive is
    // returned by value, and adding it to the map is left to the caller.
    if (FindArchiveNamed(settings.archives, archive.id, archive.name) == nullptr) break;
  }
  return archive;
}

// IP cameras are picked by localArchiveId and get the target in both of their ids; web cameras are
// picked by archiveId. The target must differ from the removed id, since that archive is erased at
// the end.
void RemoveLocalArchive(ApplicationSettings& settings, utils::EntityId removed, utils::EntityId target) {
  for (auto& camera : settings.ipCameras) {
    if (camera.localArchiveId != removed) continue;
    camera.archiveId = target;
    camera.localArchiveId = target;
  }
  for (auto& webcam : settings.webCameras) {
    if (webcam.archiveId == removed) webcam.archiveId = target;
  }
  settings.archives.erase(removed);
  settings.archiveIdGenerator.EraseId(removed);
}

}  // namespace trovix
