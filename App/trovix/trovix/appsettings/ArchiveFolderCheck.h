// Whether a folder can hold a local archive of a given size: it must be a
// readable and writable directory on a disk whose size can be asked, and the
// size limit must stay below the space the archive can use there, which is
// the disk's free space plus what the archive already holds in the folder
// (read from the recorder's "archive.db" there). The disk must also have the
// recorder's free-space floor ("criticalAvailDiskSpace" of the archive, in
// MiB): below it the recorder writes nothing, once it has removed what it
// may of the archive already there.
//
// Sizes are whole GB of 2^30 bytes, fractions cut off. The archive size of
// the last folder read is kept in a process-wide cache.
//
// The database is only read, and reading it never waits on anything nor
// changes anything in the folder: only a regular file is opened, SQLite
// takes it as a file nothing writes (no lock, no journal or WAL file read,
// made, rolled back or removed), and the query is cut short after a bounded
// amount of work. A database that cannot be read counts as an empty archive
// and is reported as unreadable.
#pragma once

#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

namespace trovix {

enum ArchiveFolderStatus_t : int {
  kArchiveFolderGood = 0,
  kArchiveFolderNoParent = 1,      // the directory that would hold the folder is missing
  kArchiveFolderNotDirectory = 2,  // not a directory, or the disk cannot be asked
  kArchiveFolderUnreadable = 3,
  kArchiveFolderUnwritable = 4,
  kArchiveFolderTooSmall = 5,  // usable, but the limit is not below the space available
  // Usable, but the disk's free space and the archive there together stay
  // below the floor: nothing would be recorded. Comes before kArchiveFolderTooSmall.
  kArchiveFolderBelowFloor = 6,
};

// The total size of the file system that holds the path (a UTF-8 name) and
// the space on it that ordinary users may still fill, in bytes; false when
// they cannot be asked.
using DiskSpaceQuery = std::function<bool(const std::string& path, std::uint64_t* total, std::uint64_t* available)>;
// utils::GetDiskSpaceInfo: the total and the space available to users.
bool QueryDiskSpace(const std::string& path, std::uint64_t* total, std::uint64_t* available);

// What the recorder's database in a folder says its archive holds.
struct ArchiveSize {
  int gigabytes = 0;
  // There is an "archive.db" that could not be read (no regular file, no
  // database, no `archive` table, or too much work): counted as empty.
  bool unreadable = false;
};

// Reads the archive size of the folder's "archive.db"; none there gives 0.
// Safe on any thread. When `cancel` is given and becomes true the read stops
// early, and its result is of no use.
ArchiveSize ReadArchiveSize(const QString& folder, const std::atomic<bool>* cancel = nullptr);

// Whether the folder holds anything named "archive.db": without it the
// archive is empty, and there is nothing to read.
bool HasArchiveDatabase(const QString& folder);

// The cache: the size remembered for the folder when it is the folder last
// read (compared as given), and remembering one. Safe on any thread.
bool RememberedArchiveSize(const QString& folder, ArchiveSize* size);
void RememberArchiveSize(const QString& folder, const ArchiveSize& size);

// The folder and its disk without the archive in it.
struct FolderSpace {
  ArchiveFolderStatus_t status = kArchiveFolderNotDirectory;  // 0 for a usable folder
  std::uint64_t totalBytes = 0;
  std::uint64_t availableBytes = 0;
};
FolderSpace CheckFolderSpace(const QString& path, const DiskSpaceQuery& diskSpace = QueryDiskSpace);

// The disk's free space in whole MiB.
std::int64_t FreeMiB(const FolderSpace& space);

// The status of a folder once the size of the archive in it is known, for a
// size limit in GB and a free-space floor in MiB (0 or less: none, as the
// recorder takes it): for a usable folder 0, 5 or
// 6, the total size of the disk and the space available to the archive
// written where pointers are given; otherwise the folder's own status, and
// the sizes keep what the caller put there.
ArchiveFolderStatus_t CompleteArchiveFolderCheck(const FolderSpace& space, int archiveGb, int sizeLimit, int floorMiB,
                                                 int* totalGb, int* availableGb);

// The folder's status for a size limit in GB and a free-space floor in MiB,
// reading the archive size (or taking it from the cache) on the calling
// thread. For statuses 0, 5 and 6 the sizes, and what was read of the
// archive, are written where pointers are given; for the others they keep
// what the caller put there.
ArchiveFolderStatus_t CheckArchiveFolder(const QString& path, int sizeLimit, int floorMiB, int* totalGb,
                                         int* availableGb, const DiskSpaceQuery& diskSpace = QueryDiskSpace,
                                         ArchiveSize* archive = nullptr);

}  // namespace trovix
