#include "platform/videoarchive/recovery.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <stdexcept>
#include <utility>
#include <vector>

#include "platform/vscore/clock.h"
#include "platform/vscore/file.h"
#include "platform/vscore/sqlite3xx.h"
#include "platform/vscore/strings.h"
#include "platform/vscore/utils_log.h"

namespace local_arc {

namespace {

const char kDatabaseName[] = "archive.db";
const char kFragmentSuffix[] = ".daxo";
// The journal files SQLite keeps beside a database; they belong to it.
const char* const kCompanionSuffixes[] = {"-journal", "-wal", "-shm"};

struct Fragment {
  std::string path;  // relative to the folder
  std::int64_t size = 0;
  std::int64_t modifTime = 0;
};

void Log(ulxlog::Severity severity, const std::string& message) {
  utils::LogOnUtilsChannel(severity, "RecoveryArchiveDb: " + message);
}

// Every fragment below the folder; symbolic links are not followed.
void CollectFragments(const std::string& root, const std::string& relative, std::vector<Fragment>& out) {
  const std::string directory = relative.empty() ? root : utils::JoinPath(root, relative);
  std::vector<std::string> names;
  if (!utils::GetDirectoryContents(directory, &names)) {
    throw std::runtime_error("cannot read the archive folder " + directory);
  }
  for (const std::string& name : names) {
    const std::string path = relative.empty() ? name : utils::JoinPath(relative, name);
    utils::FileStatus status;
    if (!utils::GetStatus(utils::JoinPath(root, path), &status, false)) continue;
    if (status.type == utils::kFileTypeDirectory) {
      CollectFragments(root, path, out);
    } else if (status.type == utils::kFileTypeRegular && utils::EndsWith(name, kFragmentSuffix)) {
      out.push_back({path, static_cast<std::int64_t>(status.size), status.modifTime});
    }
  }
}

// Whether the file passes SQLite's integrity check.
bool IsSoundDatabase(const std::string& path) {
  try {
    sqlite3xx::Database database(path, sqlite3xx::Database::kReadWrite);
    sqlite3xx::Statement check(database, "PRAGMA integrity_check");
    return check.Step() && check.ColumnText(0) == "ok";
  } catch (const sqlite3xx::Error& e) {
    Log(ulxlog::kWarn, path + " is damaged: " + e.what());
    return false;
  }
}

// Whether the `archive` table exists with the columns the archive reads.
bool HasSoundTable(sqlite3xx::Database& database) {
  sqlite3xx::Statement columns(database, "PRAGMA table_info(archive)");
  int found = 0;
  while (columns.Step()) {
    const std::string name = columns.ColumnText(1);
    if (name == "path" || name == "fragmentSize" || name == "modifTime") ++found;
  }
  return found == 3;
}

std::string AsideName(const std::string& path) {
  std::tm local{};
  const std::time_t now = std::time(nullptr);
  char stamp[32] = "0";
  if (utils::LocalTime(now, &local)) std::strftime(stamp, sizeof(stamp), "%Y%m%d-%H%M%S", &local);
  std::string aside = path + ".damaged-" + stamp;
  for (int n = 1; utils::IsFileExists(aside); ++n) aside = path + ".damaged-" + stamp + "-" + std::to_string(n);
  return aside;
}

// Copies the file byte for byte to a new file of the same permissions.
void CopyFile(const std::string& from, const std::string& to) {
  utils::FileStatus status;
  utils::File in;
  utils::File out;
  if (!utils::GetStatus(from, &status) || !in.Open(from, utils::File::kRead | utils::File::kNoInherit) ||
      !out.Open(to,
                utils::File::kWrite | utils::File::kCreate | utils::File::kExclusive | utils::File::kNoFollow |
                    utils::File::kNoInherit,
                status.mode & 0777)) {
    throw std::runtime_error("cannot copy " + from + " to " + to + ": " + std::strerror(errno));
  }
  std::vector<char> buffer(1 << 16);
  for (;;) {
    const int n = in.Read(buffer.data(), buffer.size());
    if (n == 0) break;
    if (n < 0 || out.Write(buffer.data(), static_cast<std::size_t>(n)) != n) {
      const int error = errno;
      utils::Remove(to);
      throw std::runtime_error("cannot copy " + from + " to " + to + ": " + std::strerror(error));
    }
  }
  if (!out.Flush()) {
    const int error = errno;
    utils::Remove(to);
    throw std::runtime_error("cannot copy " + from + " to " + to + ": " + std::strerror(error));
  }
}

// Copies the database and its journal files, as they are, to the aside name;
// the names of the copies. On failure no copy stays.
std::vector<std::string> CopyAside(const std::string& path, const std::string& aside) {
  std::vector<std::pair<std::string, std::string>> files = {{path, aside}};
  for (const char* suffix : kCompanionSuffixes) {
    if (utils::IsFileExists(path + suffix)) files.emplace_back(path + suffix, aside + suffix);
  }
  std::vector<std::string> copies;
  try {
    for (const auto& file : files) {
      CopyFile(file.first, file.second);
      copies.push_back(file.second);
    }
  } catch (const std::runtime_error&) {
    for (const std::string& copy : copies) utils::Remove(copy);
    throw;
  }
  return copies;
}

// Removes the database and its journal files.
void RemoveDatabase(const std::string& path) {
  for (const std::string& file :
       {path, path + kCompanionSuffixes[0], path + kCompanionSuffixes[1], path + kCompanionSuffixes[2]}) {
    if (utils::IsFileExists(file) && !utils::Remove(file)) throw std::runtime_error("cannot remove " + file);
  }
}

// An empty database file of the given permission bits, whatever the umask:
// one that replaces a damaged database keeps what the damaged one allowed.
void CreateDatabaseFile(const std::string& path, unsigned mode) {
  utils::File file;
  const mode_t permissions = static_cast<mode_t>(mode & 07777);
  if (!file.Open(path,
                 utils::File::kWrite | utils::File::kCreate | utils::File::kExclusive | utils::File::kNoFollow |
                     utils::File::kNoInherit,
                 permissions) ||
      ::fchmod(file.Descriptor(), permissions) != 0) {
    throw std::runtime_error("cannot create " + path + ": " + std::strerror(errno));
  }
}

void RebuildTable(sqlite3xx::Database& database, const std::vector<Fragment>& fragments) {
  sqlite3xx::Transaction transaction(database);
  database.Execute(
      "DROP TABLE IF EXISTS archive;"
      "CREATE TABLE archive (id INTEGER PRIMARY KEY, path TEXT NOT NULL UNIQUE,"
      " fragmentSize INTEGER NOT NULL, modifTime INTEGER NOT NULL)");
  sqlite3xx::Statement insert(database, "INSERT INTO archive (path, fragmentSize, modifTime) VALUES (?, ?, ?)");
  for (const Fragment& fragment : fragments) {
    insert.Bind(1, fragment.path);
    insert.Bind(2, fragment.size);
    insert.Bind(3, fragment.modifTime);
    insert.Step();
    insert.Reset();
  }
  transaction.Commit();
}

}  // namespace

void RecoveryArchiveDb(const std::string& directory) {
  if (directory.empty() || !utils::IsDirectory(directory)) {
    throw std::runtime_error("no archive folder: `" + directory + "'");
  }
  const std::string path = utils::JoinPath(directory, kDatabaseName);
  utils::FileStatus damaged;
  bool replaced = false;
  if (utils::IsFileExists(path)) {
    // SQLite rolls a hot journal back, or merges a WAL into the file, as soon
    // as it reads the database: what was found is copied aside before that,
    // and the copies stay only when the database proves damaged.
    const std::string aside = AsideName(path);
    const std::vector<std::string> copies = CopyAside(path, aside);
    if (IsSoundDatabase(path)) {
      for (const std::string& copy : copies) utils::Remove(copy);
    } else {
      replaced = utils::GetStatus(path, &damaged);
      RemoveDatabase(path);
      Log(ulxlog::kWarn, "damaged database kept as " + aside);
    }
  }

  if (replaced) CreateDatabaseFile(path, damaged.mode);
  sqlite3xx::Database database(path);
  if (HasSoundTable(database)) {
    Log(ulxlog::kInfo, path + " is sound");
    return;
  }
  std::vector<Fragment> fragments;
  CollectFragments(directory, std::string(), fragments);
  RebuildTable(database, fragments);
  Log(ulxlog::kInfo, path + ": table rebuilt from " + std::to_string(fragments.size()) + " fragments");
}

}  // namespace local_arc
