// The archive folder check on temporary folders, with archive databases the
// test makes and a disk whose figures the test sets.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>

#include "appsettings/ArchiveFolderCheck.h"
#include "fake_disk.h"
#include "interrupted_database.h"
#include "log_capture.h"
#include "platform/vscore/sqlite/sqlite3xx.h"
#include "run_isolated.h"
#include "test_paths.h"
#include "watchdog.h"

namespace {

using trovix::ArchiveFolderStatus_t;
using trovix::CheckArchiveFolder;

using test_support::FakeDisk;
using test_support::kGiB;

constexpr std::uint64_t kMiB = std::uint64_t(1) << 20;
constexpr int kFloor = 256;  // MiB, the settings' default

// An archive database as the recorder keeps it, holding fragments of these sizes.
void MakeArchiveDb(const std::string& folder, std::initializer_list<std::int64_t> fragments) {
  // The table is made only when missing, so a second call on the same folder adds to the fragments
  // already there. The connection closes when the function returns, before the check reads the
  // file.
  sqlite3xx::Database db(folder + "/archive.db");
  db.Execute("CREATE TABLE IF NOT EXISTS archive (id INTEGER PRIMARY KEY, fragmentSize INTEGER)");
  for (std::int64_t size : fragments)
    db.Execute("INSERT INTO archive (fragmentSize) VALUES (" + std::to_string(size) + ")");
}

QString Q(const std::string& text) { return QString::fromStdString(text); }

// Every file of the folder by name: its kind and permissions, size and, for
// a regular file, its bytes.
std::map<std::string, std::string> Snapshot(const std::string& folder) {
  // The map sorts by name, so two snapshots compare equal whatever order the directory is listed
  // in.
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    // lstat describes a link itself, not its target. The zeroed struct gives a defined description
    // even if the call fails.
    struct stat status {};
    ::lstat(entry.path().c_str(), &status);
    std::string description = std::to_string(status.st_mode) + " " + std::to_string(status.st_size);
    // Only regular files are read: opening a FIFO without a writer would block the test itself.
    if (S_ISREG(status.st_mode)) description += " " + test_support::ReadFile(entry.path());
    files[entry.path().filename()] = description;
  }
  return files;
}

std::string Names(const std::map<std::string, std::string>& files) {
  std::string names;
  for (const auto& file : files) names += file.first + " ";
  return names;
}

// GoogleTest builds a new fixture for each test, so every test starts with its own empty folder
// and a fresh disk.
class ArchiveFolderCheck : public ::testing::Test {
 protected:
  // The check of a folder of the temporary directory (the directory itself for "").
  ArchiveFolderStatus_t Check(const std::string& name, int limit, int floorMiB = kFloor) {
    // -7 is a mark no successful check yields, so a test can tell an output left alone from one
    // set to 0. It is set again before every call, so no figure carries over. The limit is in
    // whole GB, the floor in MiB.
    total_ = available_ = -7;
    return CheckArchiveFolder(Q(name.empty() ? dir_.Path() : dir_.File(name)), limit, floorMiB, &total_, &available_,
                              disk_.Query());
  }

  test_support::TempDir dir_;
  FakeDisk disk_;
  int total_ = -7;
  int available_ = -7;
};

