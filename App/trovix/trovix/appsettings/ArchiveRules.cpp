#include "appsettings/ArchiveRules.h"

#include <QCoreApplication>
#include <QFileInfo>

#include "common/AppPaths.h"

namespace trovix {

namespace {

// True when `inner` is `outer` or lies somewhere below it (both canonical).
bool IsSameOrInside(const QString& inner, const QString& outer) {
  if (inner.isEmpty() || outer.isEmpty()) return false;
  if (inner == outer) return true;
  const QString prefix = outer.endsWith(QLatin1Char('/')) ? outer : outer + QLatin1Char('/');
  return inner.startsWith(prefix);
}

}  // namespace

utils::EntityId FindDefaultArchiveId(const ArchiveMap& archives) {
  for (const auto& entry : archives) {
    if (entry.second.isDefault) return entry.first;
  }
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
  const QFileInfo wanted(folder);
  const QString absolute = wanted.absoluteFilePath();
  const QString canonical = wanted.canonicalFilePath();
  for (const auto& entry : archives) {
    const ApplicationSettings::Archive& archive = entry.second;
    if (!archive.isLocal || entry.first == self) continue;
    const QFileInfo used(archive.path);
    if (used.absoluteFilePath() == absolute) return &archive;
    // Two names of one folder would let two archives share it.
    if (!canonical.isEmpty() && used.canonicalFilePath() == canonical) return &archive;
  }
  return nullptr;
}

bool FolderHoldsOtherData(const QString& folder, const ArchiveMap& archives) {
  const QString target = QFileInfo(folder).canonicalFilePath();
  if (target.isEmpty()) return false;  // nothing there to delete
  if (IsSameOrInside(QFileInfo(GetDataDir()).canonicalFilePath(), target)) return true;
  for (const auto& entry : archives) {
    if (!entry.second.isLocal || entry.second.path.isEmpty()) continue;
    if (IsSameOrInside(QFileInfo(entry.second.path).canonicalFilePath(), target)) return true;
  }
  return false;
}

QStringList FoldersToDelete(const RemovedArchiveFolders& removed, const ArchiveMap& kept) {
  QStringList folders;
  for (const RemovedArchiveFolder& entry : removed) {
    if (entry.folder.isEmpty() || kept.count(entry.archive) != 0 || folders.contains(entry.folder)) continue;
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

ApplicationSettings::Archive NewLocalArchive(ApplicationSettings& settings, int number) {
  ApplicationSettings::Archive archive;
  archive.id = NewArchiveId(settings);
  archive.uuid = NewArchiveUuid();
  archive.sizeLimit = 10;
  archive.sizeToCleanup = MakeDefaultArchive().sizeToCleanup;
  archive.name = QCoreApplication::translate("LocalArchiveManager", "Local archive %1").arg(number);
  return archive;
}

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
