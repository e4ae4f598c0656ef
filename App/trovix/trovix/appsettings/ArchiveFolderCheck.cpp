#include "appsettings/ArchiveFolderCheck.h"

#include <QDir>
#include <QFileInfo>

#include <cmath>
#include <exception>
#include <limits>

#include "platform/vscore/file.h"
#include "platform/vscore/sqlite3xx.h"
#include "ulxlog/log.h"

namespace trovix {

namespace {

constexpr std::int64_t kGigabyte = std::int64_t(1) << 30;

// What the recorder's database in the folder says the archive holds, in
// whole GB; 0 when there is no database or it cannot be read. The database is
// only read: a missing one is never created.
int ReadArchiveSize(const QString& folder) {
  const QFileInfo database(QDir(folder).filePath(QStringLiteral("archive.db")));
  if (!database.exists() || !database.isReadable()) return 0;
  double bytes = 0;
  try {
    sqlite3xx::Database db(database.filePath().toStdString(), sqlite3xx::Database::kReadOnly);
    sqlite3xx::Statement statement(db, "SELECT SUM(fragmentSize) FROM archive");
    if (statement.Step()) bytes = statement.ColumnDouble(0);
  } catch (const std::exception& e) {
    ULX_ERROR(trovix) << "Failed to get archive size: " << e.what();
    return 0;
  }
  const double gigabytes = std::trunc(bytes / static_cast<double>(kGigabyte));
  if (!(gigabytes > 0)) return 0;  // negative, or not a number
  if (gigabytes >= static_cast<double>(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
  return static_cast<int>(gigabytes);
}

// The archive size of the folder last read; the database is read again only
// for another folder.
int CachedArchiveSize(const QString& folder) {
  static QString cachedFolder;
  static int cachedSize = 0;
  if (folder != cachedFolder) {
    cachedFolder = folder;
    cachedSize = 0;
    cachedSize = ReadArchiveSize(folder);
  }
  return cachedSize;
}

int ToGigabytes(std::uint64_t bytes) {
  const std::uint64_t gigabytes = bytes / static_cast<std::uint64_t>(kGigabyte);
  return gigabytes > static_cast<std::uint64_t>(std::numeric_limits<int>::max()) ? std::numeric_limits<int>::max()
                                                                                 : static_cast<int>(gigabytes);
}

}  // namespace

bool QueryDiskSpace(const std::string& path, std::uint64_t* total, std::uint64_t* available) {
  std::uint64_t free = 0;
  return utils::GetDiskSpaceInfo(path, total, &free, available);
}

ArchiveFolderStatus_t CheckArchiveFolder(const QString& path, int sizeLimit, int* totalGb, int* availableGb,
                                         const DiskSpaceQuery& diskSpace) {
  const QFileInfo folder(path);
  if (!folder.dir().exists()) return kArchiveFolderNoParent;
  if (!folder.isDir()) return kArchiveFolderNotDirectory;
  if (!folder.isReadable()) return kArchiveFolderUnreadable;
  if (!folder.isWritable()) return kArchiveFolderUnwritable;
  std::uint64_t totalBytes = 0;
  std::uint64_t availableBytes = 0;
  if (!diskSpace(path.toStdString(), &totalBytes, &availableBytes)) return kArchiveFolderNotDirectory;
  const std::int64_t available = std::int64_t(CachedArchiveSize(path)) + ToGigabytes(availableBytes);
  const int availableClamped = available > std::numeric_limits<int>::max() ? std::numeric_limits<int>::max()
                                                                           : static_cast<int>(available);
  if (availableGb != nullptr) *availableGb = availableClamped;
  if (totalGb != nullptr) *totalGb = ToGigabytes(totalBytes);
  return sizeLimit >= available ? kArchiveFolderTooSmall : kArchiveFolderGood;
}

}  // namespace trovix
