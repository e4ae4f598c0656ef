// The shared state of an archive folder: its lock, its index and the limits
// that every stream writing into it obeys (archive.cpp).
//
// Two connections reach the index: the writers' one, under the store's lock,
// and the readers' own, so that a reader (playback, the local view's
// timeline, a stream looking up where it stopped) never waits for the lock
// that commits and clean-ups hold, only, as SQLite's rollback journal wants,
// for the moment a commit writes the file. The fragments that close together
// are committed together: a stream that closes while another commits queues
// its row, and the next commit takes every row queued meanwhile in one
// transaction.
//
// Lock order. mutex_, the writers' lock, comes first; while it is held one
// of the three inner locks may be taken, each for a moment and never with
// another:
//   mutex_ -> syncedMutex_  IndexSyncedLocked, CommitLocked, Abandon
//   mutex_ -> goneMutex_    RemoveOldest, DeleteRows (under every clean-up)
//   mutex_ -> commitMutex_  Commit, as it takes the queued rows
// readMutex_, the readers' lock, is taken alone. So nothing is taken while
// an inner lock or readMutex_ is held, and mutex_ is never waited for while
// any other is: Synced lets syncedMutex_ go before it tries mutex_, Commit
// lets commitMutex_ go before it waits for mutex_ and waits on commitDone_
// holding nothing else, Fragments copies gone_ and lets goneMutex_ go
// before it takes readMutex_. gone_ changes under mutex_ and goneMutex_
// both, so code under mutex_ reads it without goneMutex_. Below them all,
// SQLite's lock of "archive.db": a commit under mutex_ may wait for a
// reader's statement, and the reader, under readMutex_ alone, waits for no
// lock of the store.
#pragma once

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "inside_folder.h"
#include "platform/local_arc/archive.h"
#include "platform/vscore/sqlite/sqlite3xx.h"
#include "platform/vscore/utils/utils_log.h"

namespace local_arc {

class Store {
 public:
  Store(std::string folder, ArchiveLimits limits, std::string identity);

  void Log(ulxlog::Severity severity, const std::string& message) const {
    utils::LogOnUtilsChannel(severity, "archive " + folder_ + ": " + message);
  }

  // Archive::CheckFolder.
  void CheckFolder() const;

  // A new fragment file for a stream, with the directories above it; its
  // start is raised by microseconds until its name is free.
  struct Created {
    inside::Descriptor file;
    inside::Descriptor directory;
    std::string path;  // relative to the folder
  };
  // The fragment counts as open until Commit or Abandon.
  Created Create(const std::string& camera, int quality, std::int64_t* startUs, std::int64_t nowUs);
  // What a sync of an open fragment put on the disk: its row is written
  // with those of the other open fragments, at once when none was written
  // for kIndexIntervalUs of the clock, else by a later call.
  void Synced(const FragmentInfo& info, std::int64_t nowUs);
  // Writes the synced rows that wait, when they are due and the index is
  // free: a stream never waits for another's commit for them (that commit
  // writes them along, or a later call does).
  void MaybeIndexSynced(std::int64_t nowUs);
  // Indexes a closed and synced fragment, in one transaction with the others
  // that close meanwhile, then keeps the limits; returns once its row is
  // committed (or its failure logged).
  void Commit(const FragmentInfo& info, std::int64_t nowUs);
  // An open fragment closed without its final row: what its row claims
  // stays (it is on the disk), the next start indexes the rest.
  void Abandon(const std::string& path);
  void EnforceLimits(std::int64_t nowUs);
  // The writers' check every kEnforceIntervalUs of their clock; skipped while
  // the index is busy (whoever holds it keeps the limits).
  void MaybeEnforceLimits(std::int64_t nowUs);
  bool FreeSpace();
  // Keeps the free-space floor; throws DiskFullError when nothing is left to
  // remove and the disk still has less available. Logged once when the
  // floor is first missed and once when it is met again.
  void KeepFloor();
  // Whether a stream stopped with `stoppedBytes` available may write again:
  // the floor is kept (else DiskFullError), and a disk without a floor has
  // more room than then.
  bool HasRoom(std::int64_t stoppedBytes) {
    KeepFloor();
    return limits_.criticalFreeBytes >= 0 || AvailableBytes() > stoppedBytes;
  }
  // A write found the disk full, and whether nothing was left to remove:
  // logged once an episode, which ends after 10 s of the clock without it.
  void NoteFull(std::int64_t nowUs, bool exhausted);
  DiskFullError Full() const { return DiskFullError("archive " + folder_, AvailableBytes(), FloorBytes()); }
  std::int64_t Bytes() const;
  std::vector<FragmentInfo> Fragments(const std::string& camera, int quality, std::int64_t fromUs,
                                      std::int64_t toUs) const;

  // Holds the writers of the index out while the lock lives, as a long
  // commit or clean-up does (for tests of what readers wait for).
  std::unique_lock<std::mutex> HoldWriters() { return std::unique_lock<std::mutex>(mutex_); }
  // The rows of closed fragments that wait to be committed.
  std::size_t QueuedRows();

