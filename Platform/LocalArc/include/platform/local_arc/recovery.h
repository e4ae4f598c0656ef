// Recovery of a local video archive's database. An archive folder holds the
// recorded fragments (files named "*.daxo", anywhere below the folder, never
// through a symbolic link) and the database "archive.db", whose table
// `archive` lists every fragment (one being written by what its last sync
// put on the disk):
//   archive(id INTEGER PRIMARY KEY, path TEXT UNIQUE  -- relative to the folder
//           fragmentSize INTEGER, modifTime INTEGER,  -- bytes; seconds since the epoch
//           camera TEXT, quality INTEGER,             -- '' and 0: a file the recorder did not write
//           startUs INTEGER, endUs INTEGER)           -- wall clock of the first and last packet
// Every column is read from the fragment alone (see archive.h).
#pragma once

#include <string>

namespace local_arc {

// Checks the folder's database and rebuilds the `archive` table from the
// fragment files when the table is missing, unusable or of an older layout;
// a sound table is made to agree with the folder: rows whose file is gone are
// removed, fragments without a row get one, and a row that claims another
// size than its file's (a fragment left open) is read anew from the file, a
// fragment torn by a crash first cut at its last whole packet and synced. Logs what it did (rows
// written and removed, fragments cut, files kept aside), and clearly when the
// folder is missing. A folder that holds no archive (neither "archive.id"
// nor a fragment of the recorder's where it puts them: an empty folder, the
// data directory above an archive) throws, naming an archive found in a
// subfolder, with nothing written. Takes the folder's lock: throws while a
// recorder writes the folder. A database file that fails SQLite's integrity check (or is
// none) is kept aside as "archive.db.damaged-<YYYYmmdd-HHMMSS>", with its
// journal files, byte for byte as they were found (before SQLite rolled a
// journal back or merged a WAL), and a new one with the same permissions is
// built; other tables of a sound file stay, recovered by SQLite from its
// journal files. Throws a std::runtime_error (sqlite3xx::Error from the
// database) when the folder cannot be read or the database cannot be written.
// Returns what it did, as the log says it: one line per file kept aside,
// then the rows written and removed and the fragments cut.
std::string RecoveryArchiveDb(const std::string& directory);

}  // namespace local_arc
