// Whether a folder can hold a local archive of a given size: it must be a
// readable and writable directory on a disk whose size can be asked, and the
// size limit must stay below the space the archive can use there, which is
// the disk's free space plus what the archive already holds in the folder
// (read from the recorder's "archive.db" there).
//
// Sizes are whole GB of 2^30 bytes, fractions cut off. GUI thread only: the
// archive size of the last folder read is kept in a process-wide cache
// without a lock.
#pragma once

#include <QString>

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
};

// The total size of the file system that holds the path (a UTF-8 name) and
// the space on it that ordinary users may still fill, in bytes; false when
// they cannot be asked.
using DiskSpaceQuery = std::function<bool(const std::string& path, std::uint64_t* total, std::uint64_t* available)>;
// utils::GetDiskSpaceInfo: the total and the space available to users.
bool QueryDiskSpace(const std::string& path, std::uint64_t* total, std::uint64_t* available);

// The folder's status for a size limit in GB. For statuses 0 and 5 the total
// size of the disk and the space available to the archive are written where
// pointers are given; for the others they keep what the caller put there.
ArchiveFolderStatus_t CheckArchiveFolder(const QString& path, int sizeLimit, int* totalGb, int* availableGb,
                                         const DiskSpaceQuery& diskSpace = QueryDiskSpace);

}  // namespace trovix
