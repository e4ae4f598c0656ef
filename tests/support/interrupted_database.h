// The files of an archive database as a writer that stopped mid-way left
// them, for tests of what reads or recovers such a folder.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "platform/vscore/sqlite/sqlite3xx.h"
#include "test_paths.h"

namespace test_support {

// Writes into the folder an "archive.db" left by a writer that stopped
// mid-way: a transaction spilled into the file with its hot journal beside
// it, or one committed into a WAL not merged yet. With damage, a page of
// table t that the transaction did not touch is overwritten. By name, the
// bytes of each file written.
inline std::map<std::string, std::string> WriteInterruptedDatabase(const TempDir& archive, bool wal, bool damaged) {
  TempDir writer;
  const std::vector<std::string> names = {"archive.db", wal ? "archive.db-wal" : "archive.db-journal",
                                          wal ? "archive.db-shm" : ""};
  std::map<std::string, std::string> files;
  {
    sqlite3xx::Database database(writer.File("archive.db"));
    database.Execute(
        "CREATE TABLE t (data BLOB);"
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 100)"
        " INSERT INTO t SELECT randomblob(1000) FROM n;"
        "CREATE TABLE u (data BLOB)");
    if (wal) database.Execute("PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0");
    // A cache of one page spills the transaction into the file at once.
    database.Execute(wal ? "INSERT INTO u SELECT data FROM t"
                         : "PRAGMA cache_size=1; BEGIN; INSERT INTO u SELECT data FROM t");
    for (const std::string& name : names) {
      if (name.empty()) continue;
      EXPECT_TRUE(std::filesystem::exists(writer.File(name))) << name;
      files[name] = ReadFile(writer.File(name));
    }
    if (!wal) database.Execute("ROLLBACK");
  }
  if (damaged) files["archive.db"].replace(9 * 4096, 4096, std::string(4096, '\xa5'));
  for (const auto& file : files) std::ofstream(archive.File(file.first), std::ios::binary) << file.second;
  return files;
}

}  // namespace test_support
