#include "platform/videoarchive/archive.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <limits>
#include <mutex>
#include <set>
#include <utility>

#include "fragment_format.h"
#include "index.h"
#include "inside_folder.h"
#include "platform/vscore/clock.h"
#include "platform/vscore/file.h"
#include "platform/vscore/sqlite3xx.h"
#include "platform/vscore/utils_log.h"

namespace local_arc {

namespace {

using inside::Descriptor;
using inside::IsPlainName;
using inside::SplitRelative;

constexpr std::int64_t kSyncIntervalUs = 1'000'000;
constexpr std::int64_t kEnforceIntervalUs = 10'000'000;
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

}  // namespace

// The shared state of an archive folder: its lock, its index and the limits
// that every stream writing into it obeys.
class Store {
 public:
  Store(std::string folder, ArchiveLimits limits);

  void Log(ulxlog::Severity severity, const std::string& message) const {
    utils::LogOnUtilsChannel(severity, "archive " + folder_ + ": " + message);
  }

  // A new fragment file for a stream, with the directories above it; its
  // start is raised by microseconds until its name is free.
  struct Created {
    Descriptor file;
    Descriptor directory;
    std::string path;  // relative to the folder
  };
  Created Create(const std::string& camera, int quality, std::int64_t* startUs, std::int64_t nowUs);
  // Indexes a closed and synced fragment, then keeps the limits.
  void Commit(const FragmentInfo& info, std::int64_t nowUs);
  void EnforceLimits(std::int64_t nowUs);
  void MaybeEnforceLimits(std::int64_t nowUs);
  bool FreeSpace();
  // A write found the disk full, and whether nothing was left to remove:
  // logged once an episode, which ends after 10 s of the clock without it.
  void NoteFull(std::int64_t nowUs, bool exhausted);
  std::int64_t Bytes() const;
  std::vector<FragmentInfo> Fragments(const std::string& camera, int quality, std::int64_t fromUs,
                                      std::int64_t toUs) const;

  const std::string folder_;
  const ArchiveLimits limits_;

 private:
  struct Row {
    std::int64_t id = 0;
    std::string path;
    std::int64_t size = 0;
  };
  enum class Removal_t { kRemoved, kGone, kRefused, kFailed };

  void EnforceLocked(std::int64_t nowUs);
  // Removes the rows' files, oldest first, while `more` answers true; false
  // when a file could not be removed.
  template <typename More>
  bool RemoveOldest(const std::string& where, std::int64_t bound, More more);
  Removal_t RemoveFile(const std::string& relative);
  void DeleteRows();
  std::int64_t AvailableBytes() const;

