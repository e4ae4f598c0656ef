/*
 * Reaches SQLite through a table of functions loaded on first use and wraps a connection, a
 * prepared statement and a transaction in classes that turn failing result codes into Error. A
 * connection opens by path, or on a descriptor that is already open; the second way goes through a
 * read-only file system registered here, which finds the descriptor's number in the file name.
 * Statement and Transaction keep a reference to their Database, so it has to outlive them. A
 * statement is bound, stepped while Step returns true, read column by column, and reset before it
 * is bound and run again.
 */
#include "platform/vscore/sqlite/sqlite3xx.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "platform/vscore/utils/loaded_library.h"

namespace sqlite3xx {

namespace {

// SQLite is loaded with the first database opened: a program that opens
// none never maps it. The header gives the types and signatures.
#define SQLITE3XX_FUNCTIONS(X)     \
  X(sqlite3_bind_int64)            \
  X(sqlite3_bind_text)             \
  X(sqlite3_close)                 \
  X(sqlite3_column_bytes)          \
  X(sqlite3_column_double)         \
  X(sqlite3_column_int64)          \
  X(sqlite3_column_text)           \
  X(sqlite3_column_type)           \
  X(sqlite3_errmsg)                \
  X(sqlite3_errstr)                \
  X(sqlite3_exec)                  \
  X(sqlite3_extended_result_codes) \
  X(sqlite3_finalize)              \
  X(sqlite3_free)                  \
  X(sqlite3_limit)                 \
  X(sqlite3_open_v2)               \
  X(sqlite3_prepare_v2)            \
  X(sqlite3_progress_handler)      \
  X(sqlite3_reset)                 \
  X(sqlite3_step)                  \
  X(sqlite3_vfs_find)              \
  X(sqlite3_vfs_register)

// The table's members carry the names listed above, so a function has to be in the list before it
// can be called through Sqlite().
UTILS_LOADED_TABLE(SqliteApi, SQLITE3XX_FUNCTIONS);

// The soname of SQLite 3's interface.
constexpr const char* kLibsqlite = "libsqlite3.so.0";

SqliteApi Load() { return utils::LoadTable<SqliteApi>(utils::LoadedLibrary("SQLite", kLibsqlite)); }

// Every statement comes from a database, so only opening one can be the
// first use; there a missing library is an Error like any other failure.
const SqliteApi& Sqlite() { return utils::LoadOnce<Load>(); }

// Both Database constructors begin here. Later calls use Sqlite() directly, since an open database
// shows that the library has loaded.
const SqliteApi& SqliteToOpen() {
  try {
    return Sqlite();
  } catch (const std::runtime_error& e) {
    throw Error(e.what(), SQLITE_CANTOPEN);
  }
}

// A file system for reading a file open on a descriptor. SQLite's own one
// opens files by name, after resolving the name through symbolic links, so
// whatever the name names at that moment (a FIFO whose open would block)
// would be opened. This one opens no file by name: its database file is the
// descriptor's file, read with pread, announced as a file nothing changes
// (so no lock is taken and no journal is looked for), and it refuses every
// other named file and every change. Only SQLite's anonymous temporary files
// go to the default file system.
constexpr const char* kDescriptorVfsName = "sqlite3xx-descriptor";
// The descriptor follows in decimal: descriptor 7 is named "/sqlite3xx-descriptor/7".
constexpr const char* kDescriptorPrefix = "/sqlite3xx-descriptor/";
// Set before the descriptor file system is registered, so DescriptorOpen does not find it null.
std::atomic<sqlite3_vfs*> defaultVfs{nullptr};

// SQLite allocates this object and knows only its sqlite3_file part, so base has to stay the first
// member for the casts to hold.
struct DescriptorFile {
  sqlite3_file base;
  int fd;
};

int DescriptorOf(sqlite3_file* file) { return reinterpret_cast<DescriptorFile*>(file)->fd; }

// Closes the duplicate made by DescriptorOpen; the caller's own descriptor stays open.
int DescriptorClose(sqlite3_file* file) {
  ::close(DescriptorOf(file));
  return SQLITE_OK;
}

// pread leaves the file offset alone, which the duplicate shares with the caller's descriptor. A
// read of 100 bytes where only 40 are left gets 40, then 0 at the end of the file, zeroes the
// other 60 and reports a short read.
int DescriptorRead(sqlite3_file* file, void* buffer, int amount, sqlite3_int64 offset) {
  auto* out = static_cast<char*>(buffer);
  std::size_t done = 0;
  const auto wanted = static_cast<std::size_t>(amount);
  while (done < wanted) {
    const ssize_t n =
        ::pread(DescriptorOf(file), out + done, wanted - done, static_cast<off_t>(offset) + static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return SQLITE_IOERR_READ;
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  if (done == wanted) return SQLITE_OK;
  std::memset(out + done, 0, wanted - done);  // SQLite requires the rest zeroed
  return SQLITE_IOERR_SHORT_READ;
}

int DescriptorWrite(sqlite3_file*, const void*, int, sqlite3_int64) { return SQLITE_READONLY; }
int DescriptorTruncate(sqlite3_file*, sqlite3_int64) { return SQLITE_READONLY; }
// Succeeds because no write is ever accepted, so there is nothing to flush.
int DescriptorSync(sqlite3_file*, int) { return SQLITE_OK; }

int DescriptorFileSize(sqlite3_file* file, sqlite3_int64* size) {
  struct stat status {};
  if (::fstat(DescriptorOf(file), &status) != 0) return SQLITE_IOERR_FSTAT;
  *size = status.st_size;
  return SQLITE_OK;
}

// Stands for both locking and unlocking in the method table.
int DescriptorLock(sqlite3_file*, int) { return SQLITE_OK; }
int DescriptorCheckReservedLock(sqlite3_file*, int* reserved) {
  *reserved = 0;
  return SQLITE_OK;
}
// SQLITE_NOTFOUND is the answer for an operation a file system does not know; SQLite then goes on
// without it.
int DescriptorFileControl(sqlite3_file*, int, void*) { return SQLITE_NOTFOUND; }
int DescriptorSectorSize(sqlite3_file*) { return 4096; }
int DescriptorDeviceCharacteristics(sqlite3_file*) { return SQLITE_IOCAP_IMMUTABLE; }

// The order is that of sqlite3_io_methods. Version 1 tells SQLite that the shared memory and
// memory mapping methods, null here, are not to be called.
const sqlite3_io_methods kDescriptorMethods = {
    1,
    DescriptorClose,
    DescriptorRead,
    DescriptorWrite,
    DescriptorTruncate,
    DescriptorSync,
    DescriptorFileSize,
    DescriptorLock,
    DescriptorLock,
    DescriptorCheckReservedLock,
    DescriptorFileControl,
    DescriptorSectorSize,
    DescriptorDeviceCharacteristics,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

int DescriptorOpen(sqlite3_vfs*, const char* name, sqlite3_file* file, int flags, int* outFlags) {
  sqlite3_vfs* base = defaultVfs.load();
  // A null pMethods tells SQLite not to call xClose, so it has to be set before any return that
  // fails.
  file->pMethods = nullptr;
  // SQLite passes no name for a temporary file. The default file system then fills the same object
  // with its own methods and is given itself, not this one, as its first argument.
  if (name == nullptr) return base->xOpen(base, name, file, flags, outFlags);
  const std::size_t prefix = std::strlen(kDescriptorPrefix);
  // Journals and other side files lack the main database flag; a database attached under an
  // ordinary name lacks the prefix.
  if ((flags & SQLITE_OPEN_MAIN_DB) == 0 || std::strncmp(name, kDescriptorPrefix, prefix) != 0) {
    return SQLITE_CANTOPEN;
  }
  char* end = nullptr;
  const long given = std::strtol(name + prefix, &end, 10);
  // Refuses a name without digits, with anything after them such as "7x", or with a number no
  // descriptor can have.
  if (end == name + prefix || *end != '\0' || given < 0 || given > INT_MAX) return SQLITE_CANTOPEN;
  // SQLite closes what it opens, so it gets a duplicate of its own. A number that is not an open
  // descriptor fails here.
  const int fd = ::fcntl(static_cast<int>(given), F_DUPFD_CLOEXEC, 0);
  if (fd < 0) return SQLITE_CANTOPEN;
  reinterpret_cast<DescriptorFile*>(file)->fd = fd;
  // Set only once the duplicate exists, as from here on SQLite will call DescriptorClose.
  file->pMethods = &kDescriptorMethods;
  if (outFlags != nullptr) *outFlags = SQLITE_OPEN_READONLY;
  return SQLITE_OK;
}

int DescriptorDelete(sqlite3_vfs*, const char*, int) { return SQLITE_IOERR_DELETE; }

int DescriptorAccess(sqlite3_vfs*, const char*, int, int* result) {
  *result = 0;  // nothing beside the database exists for SQLite
  return SQLITE_OK;
}

// Hands the name back as it is, without looking at the disk. The terminator has to fit too: a name
// of 30 characters needs a size of at least 31.
int DescriptorFullPathname(sqlite3_vfs*, const char* name, int size, char* out) {
  const std::size_t length = std::strlen(name);
  if (size < 0 || length >= static_cast<std::size_t>(size)) return SQLITE_CANTOPEN;
  std::memcpy(out, name, length + 1);
  return SQLITE_OK;
}

// Registered once, for the rest of the process (SQLite keeps the pointer).
struct DescriptorVfs {
  const char* name;
};

// Starts from a copy of the default file system, so that time, randomness and sleeping still work,
// and replaces only the methods that deal with file names.
DescriptorVfs RegisterDescriptorVfs() {
  const SqliteApi& sqlite = Sqlite();
  sqlite3_vfs* base = sqlite.sqlite3_vfs_find(nullptr);
  if (base == nullptr) throw Error("SQLite has no file system", SQLITE_CANTOPEN);
  defaultVfs.store(base);
  auto* vfs = new sqlite3_vfs(*base);
  vfs->pNext = nullptr;
  vfs->zName = kDescriptorVfsName;
  // One buffer may hold either a DescriptorFile or a temporary file of the default file system, so
  // it needs the larger of the two sizes.
  vfs->szOsFile = std::max(base->szOsFile, static_cast<int>(sizeof(DescriptorFile)));
  vfs->xOpen = DescriptorOpen;
  vfs->xDelete = DescriptorDelete;
  vfs->xAccess = DescriptorAccess;
  vfs->xFullPathname = DescriptorFullPathname;
  // The 0 keeps the default file system the default: databases opened by path are not affected.
  const int code = sqlite.sqlite3_vfs_register(vfs, 0);
  if (code != SQLITE_OK) {
    delete vfs;
    throw Error(std::string("cannot register a file system: ") + sqlite.sqlite3_errstr(code), code);
  }
  return {kDescriptorVfsName};
}

// The connection's message says more than the text for the code, but describes its latest call, so
// this has to run before another call on db.
[[noreturn]] void Throw(sqlite3* db, int code, const std::string& context) {
  const SqliteApi& sqlite = Sqlite();
  const char* message = db != nullptr ? sqlite.sqlite3_errmsg(db) : sqlite.sqlite3_errstr(code);
  throw Error(context + ": " + (message ? message : sqlite.sqlite3_errstr(code)), code);
}

}  // namespace

Database::Database(const std::string& path, int flags) {
  const SqliteApi& sqlite = SqliteToOpen();
  int mode = (flags & kReadWrite) ? SQLITE_OPEN_READWRITE : SQLITE_OPEN_READONLY;
  // kCreate counts only together with kReadWrite; alone it still opens read-only.
  if ((flags & kReadWrite) && (flags & kCreate)) mode |= SQLITE_OPEN_CREATE;
  // Without SQLite's mutexes, one connection must not be used by two threads at the same time.
  const int code = sqlite.sqlite3_open_v2(path.c_str(), &db_, mode | SQLITE_OPEN_NOMUTEX, nullptr);
  if (code != SQLITE_OK) {
    // A failed open usually still yields a handle, which holds the message. The text is copied
    // before the handle is closed, and it is closed here because no destructor runs when a
    // constructor throws.
    const std::string message = db_ != nullptr ? sqlite.sqlite3_errmsg(db_) : sqlite.sqlite3_errstr(code);
    sqlite.sqlite3_close(db_);
    db_ = nullptr;
    throw Error("cannot open database " + path + ": " + message, code);
  }
  // Later errors then carry the detailed code, such as SQLITE_IOERR_READ in place of SQLITE_IOERR.
  sqlite.sqlite3_extended_result_codes(db_, 1);
}

Database::Database(Descriptor file) {
  const SqliteApi& sqlite = SqliteToOpen();
  const char* vfs = nullptr;
  try {
    vfs = utils::LoadOnce<RegisterDescriptorVfs>().name;
  } catch (const std::runtime_error& e) {
    throw Error(e.what(), SQLITE_CANTOPEN);
  }
  const std::string name = kDescriptorPrefix + std::to_string(file.fd);
  // Descriptor 5 gives "file:/sqlite3xx-descriptor/5?immutable=1". SQLite reads the parameter only
  // because SQLITE_OPEN_URI is set below.
  const std::string uri = "file:" + name + "?immutable=1";
  const int code =
      sqlite.sqlite3_open_v2(uri.c_str(), &db_, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX, vfs);
  if (code != SQLITE_OK) {
    const std::string message = db_ != nullptr ? sqlite.sqlite3_errmsg(db_) : sqlite.sqlite3_errstr(code);
    sqlite.sqlite3_close(db_);
    db_ = nullptr;
    throw Error("cannot open the database on descriptor " + std::to_string(file.fd) + ": " + message, code);
  }
  sqlite.sqlite3_extended_result_codes(db_, 1);
}

// Statements have to be destroyed first: sqlite3_close refuses while one of them is not finalized.
Database::~Database() { Sqlite().sqlite3_close(db_); }

// A result other than 0 makes SQLite interrupt the running statement, which then fails with
// SQLITE_INTERRUPT.
int Database::OnProgress(void* database) {
  try {
    return static_cast<Database*>(database)->stop_() ? 1 : 0;
  } catch (...) {
    return 1;  // nothing may cross SQLite's C frames: a failing check stops
  }
}

// Stores the function before registering, since OnProgress calls it through the pointer given to
// SQLite; the Database must therefore stay at its address. SQLite asks about once in the given
// number of virtual machine instructions, and an empty function removes the handler.
void Database::SetProgressHandler(int instructions, std::function<bool()> stop) {
  stop_ = std::move(stop);
  if (stop_) {
    Sqlite().sqlite3_progress_handler(db_, instructions, &Database::OnProgress, this);
  } else {
    Sqlite().sqlite3_progress_handler(db_, 0, nullptr, nullptr);
  }
}

// Bounds the size of a string, blob or row. SQLite ignores a negative value and keeps the limit it
// has.
void Database::SetLengthLimit(int bytes) { Sqlite().sqlite3_limit(db_, SQLITE_LIMIT_LENGTH, bytes); }

// The text may hold several statements separated by semicolons; rows they return are dropped.
void Database::Execute(const std::string& sql) {
  char* message = nullptr;
  const int code = Sqlite().sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message);
  if (code == SQLITE_OK) return;
  // SQLite allocated the message, so it is copied before being freed.
  const std::string text = message ? message : Sqlite().sqlite3_errstr(code);
  Sqlite().sqlite3_free(message);
  throw Error(text, code);
}

// Only the first statement in sql is compiled, as the pointer to the rest is not asked for.
Statement::Statement(Database& database, const std::string& sql) : database_(database) {
  const int code =
      Sqlite().sqlite3_prepare_v2(database.Handle(), sql.c_str(), static_cast<int>(sql.size()), &statement_, nullptr);
  if (code != SQLITE_OK) Throw(database.Handle(), code, "cannot prepare \"" + sql + "\"");
}

Statement::~Statement() { Sqlite().sqlite3_finalize(statement_); }

void Statement::Check(int code) const {
  if (code != SQLITE_OK) Throw(database_.Handle(), code, "statement failed");
}

// Parameters count from 1, while columns count from 0. SQLite refuses to bind to a statement that
// has been stepped and not yet reset.
void Statement::Bind(int n, std::int64_t value) { Check(Sqlite().sqlite3_bind_int64(statement_, n, value)); }

void Statement::Bind(int n, const std::string& text) {
  // SQLITE_TRANSIENT makes SQLite copy the text during the call, so the caller's string may go
  // away afterwards.
  Check(Sqlite().sqlite3_bind_text(statement_, n, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT));
}

bool Statement::Step() {
  const int code = Sqlite().sqlite3_step(statement_);
  if (code == SQLITE_ROW) return true;
  if (code == SQLITE_DONE) return false;
  Throw(database_.Handle(), code, "statement failed");
}

// Keeps the bound values. After a failed Step, sqlite3_reset returns that same error again, so
// this throws too.
void Statement::Reset() { Check(Sqlite().sqlite3_reset(statement_)); }

// Ask before reading the column as another type, since a conversion can leave the reported type
// undefined. A null reads as 0 or as an empty string otherwise.
bool Statement::IsNull(int column) const { return Sqlite().sqlite3_column_type(statement_, column) == SQLITE_NULL; }

std::int64_t Statement::ColumnInt64(int column) const { return Sqlite().sqlite3_column_int64(statement_, column); }

double Statement::ColumnDouble(int column) const { return Sqlite().sqlite3_column_double(statement_, column); }

std::string Statement::ColumnText(int column) const {
  const unsigned char* text = Sqlite().sqlite3_column_text(statement_, column);
  // Has to follow sqlite3_column_text, which may convert the value: the size is then that of the
  // converted text. Using it also keeps zero bytes inside the text.
  const int size = Sqlite().sqlite3_column_bytes(statement_, column);
  return text ? std::string(reinterpret_cast<const char*>(text), static_cast<std::size_t>(size)) : std::string();
}

// SQLite does not nest transactions, so a second one on the same database throws here.
Transaction::Transaction(Database& database) : database_(database) { database_.Execute("BEGIN"); }

Transaction::~Transaction() {
  if (done_) return;
  try {
    database_.Execute("ROLLBACK");
  } catch (const Error&) {
    // Nothing more to undo: SQLite already rolled back.
  }
}

void Transaction::Commit() {
  database_.Execute("COMMIT");
  // Set only after COMMIT succeeded: if it throws, the destructor still rolls back.
  done_ = true;
}

}  // namespace sqlite3xx