TEST_F(ArchiveFolderCheck, StatusesOfFoldersThatCannotHoldAnArchiveLeaveTheSizesAlone) {
  std::filesystem::create_directory(dir_.File("folder"));
  std::ofstream(dir_.File("file")) << "x";
  // A missing parent has its own status. A missing folder whose parent exists gets the same one as
  // a path that names a regular file.
  const struct {
    const char* path;  // in the temporary directory
    ArchiveFolderStatus_t status;
  } cases[] = {
      {"missing/folder", trovix::kArchiveFolderNoParent},
      {"missing", trovix::kArchiveFolderNotDirectory},
      {"file", trovix::kArchiveFolderNotDirectory},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Check(c.path, 1), c.status) << c.path;
    EXPECT_EQ(total_, -7) << c.path;
    EXPECT_EQ(available_, -7) << c.path;
  }
  int total = -7;
  EXPECT_EQ(CheckArchiveFolder(QString(), 1, kFloor, &total, nullptr, disk_.Query()),
            trovix::kArchiveFolderNotDirectory);
  EXPECT_EQ(total, -7);
  // None of these paths reaches the disk: the folder is judged first.
  EXPECT_EQ(disk_.queries, 0);

  // The folder itself is fine here, but a disk that cannot be asked gives the same status as no
  // directory, again without touching the sizes.
  disk_.fails = true;
  EXPECT_EQ(Check("folder", 1), trovix::kArchiveFolderNotDirectory);
  EXPECT_EQ(disk_.queries, 1);
  EXPECT_EQ(total_, -7);
  EXPECT_EQ(available_, -7);
}

TEST_F(ArchiveFolderCheck, UnreadableAndUnwritableFoldersAsAnOrdinaryUser) {
  ::chmod(dir_.Path().c_str(), 0755);
  // The temporary directory was opened to 0755 above so that another user can reach the two
  // folders in it. Mode 0333 then takes away reading and 0555 takes away writing.
  std::filesystem::create_directory(dir_.File("noread"));
  std::filesystem::create_directory(dir_.File("nowrite"));
  ::chmod(dir_.File("noread").c_str(), 0333);
  ::chmod(dir_.File("nowrite").c_str(), 0555);
  const auto statusAsUser = [&](const std::string& name) {
    // Permission bits do not stop root, so the check runs in a child process that can give up its
    // rights without affecting the other tests. The child reports through its exit code: 100 if it
    // could not change user, 101 if a size was touched, otherwise the status. A child that did not
    // exit normally gives -1.
    const int status = test_support::RunIsolated([&] {
      if (!test_support::BecomeUnprivilegedIfRoot()) return 100;
      int total = -7;
      int available = -7;
      const int code = CheckArchiveFolder(Q(dir_.File(name)), 1, kFloor, &total, &available, disk_.Query());
      return total == -7 && available == -7 ? code : 101;
    });
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  EXPECT_EQ(statusAsUser("noread"), trovix::kArchiveFolderUnreadable);
  EXPECT_EQ(statusAsUser("nowrite"), trovix::kArchiveFolderUnwritable);
}

TEST_F(ArchiveFolderCheck, TheLimitMustStayBelowTheSpaceAvailable) {
  disk_.available = 10 * kGiB + kGiB / 2;  // 10.5 GiB free: 10 whole GB
  // The comparison is strict: with 10 whole GB available a limit of 10 is too much and 9 is fine,
  // although 10.5 GiB are really free.
  EXPECT_EQ(Check("", 10), trovix::kArchiveFolderTooSmall);
  EXPECT_EQ(available_, 10);
  EXPECT_EQ(total_, 100);
  EXPECT_EQ(Check("", 9), trovix::kArchiveFolderGood);
  EXPECT_EQ(available_, 10);
  EXPECT_EQ(total_, 100);
  EXPECT_EQ(Check("", 0), trovix::kArchiveFolderGood);
  // A negative limit means no size limit, so there is nothing to compare.
  EXPECT_EQ(Check("", -1), trovix::kArchiveFolderGood);
  EXPECT_EQ(disk_.queries, 4);  // the disk is asked every time

  // Either output may be left out.
  EXPECT_EQ(CheckArchiveFolder(Q(dir_.Path()), 20, kFloor, nullptr, nullptr, disk_.Query()),
            trovix::kArchiveFolderTooSmall);
}

TEST_F(ArchiveFolderCheck, TheArchiveInTheFolderCountsAsAvailable) {
  // 3.5 GiB of fragments and 10.7 GiB free: 3 + 10, each cut off alone.
  MakeArchiveDb(dir_.Path(), {2 * std::int64_t(kGiB), std::int64_t(kGiB + kGiB / 2)});
  disk_.available = 10 * kGiB + kGiB * 7 / 10;
  const std::string before = test_support::ReadFile(dir_.File("archive.db"));
  test_support::LogCapture log;
  EXPECT_EQ(Check("", 12), trovix::kArchiveFolderGood);
  EXPECT_EQ(available_, 13);
  // The separate cuts matter here: 3.5 + 10.7 is 14.2, which would be cut to 14 and let a limit of
  // 13 pass.
  EXPECT_EQ(Check("", 13), trovix::kArchiveFolderTooSmall);
  EXPECT_TRUE(log.Messages().empty());
  // Only read: the database is as it was and nothing was added beside it.
  EXPECT_EQ(test_support::ReadFile(dir_.File("archive.db")), before);
  // The listing catches a journal or WAL file left beside the database, which comparing the
  // database's bytes would miss.
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(dir_.Path())) files.push_back(entry.path().filename());
  EXPECT_EQ(files, std::vector<std::string>{"archive.db"});
}

