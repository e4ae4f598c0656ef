#include "platform/local_arc/recovery.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <map>
#include <stdexcept>
#include <utility>
#include <vector>

#include "fragment_format.h"
#include "index.h"
#include "platform/vscore/sqlite/sqlite3xx.h"
#include "platform/vscore/utils/clock.h"
#include "platform/vscore/utils/file.h"
#include "platform/vscore/utils/strings.h"
#include "platform/vscore/utils/utils_log.h"

namespace local_arc {

namespace index {
const char kDatabaseName[] = "archive.db";
const char kIdentityName[] = "archive.id";
}  // namespace index

namespace {

using index::kDatabaseName;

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

// The names of the folder's subfolders, never through a link.
std::vector<std::string> Subfolders(const std::string& folder) {
  std::vector<std::string> names;
  std::vector<std::string> folders;
  utils::GetDirectoryContents(folder, &names);
  for (const std::string& name : names) {
    utils::FileStatus status;
    if (utils::GetStatus(utils::JoinPath(folder, name), &status, false) && status.type == utils::kFileTypeDirectory) {
      folders.push_back(name);
    }
  }
  return folders;
}

bool HoldsIdentity(const std::string& folder) {
  utils::FileStatus status;
  return utils::GetStatus(utils::JoinPath(folder, index::kIdentityName), &status, false) &&
         status.type == utils::kFileTypeRegular;
}

// Whether the folder holds an archive: its identity, or a fragment of the
// recorder's where the recorder puts it ("<camera>/<quality>/<date>/",
// the camera and quality its head names), as an archive made before
// identities does. The folder above an archive holds neither.
bool HoldsArchive(const std::string& folder) {
  if (HoldsIdentity(folder)) return true;
  for (const std::string& camera : Subfolders(folder)) {
    for (const std::string& quality : Subfolders(utils::JoinPath(folder, camera))) {
      const std::string stream = utils::JoinPath(camera, quality);
      for (const std::string& date : Subfolders(utils::JoinPath(folder, stream))) {
        const std::string day = utils::JoinPath(stream, date);
        std::vector<std::string> names;
        utils::GetDirectoryContents(utils::JoinPath(folder, day), &names);
        for (const std::string& name : names) {
          if (!utils::EndsWith(name, kFragmentSuffix)) continue;
          try {
            const FragmentReader fragment(folder, utils::JoinPath(day, name));
            if (fragment.Head().camera == camera && std::to_string(fragment.Head().quality) == quality) return true;
          } catch (const ArchiveError&) {
            // Not a fragment of the recorder's: the next one may be.
          }
        }
      }
    }
  }
  return false;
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

// Whether the `archive` table exists with every column the archive reads; a
// table of an older layout is made anew from the fragments.
bool HasCurrentTable(sqlite3xx::Database& database) {
  static const char* const kColumns[] = {"path", "fragmentSize", "modifTime", "camera", "quality", "startUs", "endUs"};
  sqlite3xx::Statement columns(database, "PRAGMA table_info(archive)");
  std::size_t found = 0;
  while (columns.Step()) {
    const std::string name = columns.ColumnText(1);
    for (const char* column : kColumns) {
      if (name == column) ++found;
    }
  }
  return found == sizeof kColumns / sizeof kColumns[0];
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

// Flushes the directory that holds the path, so that a change of its entry
// (a creation, a new size) outlives a crash.
void SyncParent(const std::string& path) {
  const std::string::size_type slash = path.rfind('/');
  const std::string directory = slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
  const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// The row of a fragment file, read from the file alone. A fragment of ours
// torn by a crash is first cut at its last whole packet and synced; any other
// file is listed by its size and time only.
FragmentInfo IndexFile(const std::string& folder, const Fragment& fragment, bool* cut) {
  FragmentInfo info;
  info.path = fragment.path;
  info.size = fragment.size;
  info.modifTime = fragment.modifTime;
  info.quality = 0;
  *cut = false;
  const std::string path = utils::JoinPath(folder, fragment.path);
  int fd = ::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return info;
  const fragment::Scan scan = fragment::ScanFragment(fd);
  if (scan.ours) {
    if (scan.wholeBytes < scan.fileBytes) {
      if (::ftruncate(fd, scan.wholeBytes) != 0 || ::fsync(fd) != 0) {
        const int error = errno;
        ::close(fd);
        throw std::runtime_error("cannot cut the torn fragment " + path + ": " + std::strerror(error));
      }
      SyncParent(path);
      *cut = true;
    }
    info.camera = scan.head.camera;
    info.quality = scan.head.quality;
    info.startUs = scan.head.startUs;
    info.endUs = scan.endUs;
  }
  struct stat status {};
  if (::fstat(fd, &status) == 0) {
    info.size = status.st_size;
    info.modifTime = status.st_mtime;
  }
  ::close(fd);
  return info;
}

void CreateTable(sqlite3xx::Database& database) {
  database.Execute(
      "DROP TABLE IF EXISTS archive;"
      "CREATE TABLE archive (id INTEGER PRIMARY KEY, path TEXT NOT NULL UNIQUE,"
      " fragmentSize INTEGER NOT NULL, modifTime INTEGER NOT NULL, camera TEXT NOT NULL DEFAULT '',"
      " quality INTEGER NOT NULL DEFAULT 0, startUs INTEGER NOT NULL DEFAULT 0, endUs INTEGER NOT NULL DEFAULT 0);"
      "CREATE INDEX archive_stream ON archive (camera, quality, startUs);"
      "CREATE INDEX archive_start ON archive (startUs)");
}

void RebuildTable(sqlite3xx::Database& database, const std::string& folder, const std::vector<Fragment>& fragments,
                  index::Report* report) {
  sqlite3xx::Transaction transaction(database);
  CreateTable(database);
  for (const Fragment& fragment : fragments) {
    bool cut = false;
    index::Insert(database, IndexFile(folder, fragment, &cut));
    if (cut) ++report->fragmentsCut;
    ++report->rowsWritten;
  }
  transaction.Commit();
  report->rebuilt = true;
}

// Removes the rows whose file is gone, indexes the fragments without a row,
// and reads anew those whose row claims another size: a fragment that was
// being written, whose row claims its last sync.
void Reconcile(sqlite3xx::Database& database, const std::string& folder, const std::vector<Fragment>& fragments,
               index::Report* report) {
  struct Row {
    std::int64_t id;
    std::int64_t size;
  };
  std::map<std::string, Row> rows;
  {
    sqlite3xx::Statement select(database, "SELECT id, path, fragmentSize FROM archive");
    while (select.Step()) rows.emplace(select.ColumnText(1), Row{select.ColumnInt64(0), select.ColumnInt64(2)});
  }
  sqlite3xx::Transaction transaction(database);
  for (const Fragment& fragment : fragments) {
    const auto row = rows.find(fragment.path);
    const bool listed = row != rows.end();
    const bool agrees = listed && row->second.size == fragment.size;
    if (listed) rows.erase(row);
    if (agrees) continue;
    bool cut = false;
    index::Insert(database, IndexFile(folder, fragment, &cut));
    if (cut) ++report->fragmentsCut;
    ++(listed ? report->rowsUpdated : report->rowsWritten);
  }
  sqlite3xx::Statement remove(database, "DELETE FROM archive WHERE id = ?");
  for (const auto& row : rows) {
    remove.Bind(1, row.second.id);
    remove.Step();
    remove.Reset();
    ++report->rowsRemoved;
  }
  transaction.Commit();
}

}  // namespace

namespace index {

void Configure(sqlite3xx::Database& database) {
  // A row is committed once per closed fragment, so a full sync per commit
  // costs nothing that matters, and every committed row outlives a power
  // cut. The rollback journal keeps the file readable by the desktop and
  // by an export without write access to the folder.
  database.Execute("PRAGMA busy_timeout = 10000; PRAGMA synchronous = FULL");
}

void Insert(sqlite3xx::Database& database, const FragmentInfo& info) {
  sqlite3xx::Statement insert(database,
                              "INSERT OR REPLACE INTO archive (path, fragmentSize, modifTime, camera, quality, startUs,"
                              " endUs) VALUES (?, ?, ?, ?, ?, ?, ?)");
  insert.Bind(1, info.path);
  insert.Bind(2, info.size);
  insert.Bind(3, info.modifTime);
  insert.Bind(4, info.camera);
  insert.Bind(5, static_cast<std::int64_t>(info.quality));
  insert.Bind(6, info.startUs);
  insert.Bind(7, info.endUs);
  insert.Step();
}

int LockFolder(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    const int error = errno;
    throw ArchiveError("cannot open the archive folder " + folder + ": " + std::strerror(error), error);
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    ::close(fd);
    if (error == EWOULDBLOCK) {
      throw ArchiveError("the archive folder " + folder + " is in use by a running recorder", EBUSY);
    }
    throw ArchiveError("cannot lock the archive folder " + folder + ": " + std::strerror(error), error);
  }
  return fd;
}

std::string Describe(const Report& report) {
  return std::string(report.rebuilt ? "table rebuilt from the fragments" : "table kept") +
         "; rows written: " + std::to_string(report.rowsWritten) +
         ", rows of missing files removed: " + std::to_string(report.rowsRemoved) +
         ", torn fragments cut at their last whole packet: " + std::to_string(report.fragmentsCut) +
         ", rows read anew from their fragment: " + std::to_string(report.rowsUpdated);
}

Report Recover(const std::string& directory) {
  Report report;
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
      report.keptAside = copies;
    }
  }

  if (replaced) CreateDatabaseFile(path, damaged.mode);
  sqlite3xx::Database database(path);
  Configure(database);
  std::vector<Fragment> fragments;
  CollectFragments(directory, std::string(), fragments);
  if (HasCurrentTable(database)) {
    Reconcile(database, directory, fragments, &report);
  } else {
    RebuildTable(database, directory, fragments, &report);
  }
  return report;
}

}  // namespace index

std::string RecoveryArchiveDb(const std::string& directory) {
  struct stat status {};
  const bool found = !directory.empty() && ::stat(directory.c_str(), &status) == 0;
  if (!found || !S_ISDIR(status.st_mode)) {
    // A file named where its folder belongs is there: saying it is missing
    // would send the user looking for a mistyped path.
    const std::string message =
        "the archive folder `" + directory + "' " + (found ? "is not a folder" : "does not exist");
    Log(ulxlog::kError, message);
    throw std::runtime_error(message);
  }
  // Run on the wrong folder (the data directory above an archive, an
  // unmounted disk's mount point) it would index what it finds below it
  // there, or make an empty index where no archive is: nothing is written.
  if (!HoldsArchive(directory)) {
    std::string message = "the folder `" + directory +
                          "' holds no archive (no archive.id, and no fragment where the recorder puts them); "
                          "nothing was written";
    for (const std::string& name : Subfolders(directory)) {
      if (!HoldsIdentity(utils::JoinPath(directory, name))) continue;
      message += "; the archive `" + utils::JoinPath(directory, name) + "' is below it";
      break;
    }
    Log(ulxlog::kError, message);
    throw std::runtime_error(message);
  }
  const int lock = index::LockFolder(directory);
  index::Report report;
  try {
    report = index::Recover(directory);
  } catch (...) {
    ::close(lock);
    throw;
  }
  ::close(lock);
  const std::string path = utils::JoinPath(directory, kDatabaseName);
  std::string done;
  for (const std::string& file : report.keptAside) {
    Log(ulxlog::kWarn, "damaged database kept as " + file);
    done += "damaged database kept as " + file + "\n";
  }
  Log(ulxlog::kInfo, path + ": " + index::Describe(report));
  return done + path + ": " + index::Describe(report) + "\n";
}

}  // namespace local_arc
