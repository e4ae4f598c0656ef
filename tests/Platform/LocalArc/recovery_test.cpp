// Recovery of an archive folder's database, and the SQLite wrapper under it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "interrupted_database.h"
#include "log_capture.h"
#include "platform/local_arc/archive.h"
#include "platform/local_arc/recovery.h"
#include "platform/vscore/sqlite/sqlite3xx.h"
#include "platform/vscore/utils/file.h"
#include "recorded_stream.h"
#include "test_paths.h"
#include "watchdog.h"

namespace {

// Marks the folder as an archive, as the recorder does when it makes one.
void WriteIdentity(const std::string& folder) {
  // The temporary stream closes at the end of the statement, so the identity is on file before the
  // function returns and a recovery can read it.
  std::ofstream(folder + "/archive.id") << "0123456789abcdef0123456789abcdef\n";
}

// gtest builds a new fixture for each test, so each one starts from its own folder: an identity,
// fragments of 10 and 20 bytes, a file that is no fragment, and no database. Tests add damage or
// changes, call the recovery, then compare the index through a fresh connection.
class ArchiveRecovery : public ::testing::Test {
 protected:
  ArchiveRecovery() {
    WriteIdentity(dir_.Path());
    Write("a.daxo", std::string(10, 'a'));
    // The subfolder has to exist before the next line, because a stream creates no directories and
    // its failure to open would pass silently here.
    utils::MakeDirectory(dir_.File("2024"));
    Write("2024/b.daxo", std::string(20, 'b'));
    // No expected row list names this file, so a recovery that indexed whatever it found in the
    // folder would fail the comparisons.
    Write("notes.txt", "not a fragment");
  }
  void Write(const std::string& name, const std::string& content) {
    // Opening truncates, so writing to a name that exists replaces its whole content. The tests
    // rely on this to turn a good database into garbage.
    std::ofstream(dir_.File(name), std::ios::binary) << content;
  }
  std::string Database() const { return dir_.File("archive.db"); }
  // "path=size" of every row, in path order.
  std::vector<std::string> Rows() const {
    // Read-only, so that looking at the result cannot create a database the recovery failed to
    // make; a missing file throws instead.
    sqlite3xx::Database database(Database(), sqlite3xx::Database::kReadOnly);
    // The order is by bytes, and digits come before letters: "2024/b.daxo" is listed ahead of
    // "a.daxo" in the expected values.
    sqlite3xx::Statement rows(database, "SELECT path, fragmentSize FROM archive ORDER BY path");
    std::vector<std::string> result;
    while (rows.Step()) result.push_back(rows.ColumnText(0) + "=" + std::to_string(rows.ColumnInt64(1)));
    return result;
  }
  // What the desktop reads for the archive's size.
  double SizeSum() const {
    sqlite3xx::Database database(Database(), sqlite3xx::Database::kReadOnly);
    sqlite3xx::Statement sum(database, "SELECT SUM(fragmentSize) FROM archive");
    // SUM without GROUP BY gives one row even for an empty table, holding NULL, so the 0 is for a
    // step that yields no row at all.
    return sum.Step() ? sum.ColumnDouble(0) : 0;
  }
  // Names of one level: "2024" is listed, what lies inside it is not. Callers compare the result
  // with exact lists, so its order matters too.
  std::vector<std::string> Entries() const {
    std::vector<std::string> names;
    utils::GetDirectoryContents(dir_.Path(), &names);
    return names;
  }

