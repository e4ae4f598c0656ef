// The index of an archive folder, "archive.db": its table, its rows, and the
// recovery that makes it agree with the fragments on disk. Shared by the
// recovery mode and the archive's start-up, so both repair the same way.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/local_arc/archive.h"
#include "platform/vscore/sqlite/sqlite3xx.h"

namespace local_arc {
namespace index {

extern const char kDatabaseName[];
// The file of the archive's identity beside the index.
extern const char kIdentityName[];

// The connection settings every writer of the index uses.
void Configure(sqlite3xx::Database& database);
void Insert(sqlite3xx::Database& database, const FragmentInfo& info);

// Takes the folder's exclusive lock, which a writable archive holds while it
// lives: the descriptor to close to let it go. Throws ArchiveError (EBUSY
// when another process or archive holds it).
int LockFolder(const std::string& folder);

struct Report {
  bool rebuilt = false;                // the table was made anew from the fragments
  int rowsWritten = 0;                 // rows of fragments that had none
  int rowsRemoved = 0;                 // rows whose file was gone
  int fragmentsCut = 0;                // torn fragments cut at their last whole packet
  int rowsUpdated = 0;                 // rows whose size disagreed with their file (left open)
  std::vector<std::string> keptAside;  // damaged database files kept aside
};

// What the recovery did, for the log.
std::string Describe(const Report& report);

// Makes the folder's index agree with its fragments; the caller holds the
// folder's lock. Throws a std::runtime_error when the folder cannot be read
// or the index cannot be written.
Report Recover(const std::string& folder);

}  // namespace index
}  // namespace local_arc