  mutable std::mutex mutex_;
  Descriptor lock_;
  std::unique_ptr<sqlite3xx::Database> database_;
  std::int64_t bytes_ = 0;
  // Rows whose file is gone and whose deletion waits for the index to take
  // writes again (a full disk refuses the journal too).
  std::set<std::int64_t> gone_;
  std::atomic<std::int64_t> lastEnforceUs_{std::numeric_limits<std::int64_t>::min()};
  std::atomic<std::int64_t> lastFullUs_[2] = {{std::numeric_limits<std::int64_t>::min()},
                                              {std::numeric_limits<std::int64_t>::min()}};
};

Store::Store(std::string folder, ArchiveLimits limits) : folder_(std::move(folder)), limits_(limits) {
  const std::string database = utils::JoinPath(folder_, index::kDatabaseName);
  if (limits_.readOnly) {
    if (!utils::IsDirectory(folder_)) {
      throw ArchiveError("the archive folder " + folder_ + " does not exist", ENOENT);
    }
    if (utils::IsFileExists(database)) {
      try {
        database_.reset(new sqlite3xx::Database(database, sqlite3xx::Database::kReadOnly));
        database_->Execute("PRAGMA busy_timeout = 10000");
      } catch (const sqlite3xx::Error& e) {
        throw ArchiveError("cannot read " + database + ": " + e.what(), 0);
      }
    }
    return;
  }
  if (!utils::MakeDirectories(folder_)) throw SystemError("cannot make the archive folder " + folder_, errno);
  if (::access(folder_.c_str(), W_OK) != 0) {
    throw SystemError("the archive folder " + folder_ + " cannot be written", errno);
  }
  lock_ = Descriptor(index::LockFolder(folder_));
  index::Report report;
  try {
    report = index::Recover(folder_);
    database_.reset(new sqlite3xx::Database(database));
    index::Configure(*database_);
    sqlite3xx::Statement sum(*database_, "SELECT TOTAL(fragmentSize) FROM archive WHERE camera <> ''");
    if (sum.Step()) bytes_ = static_cast<std::int64_t>(sum.ColumnDouble(0));
  } catch (const ArchiveError&) {
    throw;
  } catch (const std::exception& e) {
    throw ArchiveError("cannot recover the archive folder " + folder_ + ": " + e.what(), 0);
  }
  for (const std::string& file : report.keptAside) Log(ulxlog::kWarn, "damaged index kept as " + file);
  if (report.rebuilt || report.rowsWritten > 0 || report.rowsRemoved > 0) {
    Log(ulxlog::kInfo, "index recovered: " + index::Describe(report));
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
          return created;
        }
        error = errno;
        if (error != EEXIST) break;
      }
    }
    if (error == ENOSPC) {
      NoteFull(nowUs, false);
      bool removed = false;
      int count = 0;
      try {
        removed = RemoveOldest("", 0, [&count](const Row&) { return count++ == 0; });
        DeleteRows();
      } catch (const std::exception& e) {
        Log(ulxlog::kError, std::string("cannot free space: ") + e.what());
      }
      if (removed) continue;
      NoteFull(nowUs, true);
    }
    throw SystemError("cannot create a fragment in " + utils::JoinPath(folder_, created.path), error);
  }
}

void Store::Commit(const FragmentInfo& info, std::int64_t nowUs) {
  std::lock_guard<std::mutex> lock(mutex_);
  try {
    index::Insert(*database_, info);
    bytes_ += info.size;
  } catch (const sqlite3xx::Error& e) {
    // The fragment is safe on disk; the next start indexes it.
    Log(ulxlog::kError, "cannot index " + info.path + ": " + e.what());
  }
  EnforceLocked(nowUs);
}

void Store::EnforceLimits(std::int64_t nowUs) {
  if (limits_.readOnly) return;
  std::lock_guard<std::mutex> lock(mutex_);
  EnforceLocked(nowUs);
}

void Store::MaybeEnforceLimits(std::int64_t nowUs) {
  const std::int64_t last = lastEnforceUs_.load(std::memory_order_relaxed);
  // A clock set back counts as due, or the check would wait for it to catch up.
  if (last == std::numeric_limits<std::int64_t>::min() || nowUs < last || nowUs - last >= kEnforceIntervalUs) {
    EnforceLimits(nowUs);
  }
}

void Store::EnforceLocked(std::int64_t nowUs) {
  lastEnforceUs_.store(nowUs, std::memory_order_relaxed);
  try {
    if (limits_.timeLimitUs > 0) {
      RemoveOldest("AND endUs < ?", nowUs - limits_.timeLimitUs, [](const Row&) { return true; });
    }
    if (limits_.sizeLimitBytes > 0 && bytes_ > limits_.sizeLimitBytes) {
      const std::int64_t target = std::max<std::int64_t>(0, limits_.sizeLimitBytes - limits_.sizeToCleanupBytes);
      RemoveOldest("", 0, [this, target](const Row&) { return bytes_ > target; });
    }
    if (limits_.criticalFreeBytes >= 0) {
      RemoveOldest("", 0, [this](const Row&) { return AvailableBytes() < limits_.criticalFreeBytes; });
    }
    DeleteRows();
  } catch (const std::exception& e) {
    Log(ulxlog::kError, std::string("cannot keep the limits: ") + e.what());
  }
}