  test_support::TempDir dir_;
};

TEST_F(ArchiveRecovery, MissingDatabaseIsBuiltFromTheFragments) {
  local_arc::RecoveryArchiveDb(dir_.Path());
  EXPECT_EQ(Rows(), (std::vector<std::string>{"2024/b.daxo=20", "a.daxo=10"}));
  // 10 + 20 bytes. Whole numbers this small are exact in a double, so plain equality is enough.
  EXPECT_EQ(SizeSum(), 30);
}

TEST_F(ArchiveRecovery, DamagedDatabaseIsKeptAsideAndReplaced) {
  // A real header has a zero byte after "SQLite format 3"; here the sixteenth byte is a space, so
  // SQLite reports that the file is not a database.
  const std::string garbage = "SQLite format 3 -- but nothing of a database follows";
  Write("archive.db", garbage);
  local_arc::RecoveryArchiveDb(dir_.Path());
  EXPECT_EQ(Rows(), (std::vector<std::string>{"2024/b.daxo=20", "a.daxo=10"}));
  std::vector<std::string> aside;
  for (const std::string& name : Entries()) {
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test. What follows the prefix is left open, so the copy has to be looked up by listing the
    // folder.
    if (name.rfind("archive.db.damaged-", 0) == 0) aside.push_back(name);
  }
  // Fatal on a mismatch, because the next line reads the first element.
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_EQ(test_support::ReadFile(dir_.File(aside[0])), garbage);
}

// The database that replaces a damaged one may be read by whom the damaged
// one could be, and no one else, whatever the umask.
TEST_F(ArchiveRecovery, TheRebuiltDatabaseKeepsTheDamagedOnesMode) {
  // With this mask a file created as 0664 ends up as 0644, and so does SQLite's default. None of
  // the three modes below is 0644, so each must have been carried over from the damaged file. The
  // mask belongs to the whole process, hence the saved value.
  const mode_t mask = ::umask(022);
  for (const mode_t mode : {0640, 0600, 0664}) {
    Write("archive.db", "SQLite format 3 -- but nothing of a database follows");
    // Set after the write and on every pass: truncating an existing file keeps its old mode, which
    // here is the one from the previous pass.
    ASSERT_EQ(::chmod(Database().c_str(), mode), 0);
    local_arc::RecoveryArchiveDb(dir_.Path());
    struct stat status {};
    ASSERT_EQ(::stat(Database().c_str(), &status), 0);
    // The mask drops the file type bits that stat puts in the same field and keeps the permission
    // bits with setuid, setgid and sticky.
    EXPECT_EQ(status.st_mode & 07777, mode) << std::oct << mode;
    EXPECT_EQ(Rows(), (std::vector<std::string>{"2024/b.daxo=20", "a.daxo=10"}));
  }
  ::umask(mask);
}

// SQLite rolls a hot journal back, or merges a WAL, when it opens the file:
// a damaged database is kept aside with its journal files as they were.
TEST_F(ArchiveRecovery, DamagedDatabaseIsKeptAsideWithItsJournalFilesUntouched) {
  for (const bool wal : {false, true}) {
    SCOPED_TRACE(wal ? "WAL" : "hot journal");
    test_support::TempDir archive;
    // The contents are taken before the recovery, keyed by file name. The last argument asks for
    // the damaged variant; the test of a sound database passes false.
    const std::map<std::string, std::string> before = test_support::WriteInterruptedDatabase(archive, wal, true);
    WriteIdentity(archive.Path());
    // The one fragment of this folder, so a rebuilt index is told apart from the old content by
    // holding just its row.
    std::ofstream(archive.File("a.daxo"), std::ios::binary) << std::string(10, 'a');
    local_arc::RecoveryArchiveDb(archive.Path());

    std::vector<std::string> names;
    utils::GetDirectoryContents(archive.Path(), &names);
    std::string aside;
    for (const std::string& name : names) {
      // The journal files are kept under the same prefix with their usual endings. Leaving those
      // out finds the main file, whose name the others are built from.
      if (name.rfind("archive.db.damaged-", 0) == 0 && name.find("-journal") == std::string::npos &&
          name.find("-wal") == std::string::npos && name.find("-shm") == std::string::npos) {
        aside = name;
      }
    }
    ASSERT_FALSE(aside.empty());
    for (const auto& file : before) {
      // Swaps the leading "archive.db" for the kept name: "archive.db-wal" becomes the kept name
      // plus "-wal". SQLite finds a journal by its database's name, so the copy can still be
      // recovered only if the endings stay attached.
      const std::string kept = aside + file.first.substr(std::string("archive.db").size());
      // Compared inside EXPECT_TRUE so that a failure prints the two names and not the binary
      // contents.
      EXPECT_TRUE(test_support::ReadFile(archive.File(kept)) == file.second) << kept << " differs from " << file.first;
    }
    sqlite3xx::Database database(archive.File("archive.db"), sqlite3xx::Database::kReadOnly);
    sqlite3xx::Statement rows(database, "SELECT path FROM archive");
    ASSERT_TRUE(rows.Step());
    EXPECT_EQ(rows.ColumnText(0), "a.daxo");
    // Tables t and u belong to the interrupted database. Finding either here would mean that old
    // content, or a journal left under the old name, got into the new one.
    sqlite3xx::Statement tables(database, "SELECT COUNT(*) FROM sqlite_master WHERE name IN ('t', 'u')");
    ASSERT_TRUE(tables.Step());
    EXPECT_EQ(tables.ColumnInt64(0), 0);
  }
}

// A sound one is recovered by SQLite itself, keeps its tables, and no copy
// stays aside.
TEST_F(ArchiveRecovery, SoundDatabaseWithJournalFilesIsRecoveredInPlace) {
  for (const bool wal : {false, true}) {
    SCOPED_TRACE(wal ? "WAL" : "hot journal");
    test_support::TempDir archive;
    test_support::WriteInterruptedDatabase(archive, wal, false);
    WriteIdentity(archive.Path());
    local_arc::RecoveryArchiveDb(archive.Path());
    std::vector<std::string> names;
    utils::GetDirectoryContents(archive.Path(), &names);
    // Looks for the word anywhere in the name, so a journal file set aside on its own would be
    // caught as well.
    for (const std::string& name : names) EXPECT_EQ(name.find("damaged"), std::string::npos) << name;
    sqlite3xx::Database database(archive.File("archive.db"), sqlite3xx::Database::kReadOnly);
    // Preparing this needs both tables to exist, so a lost table throws here instead of counting
    // as 0.
    sqlite3xx::Statement counts(database, "SELECT (SELECT COUNT(*) FROM t), (SELECT COUNT(*) FROM u)");
    ASSERT_TRUE(counts.Step());
    // The rows of t survive in both cases; just the interrupted work on u depends on the kind of
    // journal.
    EXPECT_EQ(counts.ColumnInt64(0), 100);
    EXPECT_EQ(counts.ColumnInt64(1), wal ? 100 : 0);  // committed into the WAL; rolled back
  }
}

TEST_F(ArchiveRecovery, TableWithoutItsColumnsIsRebuiltAndOtherTablesStay) {
  {
    // The inner scope closes this connection before the recovery opens the file, so no lock or
    // journal of the test's own is in the way.
    sqlite3xx::Database database(Database());
    database.Execute(
        "CREATE TABLE archive (id INTEGER); CREATE TABLE events (name TEXT);"
        "INSERT INTO events VALUES ('motion')");
  }
  local_arc::RecoveryArchiveDb(dir_.Path());
  EXPECT_EQ(Rows(), (std::vector<std::string>{"2024/b.daxo=20", "a.daxo=10"}));
  sqlite3xx::Database database(Database(), sqlite3xx::Database::kReadOnly);
  // The row survives only if the recovery replaced the one table inside the file; setting the
  // whole file aside would have lost it.
  sqlite3xx::Statement events(database, "SELECT name FROM events");
  ASSERT_TRUE(events.Step());
  EXPECT_EQ(events.ColumnText(0), "motion");
}

// A sound database keeps its rows; a fragment that has none gets one, a row
// whose file is gone goes, and a row that claims another size than its
// file's (a fragment left open) is read anew from the file.
TEST_F(ArchiveRecovery, SoundDatabaseKeepsItsRowsAndAgreesWithTheFolder) {
  // The first run builds the index that the second one has to keep. Between them each kind of
  // disagreement is made once: a file without a row, a wrong size, a row without a file.
  local_arc::RecoveryArchiveDb(dir_.Path());
  Write("c.daxo", "new fragment");
  {
    sqlite3xx::Database database(Database());
    database.Execute("UPDATE archive SET fragmentSize = 99 WHERE path = 'a.daxo'");
  }
  ASSERT_TRUE(utils::Remove(dir_.File("2024/b.daxo")));
  local_arc::RecoveryArchiveDb(dir_.Path());
  // The 99 is back to the file's 10 bytes, the removed fragment's row is gone, and "new fragment"
  // is 12 bytes long.
  EXPECT_EQ(Rows(), (std::vector<std::string>{"a.daxo=10", "c.daxo=12"}));
  // The exact list also shows that no damaged copy and no journal file stays behind, and that the
  // emptied subfolder is left in place.
  EXPECT_EQ(Entries(), (std::vector<std::string>{"2024", "a.daxo", "archive.db", "archive.id", "c.daxo", "notes.txt"}));
}

// The recovery mode says what it did, and clearly when there is no folder.
TEST_F(ArchiveRecovery, WhatItDidIsLogged) {
  test_support::LogCapture log;
  local_arc::RecoveryArchiveDb(dir_.Path());
  EXPECT_TRUE(log.Contains("table rebuilt from the fragments; rows written: 2,"))
      << ::testing::PrintToString(log.Messages());
  // Cleared between the runs, so each check sees the messages of the latest recovery alone.
  log.Clear();
  Write("c.daxo", "new fragment");
  ASSERT_TRUE(utils::Remove(dir_.File("a.daxo")));
  local_arc::RecoveryArchiveDb(dir_.Path());
  // The written row is that of c.daxo and the removed one that of a.daxo. The untouched
  // 2024/b.daxo is in neither count.
  EXPECT_TRUE(
      log.Contains("table kept; rows written: 1, rows of missing files removed: 1, torn fragments cut at their last "
                   "whole packet: 0"))
      << ::testing::PrintToString(log.Messages());
  log.Clear();
  Write("archive.db", "SQLite format 3 -- but nothing of a database follows");
  local_arc::RecoveryArchiveDb(dir_.Path());
  EXPECT_TRUE(log.Contains("damaged database kept as " + Database() + ".damaged-"));
  log.Clear();
  EXPECT_THROW(local_arc::RecoveryArchiveDb(dir_.File("missing")), std::runtime_error);
  EXPECT_TRUE(log.Contains("the archive folder `" + dir_.File("missing") + "' does not exist"));
}

// Only a folder that holds an archive is recovered: an empty one (an
// unmounted disk's mount point) and the data directory above an archive
// (its fragments lie a level deeper than an archive's) are refused naming
// why, with nothing written. An archive whose identity and index are lost
// is known by its fragments where the recorder put them.
TEST(ArchiveRecoveryFolder, OnlyAFolderThatHoldsAnArchiveIsRecovered) {
  test_support::TempDir dir;
  const std::string archive = dir.File("data/archive");
  {
    // Writer and archive live in this scope and are gone before a recovery starts, the writer
    // first, so nothing still records into the folder.
    const auto recorded = std::make_shared<local_arc::Archive>(archive, local_arc::ArchiveLimits());
    local_arc::StreamWriter writer(recorded, "7", 1);
    writer.Begin(test_support::MakeRecordedHead("7", 1, 1'700'000'000'000'000));
    for (const test_support::RecordedPacket& packet : test_support::MakeRecordedStream(2)) {
      writer.Write(packet.View(), 1'700'000'000'000'000 + packet.decodeUs);
    }
  }
  ASSERT_TRUE(utils::MakeDirectory(dir.File("empty")));
  // The order matters: the last case deletes the identity and index of the archive that the second
  // one expects to be named in its refusal.
  const struct {
    const char* name;
    std::string folder;
    std::string refused;  // empty: recovered
  } cases[] = {
      {"empty", dir.File("empty"), "the folder `" + dir.File("empty") + "' holds no archive"},
      {"the data directory above an archive", dir.File("data"),
       "the folder `" + dir.File("data") +
           "' holds no archive (no archive.id, and no fragment where the recorder puts them); nothing was written; "
           "the archive `" +
           archive + "' is below it"},
      {"an archive without its identity and index", archive, ""},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    if (test.refused.empty()) {
      ASSERT_TRUE(utils::Remove(archive + "/archive.id") && utils::Remove(archive + "/archive.db"));
      // The recovery returns its summary as text. The comma after the 1 keeps a count such as 10
      // from matching.
      EXPECT_NE(local_arc::RecoveryArchiveDb(test.folder).find("rows written: 1,"), std::string::npos);
      continue;
    }
    std::vector<std::string> before;
    utils::GetDirectoryContents(test.folder, &before);
    try {
      local_arc::RecoveryArchiveDb(test.folder);
      // Not fatal, so the comparison of the folder below still runs and shows what a wrong
      // recovery left there.
      ADD_FAILURE() << "recovered";
    } catch (const std::runtime_error& e) {
      // Position 0 means that the message starts with the expected text; more may follow it.
      EXPECT_EQ(std::string(e.what()).find(test.refused), 0u) << e.what();
    }
    std::vector<std::string> after;
    utils::GetDirectoryContents(test.folder, &after);
    EXPECT_EQ(after, before);
  }
}

TEST_F(ArchiveRecovery, FailuresThrow) {
  // A folder that does not exist, an empty path, and a path that names a regular file.
  EXPECT_THROW(local_arc::RecoveryArchiveDb(dir_.File("missing")), std::runtime_error);
  EXPECT_THROW(local_arc::RecoveryArchiveDb(""), std::runtime_error);
  EXPECT_THROW(local_arc::RecoveryArchiveDb(dir_.File("a.daxo")), std::runtime_error);
}

// What a name names by now is never opened: here a FIFO, whose open would
// wait for a writer.
TEST(Sqlite3xx, ADescriptorIsReadAsTheFileItIsOpenOn) {
  test_support::TempDir dir;
  // The unnamed database is closed at the end of the statement, so the table is complete in the
  // file before it is opened and renamed below.
  sqlite3xx::Database(dir.File("a.db")).Execute("CREATE TABLE v (x INTEGER); INSERT INTO v VALUES (1)");
  const int fd = ::open(dir.File("a.db").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  // The descriptor follows the file, not its name: after the rename it still reads the table,
  // while the old name goes to the FIFO.
  ASSERT_EQ(::rename(dir.File("a.db").c_str(), dir.File("moved.db").c_str()), 0);
  ASSERT_EQ(::mkfifo(dir.File("a.db").c_str(), 0600), 0);
  // Set up before the open, which is the step that would hang if the wrapper went by the name.
  const test_support::Watchdog watchdog("a database opened on a descriptor");
  sqlite3xx::Database database(sqlite3xx::Database::Descriptor{fd});
  ::close(fd);  // the database keeps its own
  sqlite3xx::Statement value(database, "SELECT x FROM v");
  ASSERT_TRUE(value.Step());
  EXPECT_EQ(value.ColumnInt64(0), 1);
  // The descriptor was opened for reading, and the database on it refuses to write.
  EXPECT_THROW(database.Execute("INSERT INTO v VALUES (2)"), sqlite3xx::Error);
  EXPECT_THROW(sqlite3xx::Database(sqlite3xx::Database::Descriptor{-1}), sqlite3xx::Error);
}

TEST(Sqlite3xx, AProgressHandlerAndALengthLimitBoundAStatement) {
  constexpr int kInterrupted = 9;  // SQLITE_INTERRUPT
  constexpr int kTooBig = 18;      // SQLITE_TOOBIG
  test_support::TempDir dir;
  sqlite3xx::Database database(dir.File("x.db"));
  // The recursion has no end condition, so the view yields 1, 2, 3 and so on. Creating it runs
  // nothing; reading it to the end would not finish.
  database.Execute(
      "CREATE VIEW endless AS WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n) SELECT i FROM n");
  int checks = 0;
  // SQLite calls this about every 100 steps of its virtual machine, and a true result interrupts
  // the statement, here at the fiftieth call.
  database.SetProgressHandler(100, [&checks] { return ++checks == 50; });
  sqlite3xx::Statement sum(database, "SELECT SUM(i) FROM endless");
  try {
    // The sum needs all rows before it can give its first, so this one step stays inside SQLite
    // until the handler stops it.
    sum.Step();
    ADD_FAILURE() << "an endless view ended";
  } catch (const sqlite3xx::Error& e) {
    EXPECT_EQ(e.Code(), kInterrupted) << e.what();
  }
  EXPECT_EQ(checks, 50);

  database.SetProgressHandler(100, nullptr);
  database.SetLengthLimit(1000);
  // Exactly at the limit, which is inclusive. LIMIT 3 ends the endless view now that no handler
  // does.
  sqlite3xx::Statement fits(database, "SELECT length(randomblob(1000)) FROM endless LIMIT 3");
  while (fits.Step()) EXPECT_EQ(fits.ColumnInt64(0), 1000);
  EXPECT_EQ(checks, 50);  // removed
  // One byte over the limit. Preparing succeeds; the error comes when the step builds the value.
  sqlite3xx::Statement tooLong(database, "SELECT randomblob(1001)");
  try {
    tooLong.Step();
    ADD_FAILURE() << "no limit";
  } catch (const sqlite3xx::Error& e) {
    EXPECT_EQ(e.Code(), kTooBig) << e.what();
  }
}

TEST(Sqlite3xx, ErrorsCarrySqliteMessages) {
  test_support::TempDir dir;
  EXPECT_THROW(sqlite3xx::Database(dir.File("missing.db"), sqlite3xx::Database::kReadOnly), sqlite3xx::Error);
  sqlite3xx::Database database(dir.File("x.db"));
  try {
    // SQLite resolves table names while preparing, so the constructor throws and no step is
    // needed.
    sqlite3xx::Statement statement(database, "SELECT v FROM nowhere");
    FAIL() << "prepared";
  } catch (const sqlite3xx::Error& e) {
    EXPECT_NE(std::string(e.what()).find("no such table: nowhere"), std::string::npos) << e.what();
  }
  database.Execute("CREATE TABLE t (v INTEGER)");
  {
    // Leaves the scope without a commit, which has to roll the insert back: the count below is 0,
    // not 1.
    sqlite3xx::Transaction dropped(database);
    database.Execute("INSERT INTO t VALUES (1)");
  }
  sqlite3xx::Statement count(database, "SELECT COUNT(*) FROM t");
  ASSERT_TRUE(count.Step());
  EXPECT_EQ(count.ColumnInt64(0), 0);
}

}  // namespace
