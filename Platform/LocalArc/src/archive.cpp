#include "platform/local_arc/archive.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <utility>

#include "fragment_format.h"
#include "index.h"
#include "inside_folder.h"
#include "platform/vscore/sqlite/sqlite3xx.h"
#include "platform/vscore/utils/clock.h"
#include "platform/vscore/utils/file.h"
#include "platform/vscore/utils/utils_log.h"
#include "store.h"

namespace local_arc {

namespace {

using inside::Descriptor;
using inside::IsPlainName;
using inside::SplitRelative;

constexpr std::int64_t kSyncIntervalUs = 1'000'000;
constexpr std::int64_t kEnforceIntervalUs = 10'000'000;
// The rows of open fragments reach the index together at most this often,
// so that many streams cost a few commits a second, not one each.
constexpr std::int64_t kIndexIntervalUs = 250'000;
constexpr std::int64_t kMiB = 1 << 20;
// Packets gather in memory up to this much before they reach the file, so
// that a stream costs a write call per chunk, not per packet.
constexpr std::size_t kWriteChunkBytes = 512 << 10;
constexpr int kNameAttempts = 1000;

ArchiveError SystemError(const std::string& what, int error) {
  return ArchiveError(what + ": " + std::strerror(error), error);
}

std::string LocalDate(std::int64_t wallUs) {
  std::int64_t seconds = wallUs / 1'000'000;
  if (wallUs % 1'000'000 < 0) --seconds;
  const std::time_t time = static_cast<std::time_t>(seconds);
  std::tm local{};
  char text[32] = "1970-01-01";
  if (utils::LocalTime(time, &local)) std::strftime(text, sizeof text, "%Y-%m-%d", &local);
  return text;
}

std::string Plural(std::int64_t count, const std::string& one) {
  return std::to_string(count) + " " + one + (count == 1 ? "" : "s");
}

}  // namespace

std::string DiskFullText(std::int64_t availableBytes, std::int64_t keptFreeBytes) {
  return "disk full: " + std::to_string(std::max<std::int64_t>(availableBytes, 0) / kMiB) + " MiB free, " +
         std::to_string(std::max<std::int64_t>(keptFreeBytes, 0) / kMiB) + " MiB kept free";
}

std::string NotTheArchiveText(NotTheArchive_t why) {
  const char* found = "the folder holds no archive";
  switch (why) {
    case kFolderMissing: found = "the folder is missing"; break;
    case kFolderEmpty: break;
    case kAnotherArchive: found = "the folder holds another archive"; break;
    case kIdentityDamaged: found = "the archive's identity (archive.id) is damaged"; break;
    case kIdentityMissing:
      // No disk to mount: the archive is there, only its identity is not.
      return "the archive's identity (archive.id) is missing, though the folder holds its index; put its "
             "archive.id back, or remove the archive in the settings and add it again";
  }
  return std::string(found) + "; mount its disk, or remove the archive in the settings and add it again";
}

std::string NotTheArchiveElsewhereText(NotTheArchive_t why, const std::string& now) {
  const char* found = "holds no archive";
  switch (why) {
    case kFolderMissing: found = "is missing"; break;
    case kFolderEmpty: break;
    case kAnotherArchive: found = "holds another archive"; break;
    case kIdentityDamaged: found = "holds an archive whose identity (archive.id) is damaged"; break;
    case kIdentityMissing: found = "holds an archive's index without its identity (archive.id)"; break;
  }
  return "the path leads to another folder now, `" + now + "', which " + found +
         "; while it runs, the server records only into the archive it opened there: lead the path back to it, "
         "or restart the server to take that folder as a start does";
}

NotTheArchiveError::NotTheArchiveError(const std::string& folder, NotTheArchive_t why)
    : ArchiveError("archive " + folder + ": " + NotTheArchiveText(why), ENODEV),
      why_(why),
      detail_(NotTheArchiveText(why)) {}

NotTheArchiveError::NotTheArchiveError(const std::string& folder, NotTheArchive_t why, const std::string& now)
    : ArchiveError("archive " + folder + ": " + NotTheArchiveElsewhereText(why, now), ENODEV),
      why_(why),
      detail_(NotTheArchiveElsewhereText(why, now)) {}

const char kAnyIdentity[] = "*";

namespace {

using index::kIdentityName;
const char kIdentityTemporaryName[] = ".archive.id.new";
constexpr std::size_t kIdentityBytes = 16;

// The identity held in the folder open on `at`: empty when there is none.
// Throws ArchiveError when it cannot be read or is no identity.
std::string ReadIdentity(int at, const std::string& folder) {
  Descriptor file(::openat(at, kIdentityName, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
  if (file.Get() < 0) {
    if (errno == ENOENT) return std::string();
    throw SystemError("cannot read the identity of the archive " + folder, errno);
  }
  char text[2 * kIdentityBytes + 2] = {};
  ssize_t got = 0;
  do {
    got = ::read(file.Get(), text, sizeof text);
  } while (got < 0 && errno == EINTR);
  if (got < 0) throw SystemError("cannot read the identity of the archive " + folder, errno);
  std::string identity(text, static_cast<std::size_t>(got));
  if (!identity.empty() && identity.back() == '\n') identity.pop_back();
  const bool hex =
      identity.size() == 2 * kIdentityBytes && identity.find_first_not_of("0123456789abcdef") == std::string::npos;
  if (!hex) throw ArchiveError("the identity of the archive " + folder + " is damaged", EINVAL);
  return identity;
}

// A new identity, written into the folder open on `at` so that a crash
// leaves either none or the whole of it.
std::string WriteIdentity(int at, const std::string& folder) {
  unsigned char random[kIdentityBytes];
  std::size_t filled = 0;
  while (filled < sizeof random) {
    const ssize_t got = ::getrandom(random + filled, sizeof random - filled, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) throw SystemError("cannot make an identity for the archive " + folder, errno);
    filled += static_cast<std::size_t>(got);
  }
  static const char kDigits[] = "0123456789abcdef";
  std::string identity;
  for (const unsigned char byte : random) {
    identity += kDigits[byte >> 4];
    identity += kDigits[byte & 15];
  }
  const std::string text = identity + "\n";
  const auto fail = [&folder, at](int error) {
    ::unlinkat(at, kIdentityTemporaryName, 0);
    return SystemError("cannot write the identity of the archive " + folder, error);
  };
  {
    Descriptor file(::openat(at, kIdentityTemporaryName, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (file.Get() < 0) throw fail(errno);
    if (::write(file.Get(), text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
      throw fail(errno != 0 ? errno : ENOSPC);
    }
    if (::fsync(file.Get()) != 0) throw fail(errno);
  }
  if (::renameat(at, kIdentityTemporaryName, at, kIdentityName) != 0) throw fail(errno);
  ::fsync(at);
  return identity;
}

}  // namespace

namespace {

// What the folder open on `at` holds against the identity remembered there;
// nothing when it is that archive (kAnyIdentity: any archive), whose
// identity then goes to `found` when given.
std::optional<NotTheArchive_t> Against(int at, const std::string& folder, const std::string& remembered,
                                       std::string* found = nullptr) {
  std::string identity;
  try {
    identity = ReadIdentity(at, folder);
  } catch (const ArchiveError&) {
    return kIdentityDamaged;
  }
  if (identity.empty()) {
    // A bare mount point holds no index; a folder that does is the archive
    // with its identity removed.
    const bool indexed = ::faccessat(at, index::kDatabaseName, F_OK, AT_SYMLINK_NOFOLLOW) == 0;
    return indexed ? kIdentityMissing : kFolderEmpty;
  }
  if (remembered != kAnyIdentity && identity != remembered) return kAnotherArchive;
  if (found) *found = std::move(identity);
  return std::nullopt;
}

// 0 when the folder open on `at` can be written, else the errno why not. A
// file system that an error turned read-only (ext4's errors=remount-ro)
// still answers access() as writable: a file without a name is made, which
// goes as it is closed, and only its read-only answer counts. A full disk is
// no reason: its oldest fragments make room.
int WriteProbe(int at) {
  const int file = ::openat(at, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (file >= 0) {
    ::close(file);
    return 0;
  }
  if (errno == EROFS) return EROFS;
  return ::faccessat(at, ".", W_OK, 0) == 0 ? 0 : errno;
}

}  // namespace

namespace {

std::string EntireDiskUnreadable(const std::string& folder, int error) {
  return "\"useEntireDisk\": true, but the size of the disk of `" + folder + "' cannot be read (" +
         std::strerror(error) + ")";
}

// A free-space floor the disk can never give would have every fragment
// removed for nothing: refused, with nothing removed or made, until it is
// set below the size of the disk (0: not known, nothing refused).
void RefuseUnreachableFloor(std::int64_t floorBytes, std::uint64_t diskBytes) {
  if (floorBytes <= 0 || diskBytes == 0 || static_cast<std::uint64_t>(floorBytes) < diskBytes) return;
  throw ArchiveError("\"criticalAvailDiskSpace\": " + std::to_string(floorBytes / kMiB) +
                         " (MiB) is not below the size of the archive's disk (" + std::to_string(diskBytes / kMiB) +
                         " MiB): no removal could keep that much free; nothing is removed, set a smaller floor",
                     EINVAL);
}

// The size of the disk a missing folder would be made on: that of its
// nearest existing parent; 0 when none can be measured.
std::uint64_t DiskSizeAbove(const std::string& folder) {
  std::string on = folder;
  std::uint64_t total = 0;
  while (!utils::GetDiskSpaceInfo(on, &total, nullptr, nullptr)) {
    const std::string parent = utils::Dirname(on);
    if (parent.empty() || parent == on) return 0;
    on = parent;
  }
  return total;
}

// Sizes in the unit the configuration gives them, where they are whole.
std::string SizeText(std::int64_t bytes) {
  return bytes % kMiB == 0 ? std::to_string(bytes / kMiB) + " MiB" : Plural(bytes, "byte");
}

// A figure of a disk in MiB, to a tenth on a small disk.
std::string MiBText(std::int64_t bytes) {
  if (bytes >= 10 * kMiB) return std::to_string(bytes / kMiB) + " MiB";
  const std::int64_t tenths = bytes * 10 / kMiB;
  return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " MiB";
}

std::string DurationText(std::int64_t us) {
  constexpr std::int64_t kHourUs = 3'600'000'000;
  return us % kHourUs == 0 ? std::to_string(us / kHourUs) + " h" : std::to_string(us / 1'000'000) + " s";
}

}  // namespace

bool EntireDiskLimits(std::uint64_t diskBytes, std::int64_t* sizeLimitBytes, std::int64_t* sizeToCleanupBytes) {
  const std::uint64_t mib = static_cast<std::uint64_t>(kMiB);
  if (diskBytes < 100 * mib) return false;
  std::int64_t limitMiB = 0;
  std::int64_t cleanupMiB = 0;
  if (diskBytes >= 1024 * mib) {
    // Disks beyond what a limit in MiB of 32 bits holds (some network file
    // systems report exabytes) get the largest such limit.
    limitMiB = static_cast<std::int64_t>(std::min<std::uint64_t>((diskBytes / mib) - 100, INT32_MAX));
    cleanupMiB = 512;
  } else {
    limitMiB = static_cast<std::int64_t>(static_cast<double>(diskBytes) * 0.9 / static_cast<double>(mib));
    cleanupMiB = limitMiB / 4;
  }
  *sizeLimitBytes = limitMiB * kMiB;
  *sizeToCleanupBytes = cleanupMiB * kMiB;
  return true;
}

std::string FolderIdentity(const std::string& folder) {
  const Descriptor at(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (at.Get() < 0) return std::string();
  try {
    return ReadIdentity(at.Get(), folder);
  } catch (const ArchiveError&) {
    return std::string();
  }
}

DiskFullError::DiskFullError(const std::string& where, std::int64_t availableBytes, std::int64_t keptFreeBytes)
    : ArchiveError(where + ": " + DiskFullText(availableBytes, keptFreeBytes), ENOSPC),
      availableBytes_(availableBytes),
      keptFreeBytes_(keptFreeBytes) {}

Store::Store(std::string folder, ArchiveLimits limits, std::string identity)
    : folder_(std::move(folder)),
      limits_(limits),
      identity_(std::move(identity)),
      sizeLimitBytes_(limits.entireDisk ? 0 : limits.sizeLimitBytes),
      sizeToCleanupBytes_(limits.entireDisk ? 0 : limits.sizeToCleanupBytes) {
  const std::string database = utils::JoinPath(folder_, index::kDatabaseName);
  if (limits_.readOnly) {
    if (!utils::IsDirectory(folder_)) {
      throw ArchiveError("the archive folder " + folder_ + " does not exist", ENOENT);
    }
    {
      const Descriptor folderDescriptor(::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
      if (folderDescriptor.Get() >= 0) {
        try {
          identity_ = ReadIdentity(folderDescriptor.Get(), folder_);
        } catch (const ArchiveError&) {
          // A reader needs no identity.
          identity_.clear();
        }
      }
    }
    if (utils::IsFileExists(database)) {
      try {
        reader_.reset(new sqlite3xx::Database(database, sqlite3xx::Database::kReadOnly));
        reader_->Execute("PRAGMA busy_timeout = 10000");
      } catch (const sqlite3xx::Error& e) {
        throw ArchiveError("cannot read " + database + ": " + e.what(), 0);
      }
    }
    return;
  }
  // A folder remembered as an archive is never made: where it is missing,
  // its disk is not mounted, and what would be written goes to another disk.
  const bool remembered = !identity_.empty();
  if (!utils::IsDirectory(folder_)) {
    if (remembered) throw NotTheArchiveError(folder_, kFolderMissing);
    // Nor is one whose disk cannot be told: a folder below a mount point
    // whose disk is not mounted yet would be made on the disk under it.
    if (limits_.entireDisk) {
      struct stat status {};
      const int error = ::stat(folder_.c_str(), &status) != 0 ? errno : ENOTDIR;
      throw ArchiveError(EntireDiskUnreadable(folder_, error), error);
    }
    RefuseUnreachableFloor(limits_.criticalFreeBytes, DiskSizeAbove(folder_));
    if (!utils::MakeDirectories(folder_)) throw SystemError("cannot make the archive folder " + folder_, errno);
  }
  // Checked on the folder that is then written through its descriptor.
  lock_ = Descriptor(index::LockFolder(folder_));
  canonical_ = utils::CanonicalFolder(folder_);
  std::string found;
  if (remembered) {
    if (const std::optional<NotTheArchive_t> why = Against(lock_.Get(), folder_, identity_, &found)) {
      throw NotTheArchiveError(folder_, *why);
    }
  }
  MeasureAtOpening();
  if (!remembered) {
    try {
      found = ReadIdentity(lock_.Get(), folder_);
    } catch (const ArchiveError& e) {
      // Nothing is remembered of the folder (its archive was added anew):
      // the owner takes it as it is, under an identity of its own.
      Log(ulxlog::kWarn, std::string(e.what()) + "; the archive is given a new one");
    }
  }
  if (const int error = WriteProbe(lock_.Get())) {
    throw SystemError("the archive folder " + folder_ + " cannot be written", error);
  }
  // A new archive, or one made before identities: what it holds is kept.
  identity_ = found.empty() ? WriteIdentity(lock_.Get(), folder_) : found;
  index::Report report;
  try {
    report = index::Recover(folder_);
    database_.reset(new sqlite3xx::Database(database));
    index::Configure(*database_);
    sqlite3xx::Statement sum(*database_, "SELECT TOTAL(fragmentSize) FROM archive WHERE camera <> ''");
    if (sum.Step()) bytes_ = static_cast<std::int64_t>(sum.ColumnDouble(0));
    reader_.reset(new sqlite3xx::Database(database, sqlite3xx::Database::kReadOnly));
    reader_->Execute("PRAGMA busy_timeout = 10000");
    // SQLite gives the other columns of the row that holds the maximum.
    sqlite3xx::Statement newest(
        *database_,
        "SELECT camera, quality, path, MAX(startUs) FROM archive WHERE camera <> '' GROUP BY camera, quality");
    while (newest.Step()) {
      const std::string path = newest.ColumnText(2);
      newest_[{newest.ColumnText(0), static_cast<int>(newest.ColumnInt64(1))}] = path;
      newestPaths_.insert(path);
    }
  } catch (const ArchiveError&) {
    throw;
  } catch (const std::exception& e) {
    throw ArchiveError("cannot recover the archive folder " + folder_ + ": " + e.what(), 0);
  }
  for (const std::string& file : report.keptAside) Log(ulxlog::kWarn, "damaged index kept as " + file);
  // A table made for a new archive, with nothing to read into it, recovered nothing.
  const bool recovered = (report.rebuilt && !report.keptAside.empty()) || report.rowsWritten > 0 ||
                         report.rowsRemoved > 0 || report.rowsUpdated > 0;
  if (recovered) {
    Log(ulxlog::kInfo, "index recovered: " + index::Describe(report));
  }
}

bool Store::DiskSpace(std::uint64_t* total, std::uint64_t* free, std::uint64_t* available) const {
  struct statvfs info {};
  if ((lock_.Get() >= 0 ? ::fstatvfs(lock_.Get(), &info) : ::statvfs(folder_.c_str(), &info)) != 0) return false;
  const std::uint64_t unit = info.f_frsize ? info.f_frsize : info.f_bsize;
  *total = static_cast<std::uint64_t>(info.f_blocks) * unit;
  *free = static_cast<std::uint64_t>(info.f_bfree) * unit;
  *available = static_cast<std::uint64_t>(info.f_bavail) * unit;
  return true;
}

void Store::MeasureAtOpening() {
  std::uint64_t total = 0;
  std::uint64_t free = 0;
  std::uint64_t available = 0;
  if (!DiskSpace(&total, &free, &available)) {
    const int error = errno;
    if (limits_.entireDisk) throw ArchiveError(EntireDiskUnreadable(folder_, error), error);
    return;
  }
  if (limits_.entireDisk) {
    std::int64_t limit = 0;
    std::int64_t cleanup = 0;
    if (!EntireDiskLimits(total, &limit, &cleanup)) {
      throw ArchiveError("\"useEntireDisk\": true, but the disk of `" + folder_ + "' holds " +
                             std::to_string(total / kMiB) + " MiB, less than the 100 MiB it needs",
                         ENOSPC);
    }
    sizeLimitBytes_ = limit;
    sizeToCleanupBytes_ = cleanup;
  }
  RefuseUnreachableFloor(limits_.criticalFreeBytes, total);
}

void Store::MeasureEntireDiskLocked() {
  std::uint64_t total = 0;
  std::uint64_t free = 0;
  std::uint64_t available = 0;
  std::int64_t limit = 0;
  std::int64_t cleanup = 0;
  if (!DiskSpace(&total, &free, &available) || !EntireDiskLimits(total, &limit, &cleanup)) return;
  if (limit == sizeLimitBytes_ && cleanup == sizeToCleanupBytes_) return;
  // A disk that grew (a volume extended) or shrank under the archive.
  Log(ulxlog::kInfo, "\"useEntireDisk\": the disk holds " + std::to_string(total / kMiB) +
                         " MiB now, the size limit is " + SizeText(limit) + " (was " + SizeText(sizeLimitBytes_) + ")");
  sizeLimitBytes_ = limit;
  sizeToCleanupBytes_ = cleanup;
}

ArchiveLimits Store::Limits() const {
  ArchiveLimits limits = limits_;
  limits.sizeLimitBytes = sizeLimitBytes_;
  limits.sizeToCleanupBytes = sizeToCleanupBytes_;
  return limits;
}

void Store::CheckFolder() const {
  if (limits_.readOnly || lock_.Get() < 0) return;
  struct stat held {};
  if (::fstat(lock_.Get(), &held) != 0) throw SystemError("cannot check the archive folder " + folder_, errno);
  // The path, followed as the opening followed it, to what it leads to now.
  const Descriptor now(::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  struct stat there {};
  // Where the path leads now, when a link on it turned elsewhere.
  const auto notThere = [this](NotTheArchive_t why) {
    const std::string leads = utils::CanonicalFolder(folder_);
    return leads == canonical_ ? NotTheArchiveError(folder_, why) : NotTheArchiveError(folder_, why, leads);
  };
  if (now.Get() < 0 || ::fstat(now.Get(), &there) != 0) throw notThere(kFolderMissing);
  if (there.st_dev != held.st_dev || there.st_ino != held.st_ino) {
    if (const std::optional<NotTheArchive_t> why = Against(now.Get(), folder_, identity_)) throw notThere(*why);
    // The same archive, but not the folder held open (a copy put in its
    // place): what is written must go there, through a new opening.
    throw ArchiveError("archive " + folder_ + ": the folder is another copy of the archive", ESTALE);
  }
  if (const std::optional<NotTheArchive_t> why = Against(lock_.Get(), folder_, identity_)) {
    throw NotTheArchiveError(folder_, *why);
  }
  // A disk its file system turned read-only (an I/O error) is said as an
  // opening says it, not left to the writes' bare refusals.
  if (const int error = WriteProbe(lock_.Get())) {
    throw SystemError("the archive folder " + folder_ + " cannot be written", error);
  }
}

Store::Created Store::Create(const std::string& camera, int quality, std::int64_t* startUs, std::int64_t nowUs) {
  if (limits_.readOnly) throw ArchiveError("the archive " + folder_ + " is read-only", EROFS);
  if (!IsPlainName(camera)) throw ArchiveError("the camera id `" + camera + "' cannot name a folder", EINVAL);
  std::lock_guard<std::mutex> lock(mutex_);
  for (;;) {
    const std::vector<std::string> directories = {camera, std::to_string(quality), LocalDate(*startUs)};
    int error = 0;
    Created created;
    Descriptor parent;
    int at = lock_.Get();
    created.path.clear();
    for (const std::string& name : directories) {
      const bool made = ::mkdirat(at, name.c_str(), 0755) == 0;
      if (!made && errno != EEXIST) {
        error = errno;
        break;
      }
      // Never through a link: what is written stays inside the folder.
      Descriptor child(::openat(at, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      if (child.Get() < 0) {
        error = errno;
        break;
      }
      if (made) ::fsync(at);
      parent = std::move(child);
      at = parent.Get();
      created.path += name + "/";
    }
    if (error == 0) {
      for (int attempt = 0; attempt < kNameAttempts; ++attempt, ++*startUs) {
        const std::string name = std::to_string(*startUs) + ".daxo";
        created.file =
            Descriptor(::openat(at, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
        if (created.file.Get() >= 0) {
          created.path += name;
          created.directory = std::move(parent);
          open_[created.path] = 0;
          return created;
        }
        error = errno;
        if (error != EEXIST) break;
      }
    }
    if (error == ENOSPC) {
      NoteFull(nowUs, false);
      if (FreeLocked()) continue;
      NoteFull(nowUs, true);
      throw Full();
    }
    throw SystemError("cannot create a fragment in " + utils::JoinPath(folder_, created.path), error);
  }
}

void Store::Synced(const FragmentInfo& info, std::int64_t nowUs) {
  {
    std::lock_guard<std::mutex> lock(syncedMutex_);
    synced_[info.path] = info;
    syncedWaiting_.store(true, std::memory_order_relaxed);
  }
  MaybeIndexSynced(nowUs);
}

void Store::MaybeIndexSynced(std::int64_t nowUs) {
  if (!syncedWaiting_.load(std::memory_order_relaxed)) return;
  const std::int64_t last = lastIndexUs_.load(std::memory_order_relaxed);
  // A clock set back counts as due, or the rows would wait for it to catch up.
  if (last != std::numeric_limits<std::int64_t>::min() && nowUs >= last && nowUs - last < kIndexIntervalUs) return;
  std::unique_lock<std::mutex> lock(mutex_, std::try_to_lock);
  if (lock.owns_lock()) IndexSyncedLocked(nowUs);
}

void Store::IndexSyncedLocked(std::int64_t nowUs) {
  std::map<std::string, FragmentInfo> rows;
  {
    std::lock_guard<std::mutex> lock(syncedMutex_);
    rows.swap(synced_);
    syncedWaiting_.store(false, std::memory_order_relaxed);
  }
  if (rows.empty()) return;
  lastIndexUs_.store(nowUs, std::memory_order_relaxed);
  try {
    sqlite3xx::Transaction transaction(*database_);
    for (const auto& [path, info] : rows) {
      // One closed meanwhile has its final row already.
      if (open_.count(path) > 0) index::Insert(*database_, info);
    }
    transaction.Commit();
    for (const auto& [path, info] : rows) {
      const auto open = open_.find(path);
      if (open != open_.end()) open->second = std::max(open->second, info.size);
    }
  } catch (const sqlite3xx::Error& e) {
    // Readers see less meanwhile; the next sync brings a newer row.
    Log(ulxlog::kWarn, std::string("cannot index the open fragments yet: ") + e.what());
  }
}

void Store::Commit(const FragmentInfo& info, std::int64_t nowUs) {
  {
    std::lock_guard<std::mutex> synced(syncedMutex_);
    synced_.erase(info.path);
  }
  std::unique_lock<std::mutex> queue(commitMutex_);
  closing_.push_back({info, nowUs});
  const std::uint64_t ticket = ++queued_;
  while (committed_ < ticket) {
    if (committing_) {
      commitDone_.wait(queue);
      continue;
    }
    // This writer commits its row with every row that queues until the
    // index is free, and those that queued while the last commit ran.
    committing_ = true;
    queue.unlock();
    std::uint64_t upTo = 0;
    try {
      std::lock_guard<std::mutex> lock(mutex_);
      std::vector<Closing> batch;
      queue.lock();
      batch.swap(closing_);
      upTo = queued_;
      queue.unlock();
      CommitLocked(batch);
    } catch (...) {
      if (!queue.owns_lock()) queue.lock();
      committing_ = false;
      committed_ = std::max(committed_, upTo);
      commitDone_.notify_all();
      throw;
    }
    queue.lock();
    committing_ = false;
    committed_ = upTo;
    commitDone_.notify_all();
  }
}

std::size_t Store::QueuedRows() {
  std::lock_guard<std::mutex> queue(commitMutex_);
  return closing_.size();
}

void Store::CommitLocked(const std::vector<Closing>& closing) {
  std::map<std::string, FragmentInfo> waiting;
  {
    std::lock_guard<std::mutex> lock(syncedMutex_);
    waiting.swap(synced_);
    syncedWaiting_.store(false, std::memory_order_relaxed);
  }
  std::set<std::string> closed;
  std::int64_t nowUs = std::numeric_limits<std::int64_t>::min();
  for (const Closing& row : closing) {
    closed.insert(row.info.path);
    nowUs = std::max(nowUs, row.nowUs);
  }
  bool indexed = false;
  try {
    sqlite3xx::Transaction transaction(*database_);
    for (const Closing& row : closing) index::Insert(*database_, row.info);
    for (const auto& [path, info] : waiting) {
      if (open_.count(path) > 0 && closed.count(path) == 0) index::Insert(*database_, info);
    }
    transaction.Commit();
    indexed = true;
    lastIndexUs_.store(nowUs, std::memory_order_relaxed);
    for (const auto& [path, info] : waiting) {
      const auto open = open_.find(path);
      if (open != open_.end()) open->second = std::max(open->second, info.size);
    }
  } catch (const sqlite3xx::Error& e) {
    Log(ulxlog::kWarn, std::string("cannot index the closed fragments together: ") + e.what());
  }
  for (const Closing& row : closing) {
    const FragmentInfo& info = row.info;
    const auto open = open_.find(info.path);
    const std::int64_t claimed = open != open_.end() ? open->second : 0;
    if (open != open_.end()) open_.erase(open);
    bool rowIndexed = indexed;
    if (!rowIndexed) {
      try {
        index::Insert(*database_, info);
        rowIndexed = true;
      } catch (const sqlite3xx::Error& e) {
        // The fragment is safe on disk; the next start indexes it. A row of
        // its open time stays, true as far as it goes.
        Log(ulxlog::kError, "cannot index " + info.path + ": " + e.what());
      }
    }
    bytes_ += rowIndexed ? info.size : claimed;
    std::string& newest = newest_[{info.camera, info.quality}];
    newestPaths_.erase(newest);
    newest = info.path;
    newestPaths_.insert(newest);
  }
  EnforceLocked(nowUs);
}

void Store::Abandon(const std::string& path) {
  std::lock_guard<std::mutex> lock(mutex_);
  {
    std::lock_guard<std::mutex> synced(syncedMutex_);
    synced_.erase(path);
  }
  const auto open = open_.find(path);
  if (open == open_.end()) return;
  bytes_ += open->second;
  open_.erase(open);
}

void Store::EnforceLimits(std::int64_t nowUs) {
  if (limits_.readOnly) return;
  std::lock_guard<std::mutex> lock(mutex_);
  EnforceLocked(nowUs);
}

void Store::MaybeEnforceLimits(std::int64_t nowUs) {
  const std::int64_t last = lastEnforceUs_.load(std::memory_order_relaxed);
  // A clock set back counts as due, or the check would wait for it to catch up.
  if (limits_.readOnly) return;
  if (last == std::numeric_limits<std::int64_t>::min() || nowUs < last || nowUs - last >= kEnforceIntervalUs) {
    std::unique_lock<std::mutex> lock(mutex_, std::try_to_lock);
    if (lock.owns_lock()) EnforceLocked(nowUs);
  }
}

void Store::EnforceLocked(std::int64_t nowUs) {
  lastEnforceUs_.store(nowUs, std::memory_order_relaxed);
  try {
    if (limits_.timeLimitUs > 0) {
      RemoveOldest(
          "the time limit of " + DurationText(limits_.timeLimitUs), "AND endUs < ?",
          fragment::SaturatedSub(nowUs, limits_.timeLimitUs), false, [](const Row&) { return true; },
          "\"timeLimitHours\"");
    }
    if (limits_.entireDisk) MeasureEntireDiskLocked();
    const std::int64_t sizeLimit = sizeLimitBytes_;
    if (sizeLimit > 0 && bytes_ > sizeLimit) {
      const std::int64_t target = std::max<std::int64_t>(0, sizeLimit - sizeToCleanupBytes_);
      RemoveOldest(
          std::string("the size limit of ") + (limits_.entireDisk ? "the entire disk, " : "") + SizeText(sizeLimit) +
              " (down to " + SizeText(target) + ")",
          "", 0, false, [this, target](const Row&) { return bytes_ > target; },
          limits_.entireDisk ? "\"useEntireDisk\"" : "\"sizeLimit\"");
    }
    FloorLocked();
    DeleteRows();
  } catch (const std::exception& e) {
    Log(ulxlog::kError, std::string("cannot keep the limits: ") + e.what());
  }
}

void Store::FloorLocked() {
  if (limits_.criticalFreeBytes < 0) return;
  const std::int64_t available = AvailableBytes();
  if (available >= limits_.criticalFreeBytes) {
    floorOutOfReach_.store(false);
    return;
  }
  // Fragments are removed for the floor only where removing them reaches
  // it: where other files fill the disk, removing every fragment would
  // leave it below the floor all the same, the archive lost for nothing.
  // A disk never has all of its size free: the blocks its file system
  // reserves are not available, however empty it is, and a floor above
  // what is left is too large for any disk of that size.
  std::uint64_t total = 0;
  std::uint64_t free = 0;
  std::uint64_t unreserved = 0;
  const bool sized = DiskSpace(&total, &free, &unreserved);
  const std::int64_t everFree =
      sized ? static_cast<std::int64_t>(std::min<std::uint64_t>(total - (free > unreserved ? free - unreserved : 0),
                                                                std::numeric_limits<std::int64_t>::max()))
            : std::numeric_limits<std::int64_t>::max();
  const std::int64_t removable = RemovableBytes();
  if (limits_.criticalFreeBytes > everFree || removable < limits_.criticalFreeBytes - available) {
    const bool tooLarge = limits_.criticalFreeBytes > everFree;
    // What holds the rest of the disk, as it is: other files, or the
    // fragments that never go (a disk that holds only the archive).
    std::int64_t writing = 0;
    for (const auto& [path, claimed] : open_) writing += claimed;
    const std::int64_t used = sized ? static_cast<std::int64_t>(total - std::min(free, total)) : 0;
    const std::int64_t others = std::max<std::int64_t>(0, used - bytes_ - writing);
    const std::int64_t kept = std::max<std::int64_t>(0, bytes_ - removable) + writing;
    const std::string cause = others >= kept ? "other files fill the disk"
                                             : "the fragments that are never removed (each stream's newest and those "
                                               "being written) fill the disk";
    outOfReach_ = tooLarge ? "the floor is larger than the disk can ever have free" : cause;
    if (!floorOutOfReach_.exchange(true)) {
      Log(ulxlog::kError,
          DiskFullText(available, FloorBytes()) +
              (tooLarge ? ": the disk can never have that much free, its file system keeps " +
                              std::to_string((static_cast<std::int64_t>(total) - everFree) / kMiB) + " of its " +
                              std::to_string(static_cast<std::int64_t>(total) / kMiB) +
                              " MiB for itself: the floor is too large; nothing is removed"
                        : ": the archive's removable fragments hold " + std::to_string(removable / kMiB) +
                              " MiB, too little to reach the floor: " + cause + " (other files " + MiBText(others) +
                              ", fragments never removed " + MiBText(kept) + "); nothing is removed"));
    }
    return;
  }
  floorOutOfReach_.store(false);
  // In MiB, as the disk-full line beside it and the configuration say it.
  RemoveOldest(
      "the free-space floor of " + std::to_string(limits_.criticalFreeBytes / kMiB) + " MiB", "", 0, true,
      [this](const Row&) { return AvailableBytes() < limits_.criticalFreeBytes; }, "\"criticalAvailDiskSpace\"");
}

template <typename More>
Store::Removed Store::RemoveOldest(const std::string& limit, const std::string& where, std::int64_t bound,
                                   bool keepNewest, More more, const std::string& key) {
  Removed removed;
  const std::int64_t held = bytes_;
  {
    sqlite3xx::Statement select(
        *database_, "SELECT id, path, fragmentSize FROM archive WHERE camera <> '' " + where + " ORDER BY startUs, id");
    if (!where.empty()) select.Bind(1, bound);
    // Read ahead in small batches: the rows are removed one by one while
    // `more` holds, and the loop below changes what `more` sees.
    while (select.Step()) {
      Row row{select.ColumnInt64(0), select.ColumnText(1), select.ColumnInt64(2)};
      if (gone_.count(row.id) > 0 || open_.count(row.path) > 0) continue;
      if (keepNewest && newestPaths_.count(row.path) > 0) continue;
      if (!more(row)) break;
      const Removal_t removal = RemoveFile(row.path);
      if (removal == Removal_t::kFailed) {
        removed.failed = true;
        break;
      }
      if (removal == Removal_t::kRefused) Log(ulxlog::kWarn, "left alone " + row.path + ": not a fragment file");
      {
        std::lock_guard<std::mutex> gone(goneMutex_);
        gone_.insert(row.id);
      }
      bytes_ -= row.size;
      ++removed.fragments;
      removed.bytes += row.size;
    }
  }
  if (removed.fragments == 0) return removed;
  const std::string done =
      limit + " removed " + Plural(removed.fragments, "fragment") + ", " + Plural(removed.bytes, "byte");
  // Half the archive or more gone at once is no routine clean-up: the
  // limit leaves the archive little of what it held.
  if (!key.empty() && held > 0 && removed.bytes * 2 >= held) {
    Log(ulxlog::kWarn,
        key + ": " + done + " at once, " + std::to_string(removed.bytes * 100 / held) + "% of what the archive held");
  } else {
    Log(ulxlog::kInfo, done);
  }
  return removed;
}

// Removes a fragment file by a path that the index gave, inside the folder
// only: each directory is opened without following a link, and only a
// regular fragment file is removed. A date folder left empty goes too.
Store::Removal_t Store::RemoveFile(const std::string& relative) {
  std::vector<std::string> parts;
  if (!SplitRelative(relative, &parts) || parts.back().size() <= 5 ||
      parts.back().compare(parts.back().size() - 5, 5, ".daxo") != 0) {
    return Removal_t::kRefused;
  }
  std::vector<Descriptor> directories;
  const int opened = inside::OpenDirectories(lock_.Get(), parts, &directories);
  if (opened != 0) return opened == ENOENT ? Removal_t::kGone : Removal_t::kRefused;
  const int at = directories.empty() ? lock_.Get() : directories.back().Get();
  struct stat status {};
  if (::fstatat(at, parts.back().c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
    return errno == ENOENT ? Removal_t::kGone : Removal_t::kFailed;
  }
  if (!S_ISREG(status.st_mode)) return Removal_t::kRefused;
  if (::unlinkat(at, parts.back().c_str(), 0) != 0) {
    Log(ulxlog::kError, "cannot remove " + relative + ": " + std::strerror(errno));
    return Removal_t::kFailed;
  }
  if (directories.size() >= 2) {
    ::unlinkat(directories[directories.size() - 2].Get(), parts[parts.size() - 2].c_str(), AT_REMOVEDIR);
  }
  return Removal_t::kRemoved;
}

void Store::DeleteRows() {
  if (gone_.empty()) return;
  try {
    sqlite3xx::Transaction transaction(*database_);
    sqlite3xx::Statement remove(*database_, "DELETE FROM archive WHERE id = ?");
    for (const std::int64_t id : gone_) {
      remove.Bind(1, id);
      remove.Step();
      remove.Reset();
    }
    transaction.Commit();
    std::lock_guard<std::mutex> gone(goneMutex_);
    gone_.clear();
  } catch (const sqlite3xx::Error& e) {
    // Tried again at the next check; a restart removes them too.
    Log(ulxlog::kWarn, std::string("cannot remove the rows of removed fragments yet: ") + e.what());
  }
}

std::int64_t Store::RemovableBytes() const {
  // What RemoveOldest may remove for the floor: closed fragments that are
  // not their stream's newest.
  std::int64_t bytes = 0;
  sqlite3xx::Statement select(*database_, "SELECT id, path, fragmentSize FROM archive WHERE camera <> ''");
  while (select.Step()) {
    const std::string path = select.ColumnText(1);
    if (gone_.count(select.ColumnInt64(0)) > 0 || open_.count(path) > 0 || newestPaths_.count(path) > 0) continue;
    bytes += select.ColumnInt64(2);
  }
  return bytes;
}

std::int64_t Store::AvailableBytes() const {
  std::uint64_t total = 0;
  std::uint64_t free = 0;
  std::uint64_t available = 0;
  if (!DiskSpace(&total, &free, &available)) return std::numeric_limits<std::int64_t>::max();
  return static_cast<std::int64_t>(std::min<std::uint64_t>(available, std::numeric_limits<std::int64_t>::max()));
}

bool Store::FreeSpace() {
  if (limits_.readOnly) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  return FreeLocked();
}

bool Store::FreeLocked() {
  int count = 0;
  bool removed = false;
  try {
    removed = RemoveOldest("the full disk", "", 0, true, [&count](const Row&) { return count++ == 0; }).fragments > 0;
    DeleteRows();
  } catch (const std::exception& e) {
    Log(ulxlog::kError, std::string("cannot free space: ") + e.what());
  }
  return removed;
}

void Store::KeepFloor() {
  if (limits_.criticalFreeBytes < 0 || limits_.readOnly) return;
  if (AvailableBytes() >= limits_.criticalFreeBytes) {
    floorOutOfReach_.store(false);
    if (belowFloor_.exchange(false)) {
      Log(ulxlog::kInfo, "the free-space floor is met again (" + std::to_string(AvailableBytes() / kMiB) +
                             " MiB free): recording resumes");
    }
    return;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  try {
    FloorLocked();
    DeleteRows();
  } catch (const std::exception& e) {
    Log(ulxlog::kError, std::string("cannot keep the free-space floor: ") + e.what());
  }
  const std::int64_t available = AvailableBytes();
  if (available >= limits_.criticalFreeBytes) return;
  if (!belowFloor_.exchange(true)) {
    Log(ulxlog::kError, DiskFullText(available, FloorBytes()) +
                            (floorOutOfReach_ ? ": " + outOfReach_ + ", recording stops"
                                              : ": no closed fragment is left to remove, recording stops"));
  }
  throw DiskFullError("archive " + folder_, available, FloorBytes());
}

void Store::NoteFull(std::int64_t nowUs, bool exhausted) {
  const std::int64_t last = lastFullUs_[exhausted ? 1 : 0].exchange(nowUs);
  if (last != std::numeric_limits<std::int64_t>::min() && nowUs - last < kEnforceIntervalUs) return;
  if (exhausted) {
    Log(ulxlog::kError, DiskFullText(AvailableBytes(), FloorBytes()) +
                            ": the disk is full and no closed fragment is left to remove, recording stops");
  } else {
    Log(ulxlog::kWarn, "the disk is full: removing the oldest fragments");
  }
}

std::int64_t Store::Bytes() const {
  if (!limits_.readOnly) return bytes_;
  std::lock_guard<std::mutex> lock(readMutex_);
  if (!reader_) return 0;
  try {
    sqlite3xx::Statement sum(*reader_, "SELECT TOTAL(fragmentSize) FROM archive WHERE camera <> ''");
    return sum.Step() ? static_cast<std::int64_t>(sum.ColumnDouble(0)) : 0;
  } catch (const sqlite3xx::Error& e) {
    throw ArchiveError("cannot read the index of " + folder_ + ": " + e.what(), 0);
  }
}

std::vector<FragmentInfo> Store::Fragments(const std::string& camera, int quality, std::int64_t fromUs,
                                           std::int64_t toUs) const {
  std::set<std::int64_t> gone;
  {
    std::lock_guard<std::mutex> lock(goneMutex_);
    gone = gone_;
  }
  std::lock_guard<std::mutex> lock(readMutex_);
  std::vector<FragmentInfo> result;
  if (!reader_) return result;
  try {
    sqlite3xx::Statement select(*reader_,
                                "SELECT id, path, fragmentSize, modifTime, camera, quality, startUs, endUs FROM archive"
                                " WHERE camera = ? AND quality = ? AND endUs >= ? AND startUs <= ?"
                                " ORDER BY startUs, id");
    select.Bind(1, camera);
    select.Bind(2, static_cast<std::int64_t>(quality));
    select.Bind(3, fromUs);
    select.Bind(4, toUs);
    while (select.Step()) {
      if (gone.count(select.ColumnInt64(0)) > 0) continue;
      FragmentInfo info;
      info.path = select.ColumnText(1);
      info.size = select.ColumnInt64(2);
      info.modifTime = select.ColumnInt64(3);
      info.camera = select.ColumnText(4);
      info.quality = static_cast<int>(select.ColumnInt64(5));
      info.startUs = select.ColumnInt64(6);
      info.endUs = select.ColumnInt64(7);
      result.push_back(std::move(info));
    }
  } catch (const sqlite3xx::Error& e) {
    throw ArchiveError("cannot read the index of " + folder_ + ": " + e.what(), 0);
  }
  return result;
}

class Archive::Private {
 public:
  Private(std::string folder, ArchiveLimits limits, std::string identity)
      : store(std::move(folder), limits, std::move(identity)) {}
  Store store;
};

Archive::Archive(std::string folder, ArchiveLimits limits, std::string identity)
    : d_(new Private(std::move(folder), limits, std::move(identity))) {}
Archive::~Archive() = default;
Store& ArchiveAccess::StoreOf(Archive& archive) { return archive.d_->store; }
const std::string& Archive::Folder() const { return d_->store.folder_; }
const std::string& Archive::Identity() const { return d_->store.identity_; }
void Archive::CheckFolder() const { d_->store.CheckFolder(); }
ArchiveLimits Archive::Limits() const { return d_->store.Limits(); }
void Archive::EnforceLimits(std::int64_t nowUs) { d_->store.EnforceLimits(nowUs); }
bool Archive::FreeSpace() { return d_->store.FreeSpace(); }
std::int64_t Archive::Bytes() const { return d_->store.Bytes(); }
std::vector<FragmentInfo> Archive::Fragments(const std::string& camera, int quality, std::int64_t fromUs,
                                             std::int64_t toUs) const {
  return d_->store.Fragments(camera, quality, fromUs, toUs);
}

class StreamWriter::Private {
 public:
  Private(std::shared_ptr<Archive> archive, Store* store, std::string camera, int quality)
      : archive_(std::move(archive)), store_(store), camera_(std::move(camera)), quality_(quality) {}

  void Write(const Packet& packet, std::int64_t nowUs);
  void Close(std::int64_t nowUs);
  bool IsOpen() const { return file_.Get() >= 0; }
  std::int64_t lastNowUs_ = 0;  // the clock of the latest Write

  std::shared_ptr<Archive> archive_;  // keeps the store alive
  Store* store_;
  std::string camera_;
  int quality_;
  bool described_ = false;
  FragmentHead stream_;                // as Begin gave it
  std::optional<DiskFullError> full_;  // why the stream stopped, until a fragment opens again

 private:
  void Open(const Packet& packet, std::int64_t nowUs);
  // The open fragment's index row, as far as the given bytes reach.
  FragmentInfo Row(std::int64_t size, std::int64_t modifTime) const;
  // Writes the buffer at the end of the file's whole packets; a full disk
  // frees the oldest fragments and tries again.
  void Flush();
  // After a failure: what reached the disk is kept and indexed, the buffer
  // is dropped, and the error goes to the caller.
  template <typename Error>
  [[noreturn]] void Fail(const Error& error, std::int64_t nowUs);
  // Syncs what the file holds and tells the index.
  void Sync(std::int64_t nowUs);
  // Syncs and closes the file and its directory, then indexes it.
  void Finish(std::int64_t nowUs);

  Descriptor file_;
  Descriptor directory_;
  std::string path_;
  FragmentHead head_;           // of the open fragment
  std::int64_t diskBytes_ = 0;  // whole packets in the file
  std::int64_t headBytes_ = 0;
  std::int64_t diskEndUs_ = 0;  // wall clock of the latest packet in the file
  std::int64_t bufferEndUs_ = 0;
  std::int64_t lastSyncUs_ = 0;
  std::int64_t lastDecodeUs_[2] = {std::numeric_limits<std::int64_t>::min(),
                                   std::numeric_limits<std::int64_t>::min()};  // of the open fragment: sound, pictures
  std::string buffer_;
};

void StreamWriter::Private::Write(const Packet& packet, std::int64_t nowUs) {
  lastNowUs_ = nowUs;
  if (store_->limits_.readOnly) throw ArchiveError("the archive " + store_->folder_ + " is read-only", EROFS);
  if (!described_) throw ArchiveError("a packet came before the stream's description", EINVAL);
  if (packet.size > kMaxPacketBytes - fragment::kPresentTimeBytes) {
    throw ArchiveError("a packet of " + std::to_string(packet.size) + " bytes is too large to record", EFBIG);
  }
  // An audio-only stream may start anywhere.
  const bool startsFragment = stream_.codecs.videoCodec.empty() || (packet.video && packet.keyFrame);
  // A clock set back counts as due, or the sync would wait for it to catch up.
  const bool sync = nowUs < lastSyncUs_ || nowUs - lastSyncUs_ >= kSyncIntervalUs;
  if (IsOpen() ? sync : startsFragment) {
    // Below the free-space floor with nothing left to remove, the stream
    // stops here, what it wrote closed and indexed, until space returns.
    try {
      store_->KeepFloor();
    } catch (const DiskFullError&) {
      try {
        Close(nowUs);
      } catch (const ArchiveError& e) {
        store_->Log(ulxlog::kError, e.what());
      }
      throw;
    }
  }
  if (!IsOpen()) {
    if (!startsFragment) {
      // Stopped for want of space: it says so until the disk has room again
      // (then the next key frame opens a fragment), not recording in
      // silence meanwhile.
      if (full_) {
        if (!store_->HasRoom(full_->AvailableBytes())) throw *full_;
        full_.reset();
      }
      return;
    }
    Open(packet, nowUs);
    full_.reset();
  } else if (startsFragment) {
    const std::int64_t limitUs = store_->limits_.maxFragmentDurationUs;
    const std::int64_t limitBytes = store_->limits_.maxFragmentBytes;
    const std::int64_t bytes = diskBytes_ + static_cast<std::int64_t>(buffer_.size());
    // Cut only where the frame comes after all that the fragment holds, so
    // that the index's spans never overlap: else at a later key frame.
    if (((limitUs > 0 && fragment::SaturatedSub(packet.decodeUs, head_.originUs) >= limitUs) ||
         (limitBytes > 0 && bytes >= limitBytes)) &&
        WallUsFromDecode(stream_, packet.decodeUs) > bufferEndUs_) {
      Close(nowUs);
      Open(packet, nowUs);
    }
  }
  // A packet that came too late for the fragment before (sound the recorder
  // could not wait for) is placed at this one's start, after its kind's
  // last: a fragment holds nothing before its start.
  Packet placed = packet;
  std::int64_t& lastDecodeUs = lastDecodeUs_[packet.video ? 1 : 0];
  if (packet.decodeUs < head_.originUs) {
    placed.decodeUs = lastDecodeUs == std::numeric_limits<std::int64_t>::min()
                          ? head_.originUs
                          : std::max(head_.originUs, fragment::SaturatedAdd(lastDecodeUs, 1));
    placed.presentUs =
        fragment::SaturatedAdd(packet.presentUs, fragment::SaturatedSub(placed.decodeUs, packet.decodeUs));
  }
  lastDecodeUs = std::max(lastDecodeUs, placed.decodeUs);
  fragment::AppendPacket(placed, &buffer_);
  bufferEndUs_ = std::max(bufferEndUs_, WallUsFromDecode(head_, placed.decodeUs));
  if (sync || buffer_.size() >= kWriteChunkBytes) Flush();
  if (sync) Sync(nowUs);
  store_->MaybeIndexSynced(nowUs);
  store_->MaybeEnforceLimits(nowUs);
}

void StreamWriter::Private::Sync(std::int64_t nowUs) {
  struct stat status {};
  if (::fdatasync(file_.Get()) != 0 || ::fstat(file_.Get(), &status) != 0) {
    Fail(SystemError("cannot sync " + path_, errno), nowUs);
  }
  lastSyncUs_ = nowUs;
  if (diskBytes_ <= headBytes_) return;
  // Only now may the row claim it: a row never holds more than the disk.
  store_->Synced(Row(diskBytes_, status.st_mtime), nowUs);
}

FragmentInfo StreamWriter::Private::Row(std::int64_t size, std::int64_t modifTime) const {
  FragmentInfo info;
  info.path = path_;
  info.size = size;
  info.modifTime = modifTime;
  info.camera = head_.camera;
  info.quality = head_.quality;
  info.startUs = head_.startUs;
  info.endUs = diskEndUs_;
  return info;
}

void StreamWriter::Private::Open(const Packet& packet, std::int64_t nowUs) {
  head_ = stream_;
  head_.camera = camera_;
  head_.quality = quality_;
  head_.startUs = WallUsFromDecode(stream_, packet.decodeUs);
  head_.originUs = packet.decodeUs;
  // A name taken already moves the start by microseconds, and the wall clock
  // of the fragment's packets with it.
  Store::Created created = store_->Create(camera_, quality_, &head_.startUs, nowUs);
  file_ = std::move(created.file);
  directory_ = std::move(created.directory);
  path_ = created.path;
  diskBytes_ = 0;
  diskEndUs_ = head_.startUs;
  bufferEndUs_ = head_.startUs;
  lastDecodeUs_[0] = lastDecodeUs_[1] = std::numeric_limits<std::int64_t>::min();
  lastSyncUs_ = nowUs;
  buffer_.clear();
  fragment::AppendHeadPacket(head_, &buffer_);
  // The head goes out at once: a fragment that a crash leaves open is then
  // always one that the next start can read and index.
  Flush();
  headBytes_ = diskBytes_;
}

void StreamWriter::Private::Flush() {
  while (!buffer_.empty()) {
    std::size_t done = 0;
    int error = 0;
    while (done < buffer_.size()) {
      const ssize_t n = ::pwrite(file_.Get(), buffer_.data() + done, buffer_.size() - done,
                                 static_cast<off_t>(diskBytes_ + static_cast<std::int64_t>(done)));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        error = n < 0 ? errno : ENOSPC;
        break;
      }
      done += static_cast<std::size_t>(n);
    }
    if (error == 0) {
      diskBytes_ += static_cast<std::int64_t>(buffer_.size());
      diskEndUs_ = bufferEndUs_;
      buffer_.clear();
      return;
    }
    // No part of a packet stays in the file.
    if (::ftruncate(file_.Get(), diskBytes_) != 0) error = errno;
    if (error != ENOSPC) Fail(SystemError("cannot write " + path_, error), lastNowUs_);
    store_->NoteFull(lastNowUs_, false);
    if (!store_->FreeSpace()) {
      store_->NoteFull(lastNowUs_, true);
      Fail(store_->Full(), lastNowUs_);
    }
  }
}

template <typename Error>
void StreamWriter::Private::Fail(const Error& error, std::int64_t nowUs) {
  buffer_.clear();
  bufferEndUs_ = diskEndUs_;
  try {
    Finish(nowUs);
  } catch (const ArchiveError& e) {
    store_->Log(ulxlog::kError, e.what());
  }
  throw error;
}

void StreamWriter::Private::Close(std::int64_t nowUs) {
  if (!IsOpen()) return;
  Flush();
  Finish(nowUs);
}

void StreamWriter::Private::Finish(std::int64_t nowUs) {
  const Descriptor file = std::move(file_);
  const Descriptor directory = std::move(directory_);
  buffer_.clear();
  // The file's data and size, then its directory entry, reach the disk before
  // its row: an indexed fragment is never lost.
  struct stat status {};
  if (::fsync(file.Get()) != 0 || ::fstat(file.Get(), &status) != 0 || ::fsync(directory.Get()) != 0) {
    const int error = errno;
    store_->Abandon(path_);
    throw SystemError("cannot sync " + path_ + " (the next start indexes it)", error);
  }
  if (diskBytes_ <= headBytes_) {
    // No media reached it (the disk was full): the file is ours to remove.
    store_->Abandon(path_);
    ::unlinkat(directory.Get(), utils::Basename(path_).c_str(), 0);
    return;
  }
  store_->Commit(Row(status.st_size, status.st_mtime), nowUs);
}

StreamWriter::StreamWriter(std::shared_ptr<Archive> archive, std::string camera, int quality) {
  if (!archive) throw ArchiveError("no archive to write into", EINVAL);
  Store* store = &archive->d_->store;
  d_.reset(new Private(std::move(archive), store, std::move(camera), quality));
}

StreamWriter::~StreamWriter() {
  try {
    End();
  } catch (const ArchiveError& e) {
    d_->store_->Log(ulxlog::kError, e.what());
  }
}

void StreamWriter::Begin(const FragmentHead& head) {
  End();
  d_->stream_ = head;
  d_->described_ = true;
}

void StreamWriter::Write(const Packet& packet, std::int64_t nowUs) {
  try {
    d_->Write(packet, nowUs);
  } catch (const DiskFullError& e) {
    d_->full_ = e;
    throw;
  }
}

void StreamWriter::End() { d_->Close(d_->lastNowUs_); }

bool StreamWriter::IsOpen() const { return d_->IsOpen(); }

}  // namespace local_arc