// Below the recorder's free-space floor nothing would be recorded, whatever
// the size limit: said before the limit. The archive already in the folder
// is what the recorder frees first.
TEST_F(ArchiveFolderCheck, ADiskBelowTheFreeSpaceFloorIsToldFirst) {
  // The free space and the archive are added and compared with the floor. With 120 MiB free and a
  // 1 GB archive that is 120 + 1024 = 1144 MiB: enough for a floor of 256, too little for 2048.
  // Exactly 256 free passes a floor of 256, and a floor of -1 turns the test off.
  const struct {
    const char* what;
    std::uint64_t freeMiB;
    int archiveGb;
    int floorMiB;
    int limit;
    ArchiveFolderStatus_t status;
  } cases[] = {
      {"120 MiB free, the default floor", 120, 0, kFloor, 10, trovix::kArchiveFolderBelowFloor},
      {"a MiB short, no size limit", 255, 0, 256, -1, trovix::kArchiveFolderBelowFloor},
      {"at the floor", 256, 0, 256, -1, trovix::kArchiveFolderGood},
      {"no floor", 120, 0, -1, -1, trovix::kArchiveFolderGood},
      {"a floor of 0", 0, 0, 0, -1, trovix::kArchiveFolderGood},
      {"no floor, a limit too large", 120, 0, -1, 10, trovix::kArchiveFolderTooSmall},
      {"an archive there to free the floor from", 120, 1, 256, 0, trovix::kArchiveFolderGood},
      {"an archive there smaller than the floor", 120, 1, 2048, 0, trovix::kArchiveFolderBelowFloor},
      {"above the floor, a limit too large", 20 * 1024, 0, 256, 30, trovix::kArchiveFolderTooSmall},
  };
  for (const auto& c : cases) {
    // The extra half MiB makes sure that free space is cut and not rounded: 255.5 MiB counts as
    // 255 and stays below a floor of 256.
    const trovix::FolderSpace space{trovix::kArchiveFolderGood, 100 * kGiB, c.freeMiB * kMiB + kMiB / 2};
    int total = -7;
    int available = -7;
    // This step takes space already measured and an archive size already read, so the table needs
    // neither a disk nor a database.
    EXPECT_EQ(trovix::CompleteArchiveFolderCheck(space, c.archiveGb, c.limit, c.floorMiB, &total, &available), c.status)
        << c.what;
    EXPECT_EQ(trovix::FreeMiB(space), static_cast<std::int64_t>(c.freeMiB)) << c.what;
    EXPECT_EQ(total, 100) << c.what;
    // Free space counts in whole GB only: 120 MiB adds 0, and 20 * 1024 MiB adds 20.
    EXPECT_EQ(available, c.archiveGb + static_cast<int>(c.freeMiB / 1024)) << c.what;
  }

  // The disk as the check asks it.
  disk_.available = 120 * kMiB;
  // Both objections apply, since a limit of 10 is also not below 0 GB. The floor is reported
  // first, and only without it does the limit show as the reason.
  EXPECT_EQ(Check("", 10), trovix::kArchiveFolderBelowFloor);
  EXPECT_EQ(total_, 100);
  EXPECT_EQ(available_, 0);
  EXPECT_EQ(Check("", 10, -1), trovix::kArchiveFolderTooSmall);
}