template <typename More>
bool Store::RemoveOldest(const std::string& where, std::int64_t bound, More more) {
  std::vector<Row> rows;
  {
    sqlite3xx::Statement select(
        *database_, "SELECT id, path, fragmentSize FROM archive WHERE camera <> '' " + where + " ORDER BY startUs, id");
    if (!where.empty()) select.Bind(1, bound);
    // Read ahead in small batches: the rows are removed one by one while
    // `more` holds, and the loop below changes what `more` sees.
    while (select.Step()) {
      Row row{select.ColumnInt64(0), select.ColumnText(1), select.ColumnInt64(2)};
      if (gone_.count(row.id) > 0) continue;
      if (!more(row)) break;
      const Removal_t removal = RemoveFile(row.path);
      if (removal == Removal_t::kFailed) return false;
      if (removal == Removal_t::kRefused) Log(ulxlog::kWarn, "left alone " + row.path + ": not a fragment file");
      gone_.insert(row.id);
      bytes_ -= row.size;
      rows.push_back(std::move(row));
    }
  }
  return !rows.empty();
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
    gone_.clear();
  } catch (const sqlite3xx::Error& e) {
    // Tried again at the next check; a restart removes them too.
    Log(ulxlog::kWarn, std::string("cannot remove the rows of removed fragments yet: ") + e.what());
  }
}

std::int64_t Store::AvailableBytes() const {
  std::uint64_t total = 0;
  std::uint64_t free = 0;
  std::uint64_t available = 0;
  if (!utils::GetDiskSpaceInfo(folder_, &total, &free, &available)) return std::numeric_limits<std::int64_t>::max();
  return static_cast<std::int64_t>(std::min<std::uint64_t>(available, std::numeric_limits<std::int64_t>::max()));
}

bool Store::FreeSpace() {
  if (limits_.readOnly) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  int count = 0;
  bool removed = false;
  try {
    removed = RemoveOldest("", 0, [&count](const Row&) { return count++ == 0; });
    DeleteRows();
  } catch (const std::exception& e) {
    Log(ulxlog::kError, std::string("cannot free space: ") + e.what());
  }
  return removed;
}

void Store::NoteFull(std::int64_t nowUs, bool exhausted) {
  const std::int64_t last = lastFullUs_[exhausted ? 1 : 0].exchange(nowUs);
  if (last != std::numeric_limits<std::int64_t>::min() && nowUs - last < kEnforceIntervalUs) return;
  if (exhausted) {
    Log(ulxlog::kError, "the disk is full and no closed fragment is left to remove: recording stops");
  } else {
    Log(ulxlog::kWarn, "the disk is full: removing the oldest fragments");
  }
}

std::int64_t Store::Bytes() const {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!limits_.readOnly) return bytes_;
  if (!database_) return 0;
  try {
    sqlite3xx::Statement sum(*database_, "SELECT TOTAL(fragmentSize) FROM archive WHERE camera <> ''");
    return sum.Step() ? static_cast<std::int64_t>(sum.ColumnDouble(0)) : 0;
  } catch (const sqlite3xx::Error& e) {
    throw ArchiveError("cannot read the index of " + folder_ + ": " + e.what(), 0);
  }
}

