#include "appsettings/ArchiveFolderCheck.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <exception>
#include <limits>
#include <mutex>

#include "platform/vscore/sqlite/sqlite3xx.h"
#include "platform/vscore/utils/file.h"
#include "ulxlog/log.h"

namespace trovix {

namespace {

constexpr std::int64_t kGigabyte = std::int64_t(1) << 30;
constexpr std::uint64_t kMebibyte = std::uint64_t(1) << 20;

// The bound on reading a database. A real archive's sum takes about three
// steps a fragment, so the budget covers millions of fragments; what runs
// longer (a view that never ends) is no archive. The bound is work, not
// time: a sound database on a slow disk takes as long as it takes (the
// reader runs off the GUI thread, and the line says it is reading), and no
// string may grow large enough to make one step slow.
constexpr int kStepsBetweenChecks = 100;
constexpr int kChecksAllowed = 100000;  // 10 million steps
constexpr int kLongestValue = 1 << 20;

QByteArray DatabaseName(const QString& folder) {
  return QFile::encodeName(QDir(folder).filePath(QStringLiteral("archive.db")));
}

// Closes the descriptor when it goes.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int Get() const { return fd_; }

 private:
  int fd_;
};

ArchiveSize Unreadable(const char* reason) {
  ULX_ERROR(trovix) << "Failed to get archive size: " << reason;
  return {0, true};
}

int WholeGigabytes(double bytes) {
  const double gigabytes = std::trunc(bytes / static_cast<double>(kGigabyte));
  if (!(gigabytes > 0)) return 0;  // negative, or not a number
  if (gigabytes >= static_cast<double>(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
  return static_cast<int>(gigabytes);
}

std::mutex cacheMutex;
QString cachedFolder;
ArchiveSize cachedSize;

int ToGigabytes(std::uint64_t bytes) {
  const std::uint64_t gigabytes = bytes / static_cast<std::uint64_t>(kGigabyte);
  return gigabytes > static_cast<std::uint64_t>(std::numeric_limits<int>::max()) ? std::numeric_limits<int>::max()
                                                                                 : static_cast<int>(gigabytes);
}

}  // namespace

ArchiveSize ReadArchiveSize(const QString& folder, const std::atomic<bool>* cancel) {
  const QByteArray name = DatabaseName(folder);
  struct stat found {};
  if (::stat(name.constData(), &found) != 0) return {};  // no database: an empty archive
  // Opening a FIFO or a device could wait for ever or do something: only a
  // regular file is opened, without waiting, and the file actually opened is
  // looked at again, so one swapped in meanwhile is refused as well.
  if (!S_ISREG(found.st_mode)) return Unreadable("archive.db is not a regular file");
  const FileDescriptor file(::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (file.Get() < 0) {
    const int error = errno;
    if (error == ENOENT) return {};  // gone meanwhile
    if (error == EACCES) return {0, true};
    return Unreadable(std::strerror(error));
  }
  struct stat opened {};
  if (::fstat(file.Get(), &opened) != 0 || !S_ISREG(opened.st_mode)) {
    return Unreadable("archive.db is not a regular file");
  }
  double bytes = 0;
  try {
    sqlite3xx::Database db(sqlite3xx::Database::Descriptor{file.Get()});
    db.SetLengthLimit(kLongestValue);
    int checks = 0;
    db.SetProgressHandler(kStepsBetweenChecks,
                          [&] { return ++checks > kChecksAllowed || (cancel != nullptr && cancel->load()); });
    sqlite3xx::Statement statement(db, "SELECT SUM(fragmentSize) FROM archive");
    if (statement.Step()) bytes = statement.ColumnDouble(0);
  } catch (const std::exception& e) {
    if (cancel != nullptr && cancel->load()) return {0, true};  // nobody waits for it
    return Unreadable(e.what());
  }
  return {WholeGigabytes(bytes), false};
}

bool HasArchiveDatabase(const QString& folder) {
  struct stat found {};
  return ::lstat(DatabaseName(folder).constData(), &found) == 0;
}

bool RememberedArchiveSize(const QString& folder, ArchiveSize* size) {
  const std::lock_guard<std::mutex> lock(cacheMutex);
  if (folder != cachedFolder) return false;
  *size = cachedSize;
  return true;
}

void RememberArchiveSize(const QString& folder, const ArchiveSize& size) {
  const std::lock_guard<std::mutex> lock(cacheMutex);
  cachedFolder = folder;
  cachedSize = size;
}

bool QueryDiskSpace(const std::string& path, std::uint64_t* total, std::uint64_t* available) {
  std::uint64_t free = 0;
  return utils::GetDiskSpaceInfo(path, total, &free, available);
}

FolderSpace CheckFolderSpace(const QString& path, const DiskSpaceQuery& diskSpace) {
  FolderSpace space;
  const QFileInfo folder(path);
  if (!folder.dir().exists()) {
    space.status = kArchiveFolderNoParent;
  } else if (!folder.isDir()) {
    space.status = kArchiveFolderNotDirectory;
  } else if (!folder.isReadable()) {
    space.status = kArchiveFolderUnreadable;
  } else if (!folder.isWritable()) {
    space.status = kArchiveFolderUnwritable;
  } else if (!diskSpace(path.toStdString(), &space.totalBytes, &space.availableBytes)) {
    space.status = kArchiveFolderNotDirectory;
  } else {
    space.status = kArchiveFolderGood;
  }
  return space;
}

std::int64_t FreeMiB(const FolderSpace& space) {
  return static_cast<std::int64_t>(space.availableBytes / kMebibyte);  // below 2^44
}

ArchiveFolderStatus_t CompleteArchiveFolderCheck(const FolderSpace& space, int archiveGb, int sizeLimit, int floorMiB,
                                                 int* totalGb, int* availableGb) {
  if (space.status != kArchiveFolderGood) return space.status;
  const std::int64_t available = std::int64_t(archiveGb) + ToGigabytes(space.availableBytes);
  const int availableClamped =
      available > std::numeric_limits<int>::max() ? std::numeric_limits<int>::max() : static_cast<int>(available);
  if (availableGb != nullptr) *availableGb = availableClamped;
  if (totalGb != nullptr) *totalGb = ToGigabytes(space.totalBytes);
  // The recorder frees the floor from the archive already there before it
  // stops: what that archive holds counts (in whole GB, as it is known).
  const std::int64_t freeable = FreeMiB(space) + std::int64_t(archiveGb) * 1024;
  if (floorMiB > 0 && freeable < floorMiB) return kArchiveFolderBelowFloor;
  return sizeLimit >= available ? kArchiveFolderTooSmall : kArchiveFolderGood;
}

ArchiveFolderStatus_t CheckArchiveFolder(const QString& path, int sizeLimit, int floorMiB, int* totalGb,
                                         int* availableGb, const DiskSpaceQuery& diskSpace, ArchiveSize* archive) {
  const FolderSpace space = CheckFolderSpace(path, diskSpace);
  if (space.status != kArchiveFolderGood) return space.status;
  ArchiveSize size;
  if (!RememberedArchiveSize(path, &size)) {
    // Remembered before it is read, as 0 should the read fail.
    RememberArchiveSize(path, ArchiveSize());
    size = ReadArchiveSize(path);
    RememberArchiveSize(path, size);
  }
  if (archive != nullptr) *archive = size;
  return CompleteArchiveFolderCheck(space, size.gigabytes, sizeLimit, floorMiB, totalGb, availableGb);
}

}  // namespace trovix