TEST_F(ArchiveFolderCheck, DatabasesThatHoldNoSizeCountAsEmpty) {
  // All four folders should report these 4 GB, so any size wrongly taken from a database would
  // show in available_.
  disk_.available = 4 * kGiB;
  for (const char* name : {"nodb", "emptytable", "notadb", "nosuchtable"}) {
    std::filesystem::create_directory(dir_.File(name));
  }
  MakeArchiveDb(dir_.File("emptytable"), {});
  std::ofstream(dir_.File("notadb/archive.db")) << "this is no database, but long enough to be read as one........";
  sqlite3xx::Database(dir_.File("nosuchtable/archive.db")).Execute("CREATE TABLE other (x INTEGER)");

  test_support::LogCapture log;
  EXPECT_EQ(Check("nodb", 1), trovix::kArchiveFolderGood);
  EXPECT_EQ(available_, 4);
  EXPECT_FALSE(std::filesystem::exists(dir_.File("nodb/archive.db")));  // never created
  EXPECT_EQ(Check("emptytable", 1), trovix::kArchiveFolderGood);
  EXPECT_EQ(available_, 4);
  // A folder without a database and a table without rows are normal states and stay silent. The
  // two broken databases below are logged as errors, yet the folder still counts as good.
  EXPECT_TRUE(log.Messages().empty());

  EXPECT_EQ(Check("notadb", 1), trovix::kArchiveFolderGood);
  EXPECT_EQ(available_, 4);
  EXPECT_EQ(Check("nosuchtable", 1), trovix::kArchiveFolderGood);
  EXPECT_EQ(available_, 4);
  const std::vector<std::string> messages = log.Messages("trovix");
  // Exactly one message for each broken database; the test ends here otherwise, as both are
  // indexed below.
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0].rfind("Failed to get archive size: ", 0), 0u) << messages[0];
  EXPECT_NE(messages[0].find("file is not a database"), std::string::npos) << messages[0];
  EXPECT_NE(messages[1].find("no such table: archive"), std::string::npos) << messages[1];
  EXPECT_EQ(log.Records()[0].severity, unsigned(ulxlog::kError));
}

TEST_F(ArchiveFolderCheck, OnlyTheLastFolderReadIsRemembered) {
  std::filesystem::create_directory(dir_.File("a"));
  std::filesystem::create_directory(dir_.File("b"));
  // With nothing free, available_ shows the archive size alone. The first check still passes the
  // floor, because the 2 GB archive counts as 2048 MiB against 256.
  disk_.available = 0;
  MakeArchiveDb(dir_.File("a"), {std::int64_t(2 * kGiB)});
  EXPECT_EQ(Check("a", 0), trovix::kArchiveFolderGood);
  EXPECT_EQ(available_, 2);

  // Adds to the 2 GiB already in the table, so the file now holds 5 GiB while the remembered size
  // stays at 2.
  MakeArchiveDb(dir_.File("a"), {std::int64_t(3 * kGiB)});
  Check("a", 0);
  EXPECT_EQ(available_, 2);  // the same folder twice: read once

  // The status is ignored here: only the move to another folder matters, as it replaces the
  // remembered one and makes the next check of "a" read its file again.
  Check("b", 0);
  EXPECT_EQ(available_, 0);
  Check("a", 0);
  EXPECT_EQ(available_, 5);  // read again after another folder
}

