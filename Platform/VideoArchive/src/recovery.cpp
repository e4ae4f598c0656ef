#include "platform/videoarchive/recovery.h"

#include <ctime>
#include <stdexcept>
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

void KeepAside(const std::string& path) {
  const std::string aside = AsideName(path);
  if (!utils::RenameFile(path, aside)) throw std::runtime_error("cannot move " + path + " aside");
  for (const char* suffix : kCompanionSuffixes) {
    const std::string companion = path + suffix;
    if (utils::IsFileExists(companion) && !utils::RenameFile(companion, aside + suffix)) {
      throw std::runtime_error("cannot move " + companion + " aside");
    }
  }
  Log(ulxlog::kWarn, "damaged database kept as " + aside);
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
  if (utils::IsFileExists(path) && !IsSoundDatabase(path)) KeepAside(path);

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
