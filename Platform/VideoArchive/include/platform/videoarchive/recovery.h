// Recovery of a local video archive's database. An archive folder holds the
// recorded fragments (files named "*.daxo", anywhere below the folder) and
// the database "archive.db", whose table `archive` lists every fragment:
//   archive(id INTEGER PRIMARY KEY, path TEXT UNIQUE  -- relative to the folder
//           fragmentSize INTEGER, modifTime INTEGER)  -- bytes; seconds since the epoch
#pragma once

#include <string>

namespace local_arc {

// Checks the folder's database and rebuilds the `archive` table from the
// fragment files when the table is missing or unusable. A database file that
// fails SQLite's integrity check (or is none) is kept aside as
// "archive.db.damaged-<YYYYmmdd-HHMMSS>", with its journal files, byte for
// byte as they were found (before SQLite rolled a journal back or merged a
// WAL), and a new one with the same permissions is built; other tables of a
// sound file stay. A sound
// database is left as it is, recovered by SQLite from its journal files. Throws a std::runtime_error (sqlite3xx::Error
// from the database) when the folder cannot be read or the database cannot be written.
void RecoveryArchiveDb(const std::string& directory);

}  // namespace local_arc
