// Recovery of an archive folder's database, and the SQLite wrapper under it.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "platform/videoarchive/recovery.h"
#include "platform/vscore/file.h"
#include "platform/vscore/sqlite3xx.h"
#include "test_paths.h"

namespace {

// Runs the recovery of an archive folder's database on a temporary folder and reads the result
// back through new read-only connections. The constructor lays out two fragments, one of them in a
// subfolder, and a file that is no fragment. The tests then leave the database missing, damage it
// or give it a wrong table, call the recovery and compare the rows and the folder's entries. The
// last test uses the SQLite wrapper alone, without the fixture.
class ArchiveRecovery : public ::testing::Test {
 protected:
  ArchiveRecovery() {
    // The two sizes differ, so a row with the other fragment's size would show; together they make
    // the 30 expected of SizeSum.
    Write("a.daxo", std::string(10, 'a'));
    utils::MakeDirectory(dir_.File("2024"));
    Write("2024/b.daxo", std::string(20, 'b'));
    Write("notes.txt", "not a fragment");
  }
  void Write(const std::string& name, const std::string& content) {
    std::ofstream(dir_.File(name), std::ios::binary) << content;
  }
  std::string Database() const { return dir_.File("archive.db"); }
  // "path=size" of every row, in path order.
  std::vector<std::string> Rows() const {
    // A read-only connection does not create the file, so a recovery that wrote no database ends
    // in an error here and not in an empty list.
    sqlite3xx::Database database(Database(), sqlite3xx::Database::kReadOnly);
    sqlite3xx::Statement rows(database, "SELECT path, fragmentSize FROM archive ORDER BY path");
    std::vector<std::string> result;
    while (rows.Step()) result.push_back(rows.ColumnText(0) + "=" + std::to_string(rows.ColumnInt64(1)));
    return result;
  }
  // What the desktop reads for the archive's size.
  double SizeSum() const {
    sqlite3xx::Database database(Database(), sqlite3xx::Database::kReadOnly);
    sqlite3xx::Statement sum(database, "SELECT SUM(fragmentSize) FROM archive");
    return sum.Step() ? sum.ColumnDouble(0) : 0;
  }
  std::vector<std::string> Entries() const {
    std::vector<std::string> names;
    utils::GetDirectoryContents(dir_.Path(), &names);
    return names;
  }

  test_support::TempDir dir_;
};

TEST_F(ArchiveRecovery, MissingDatabaseIsBuiltFromTheFragments) {
  local_arc::RecoveryArchiveDb(dir_.Path());
  // SQLite compares text byte by byte by default, and '2' sorts before 'a', so the fragment in the
  // subfolder comes first.
  EXPECT_EQ(Rows(), (std::vector<std::string>{"2024/b.daxo=20", "a.daxo=10"}));
  EXPECT_EQ(SizeSum(), 30);
}

TEST_F(ArchiveRecovery, DamagedDatabaseIsKeptAsideAndReplaced) {
  // A real header has a NUL byte after "SQLite format 3"; here a space stands there, so SQLite
  // does not take the file for a database.
  const std::string garbage = "SQLite format 3 -- but nothing of a database follows";
  Write("archive.db", garbage);
  local_arc::RecoveryArchiveDb(dir_.Path());
  EXPECT_EQ(Rows(), (std::vector<std::string>{"2024/b.daxo=20", "a.daxo=10"}));
  std::vector<std::string> aside;
  for (const std::string& name : Entries()) {
    if (name.rfind("archive.db.damaged-", 0) == 0) aside.push_back(name);
  }
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_EQ(test_support::ReadFile(dir_.File(aside[0])), garbage);
}

TEST_F(ArchiveRecovery, TableWithoutItsColumnsIsRebuiltAndOtherTablesStay) {
  {
    // The block closes this connection before the recovery opens the same file.
    sqlite3xx::Database database(Database());
    database.Execute("CREATE TABLE archive (id INTEGER); CREATE TABLE events (name TEXT);"
                     "INSERT INTO events VALUES ('motion')");
  }
  local_arc::RecoveryArchiveDb(dir_.Path());
  EXPECT_EQ(Rows(), (std::vector<std::string>{"2024/b.daxo=20", "a.daxo=10"}));
  sqlite3xx::Database database(Database(), sqlite3xx::Database::kReadOnly);
  sqlite3xx::Statement events(database, "SELECT name FROM events");
  ASSERT_TRUE(events.Step());
  EXPECT_EQ(events.ColumnText(0), "motion");
}

TEST_F(ArchiveRecovery, SoundDatabaseIsLeftAsItIs) {
  local_arc::RecoveryArchiveDb(dir_.Path());
  // Written after the first recovery: if the second one rebuilt the table, a third row "c.daxo=12"
  // would appear.
  Write("c.daxo", "new fragment");
  local_arc::RecoveryArchiveDb(dir_.Path());
  EXPECT_EQ(Rows(), (std::vector<std::string>{"2024/b.daxo=20", "a.daxo=10"}));
  EXPECT_EQ(Entries(), (std::vector<std::string>{"2024", "a.daxo", "archive.db", "c.daxo", "notes.txt"}));
}

TEST_F(ArchiveRecovery, FailuresThrow) {
  EXPECT_THROW(local_arc::RecoveryArchiveDb(dir_.File("missing")), std::runtime_error);
  EXPECT_THROW(local_arc::RecoveryArchiveDb(""), std::runtime_error);
  EXPECT_THROW(local_arc::RecoveryArchiveDb(dir_.File("a.daxo")), std::runtime_error);
}

TEST(Sqlite3xx, ErrorsCarrySqliteMessages) {
  test_support::TempDir dir;
  EXPECT_THROW(sqlite3xx::Database(dir.File("missing.db"), sqlite3xx::Database::kReadOnly), sqlite3xx::Error);
  sqlite3xx::Database database(dir.File("x.db"));
  try {
    sqlite3xx::Statement statement(database, "SELECT v FROM nowhere");
    FAIL() << "prepared";
  } catch (const sqlite3xx::Error& e) {
    EXPECT_NE(std::string(e.what()).find("no such table: nowhere"), std::string::npos) << e.what();
  }
  database.Execute("CREATE TABLE t (v INTEGER)");
  {
    // The transaction leaves its block without a commit, so the insert must be undone and the
    // count below is 0.
    sqlite3xx::Transaction dropped(database);
    database.Execute("INSERT INTO t VALUES (1)");
  }
  sqlite3xx::Statement count(database, "SELECT COUNT(*) FROM t");
  ASSERT_TRUE(count.Step());
  EXPECT_EQ(count.ColumnInt64(0), 0);
}

}  // namespace