  // Archive::Limits.
  ArchiveLimits Limits() const;

  const std::string folder_;
  const ArchiveLimits limits_;
  std::string identity_;
  // The folder the path led to when it was opened (a writable archive's).
  std::string canonical_;

 private:
  struct Row {
    std::int64_t id = 0;
    std::string path;
    std::int64_t size = 0;
  };
  enum class Removal_t { kRemoved, kGone, kRefused, kFailed };
  struct Removed {
    std::int64_t fragments = 0;
    std::int64_t bytes = 0;
    bool failed = false;  // a file could not be removed
  };
  struct Closing {
    FragmentInfo info;
    std::int64_t nowUs = 0;
  };

  // Commits the rows of fragments that closed together, with the synced
  // rows that wait, and keeps the limits.
  void CommitLocked(const std::vector<Closing>& closing);
  void EnforceLocked(std::int64_t nowUs);
  // Removes the closed fragments' files, oldest first, while `more` answers
  // true; with keepNewest, never a stream's newest closed fragment. Logs
  // what the limit removed; with the limit's key, a removal of half the
  // closed fragments' bytes or more is a warning naming it.
  template <typename More>
  Removed RemoveOldest(const std::string& limit, const std::string& where, std::int64_t bound, bool keepNewest,
                       More more, const std::string& key = std::string());
  bool FreeLocked();
  void FloorLocked();
  // Measures the disk before anything is written (Archive's constructor):
  // the floor against its size and, for an archive on its entire disk, the
  // size limits; throws ArchiveError when either cannot be kept.
  void MeasureAtOpening();
  // The size limits of the entire disk, measured again; kept as they were
  // when the disk cannot be read now.
  void MeasureEntireDiskLocked();
  // statvfs of the disk the folder held open is on: never of another that
  // the path may show meanwhile (an unmounted disk's mount point).
  bool DiskSpace(std::uint64_t* total, std::uint64_t* free, std::uint64_t* available) const;
  Removal_t RemoveFile(const std::string& relative);
  void DeleteRows();
  void IndexSyncedLocked(std::int64_t nowUs);
  std::int64_t AvailableBytes() const;
  // The bytes of the fragments the floor may remove (closed, not their
  // stream's newest); under mutex_.
  std::int64_t RemovableBytes() const;
  std::int64_t FloorBytes() const { return std::max<std::int64_t>(limits_.criticalFreeBytes, 0); }

  // The size limits kept: the given ones, or those of the entire disk.
  std::atomic<std::int64_t> sizeLimitBytes_{0};
  std::atomic<std::int64_t> sizeToCleanupBytes_{0};
  // The writers' lock: the writers' connection, the open fragments, the
  // newest ones, the clean-ups.
  mutable std::mutex mutex_;
  inside::Descriptor lock_;
  std::unique_ptr<sqlite3xx::Database> database_;  // the writers'; none in a read-only store
  // The readers' connection and its own lock.
  mutable std::mutex readMutex_;
  std::unique_ptr<sqlite3xx::Database> reader_;
  // Of the closed fragments: readers see the open ones' rows, the limits
  // neither count nor remove them.
  std::atomic<std::int64_t> bytes_{0};
  // The open fragments and the size their row claims (0: no row yet).
  std::map<std::string, std::int64_t> open_;
  // Each stream's newest closed fragment, kept from the free-space floor.
  std::map<std::pair<std::string, int>, std::string> newest_;
  std::set<std::string> newestPaths_;
  // Synced rows of open fragments that wait for the next index write.
  std::mutex syncedMutex_;
  std::map<std::string, FragmentInfo> synced_;
  std::atomic<bool> syncedWaiting_{false};
  std::atomic<std::int64_t> lastIndexUs_{std::numeric_limits<std::int64_t>::min()};
  std::atomic<bool> belowFloor_{false};
  // Removing every fragment it may would not reach the floor (logged once),
  // and why: other files, or a floor larger than the disk is ever free.
  std::atomic<bool> floorOutOfReach_{false};
  std::string outOfReach_;  // under mutex_
  // Rows whose file is gone and whose deletion waits for the index to take
  // writes again (a full disk refuses the journal too). Changed under both
  // locks, read by the readers under its own.
  mutable std::mutex goneMutex_;
  std::set<std::int64_t> gone_;
  std::atomic<std::int64_t> lastEnforceUs_{std::numeric_limits<std::int64_t>::min()};
  std::atomic<std::int64_t> lastFullUs_[2] = {{std::numeric_limits<std::int64_t>::min()},
                                              {std::numeric_limits<std::int64_t>::min()}};
  // The rows of closed fragments that wait for the commit in progress to
  // end; tickets count them, so that each writer knows when its row is in.
  std::mutex commitMutex_;
  std::condition_variable commitDone_;
  std::vector<Closing> closing_;
  std::uint64_t queued_ = 0;
  std::uint64_t committed_ = 0;
  bool committing_ = false;
};

// The store of an archive, for the library's own code and its tests.
class ArchiveAccess {
 public:
  static Store& StoreOf(Archive& archive);
};

}  // namespace local_arc