// Whatever is named "archive.db", reading it returns, and the folder keeps
// every byte and file it had: nothing is opened that could block, no work is
// endless, and no journal file is read, made, rolled back or removed.
TEST_F(ArchiveFolderCheck, ReadingTheArchiveNeverWaitsNorWrites) {
  // 2147483648 bytes are 2 GiB and 1073741824 are 1 GiB, which makes the 3 GB expected of the
  // WAL-mode case.
  const std::string fragments =
      "CREATE TABLE archive (id INTEGER PRIMARY KEY, fragmentSize INTEGER);"
      "INSERT INTO archive (fragmentSize) VALUES (2147483648), (1073741824);";
  const struct {
    const char* name;
    std::function<void(const test_support::TempDir&)> make;
    int gigabytes;
    bool unreadable;
  } cases[] = {
      {"a FIFO", [](const test_support::TempDir& d) { ASSERT_EQ(::mkfifo(d.File("archive.db").c_str(), 0644), 0); }, 0,
       true},
      {"an endless view",
       [](const test_support::TempDir& d) {
         // The view counts upwards with no end condition, so adding up its rows would never
         // finish; the reading has to give up by itself.
         sqlite3xx::Database(d.File("archive.db"))
             .Execute(
                 "CREATE VIEW archive AS WITH RECURSIVE n(fragmentSize) AS (SELECT 1 UNION ALL"
                 " SELECT fragmentSize + 1 FROM n) SELECT fragmentSize FROM n");
       },
       0, true},
      {"a WAL-mode database",
       [&fragments](const test_support::TempDir& d) {
         // Closing the last connection folds the WAL into the database and removes it, so the
         // folder holds one complete file. An ordinary SQLite open of such a file may create -wal
         // and -shm files beside it, which the snapshots would reveal.
         sqlite3xx::Database(d.File("archive.db")).Execute("PRAGMA journal_mode=WAL;" + fragments);
       },
       3, false},
      {"an empty file with a WAL beside it",
       [](const test_support::TempDir& d) {
         // SQLite may delete a WAL it finds beside an empty database, so this pair shows whether
         // the check leaves both files in place.
         std::ofstream(d.File("archive.db"));
         std::ofstream(d.File("archive.db-wal")) << std::string(100, 'w');
       },
       0, true},
      {"a damaged file with a WAL beside it",
       [](const test_support::TempDir& d) {
         std::ofstream(d.File("archive.db")) << std::string(8192, 'x');
         std::ofstream(d.File("archive.db-wal")) << std::string(100, 'w');
       },
       0, true},
      {"a hot journal", [](const test_support::TempDir& d) { test_support::WriteInterruptedDatabase(d, false, false); },
       0, true},
  };
  disk_.available = 4 * kGiB;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test_support::TempDir folder;
    c.make(folder);
    const std::map<std::string, std::string> before = Snapshot(folder.Path());
    // Starts with a size that no case expects, so a check that never fills it in fails.
    trovix::ArchiveSize archive{-1, false};
    {
      // The watchdog lives only in this block, so it times the check alone and not the making of
      // the files or the snapshots.
      const test_support::Watchdog watchdog(std::string("reading ") + c.name);
      test_support::LogCapture log;
      EXPECT_EQ(CheckArchiveFolder(Q(folder.Path()), 1, kFloor, nullptr, &available_, disk_.Query(), &archive),
                trovix::kArchiveFolderGood);
    }
    EXPECT_EQ(archive.gigabytes, c.gigabytes);
    EXPECT_EQ(archive.unreadable, c.unreadable);
    // An archive that cannot be read adds 0 and leaves 4 GB; the WAL-mode one gives 4 + 3 = 7.
    EXPECT_EQ(available_, 4 + c.gigabytes);
    const std::map<std::string, std::string> after = Snapshot(folder.Path());
    // Compared inside EXPECT_TRUE so that a failure prints the file names only; EXPECT_EQ would
    // print the maps with the files' bytes.
    EXPECT_TRUE(after == before) << "before: " << Names(before) << "after: " << Names(after);
  }
}

}  // namespace