std::vector<FragmentInfo> Store::Fragments(const std::string& camera, int quality, std::int64_t fromUs,
                                           std::int64_t toUs) const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<FragmentInfo> result;
  if (!database_) return result;
  try {
    sqlite3xx::Statement select(*database_,
                                "SELECT id, path, fragmentSize, modifTime, camera, quality, startUs, endUs FROM archive"
                                " WHERE camera = ? AND quality = ? AND endUs >= ? AND startUs <= ?"
                                " ORDER BY startUs, id");
    select.Bind(1, camera);
    select.Bind(2, static_cast<std::int64_t>(quality));
    select.Bind(3, fromUs);
    select.Bind(4, toUs);
    while (select.Step()) {
      if (gone_.count(select.ColumnInt64(0)) > 0) continue;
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
  Private(std::string folder, ArchiveLimits limits) : store(std::move(folder), limits) {}
  Store store;
};

Archive::Archive(std::string folder, ArchiveLimits limits) : d_(new Private(std::move(folder), limits)) {}
Archive::~Archive() = default;
const std::string& Archive::Folder() const { return d_->store.folder_; }
const ArchiveLimits& Archive::Limits() const { return d_->store.limits_; }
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
  FragmentHead stream_;  // as Begin gave it

 private:
  void Open(const Packet& packet, std::int64_t nowUs);
  // Writes the buffer at the end of the file's whole packets; a full disk
  // frees the oldest fragments and tries again.
  void Flush();
  // After a failure: what reached the disk is kept and indexed, the buffer
  // is dropped, and the error goes to the caller.
  [[noreturn]] void Fail(const ArchiveError& error, std::int64_t nowUs);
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
  if (!IsOpen()) {
    if (!startsFragment) return;
    Open(packet, nowUs);
  } else if (startsFragment) {
    const std::int64_t limitUs = store_->limits_.maxFragmentDurationUs;
    const std::int64_t limitBytes = store_->limits_.maxFragmentBytes;
    const std::int64_t bytes = diskBytes_ + static_cast<std::int64_t>(buffer_.size());
    if ((limitUs > 0 && packet.decodeUs - head_.originUs >= limitUs) || (limitBytes > 0 && bytes >= limitBytes)) {
      Close(nowUs);
      Open(packet, nowUs);
    }
  }
  fragment::AppendPacket(packet, &buffer_);
  bufferEndUs_ = std::max(bufferEndUs_, fragment::WallUs(head_, packet.decodeUs));
  // A clock set back counts as due, or the sync would wait for it to catch up.
  const bool sync = nowUs < lastSyncUs_ || nowUs - lastSyncUs_ >= kSyncIntervalUs;
  if (sync || buffer_.size() >= kWriteChunkBytes) Flush();
  if (sync) {
    if (::fdatasync(file_.Get()) != 0) Fail(SystemError("cannot sync " + path_, errno), nowUs);
    lastSyncUs_ = nowUs;
  }
  store_->MaybeEnforceLimits(nowUs);
}

void StreamWriter::Private::Open(const Packet& packet, std::int64_t nowUs) {
  head_ = stream_;
  head_.camera = camera_;
  head_.quality = quality_;
  head_.startUs = stream_.startUs + (packet.decodeUs - stream_.originUs);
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
      Fail(SystemError("cannot write " + path_, ENOSPC), lastNowUs_);
    }
  }
}

void StreamWriter::Private::Fail(const ArchiveError& error, std::int64_t nowUs) {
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
    throw SystemError("cannot sync " + path_ + " (the next start indexes it)", error);
  }
  if (diskBytes_ <= headBytes_) {
    // No media reached it (the disk was full): the file is ours to remove.
    ::unlinkat(directory.Get(), utils::Basename(path_).c_str(), 0);
    return;
  }
  FragmentInfo info;
  info.path = path_;
  info.size = status.st_size;
  info.modifTime = status.st_mtime;
  info.camera = head_.camera;
  info.quality = head_.quality;
  info.startUs = head_.startUs;
  info.endUs = diskEndUs_;
  store_->Commit(info, nowUs);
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

void StreamWriter::Write(const Packet& packet, std::int64_t nowUs) { d_->Write(packet, nowUs); }

void StreamWriter::End() { d_->Close(d_->lastNowUs_); }

bool StreamWriter::IsOpen() const { return d_->IsOpen(); }

}  // namespace local_arc
