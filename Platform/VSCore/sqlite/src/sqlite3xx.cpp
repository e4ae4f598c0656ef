#include "platform/vscore/sqlite3xx.h"

#include <sqlite3.h>

#include "platform/vscore/loaded_library.h"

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
  X(sqlite3_open_v2)               \
  X(sqlite3_prepare_v2)            \
  X(sqlite3_reset)                 \
  X(sqlite3_step)

UTILS_LOADED_TABLE(SqliteApi, SQLITE3XX_FUNCTIONS);

// The soname of SQLite 3's interface.
constexpr const char* kLibsqlite = "libsqlite3.so.0";

SqliteApi Load() { return utils::LoadTable<SqliteApi>(utils::LoadedLibrary("SQLite", kLibsqlite)); }

// Every statement comes from a database, so only opening one can be the
// first use; there a missing library is an Error like any other failure.
const SqliteApi& Sqlite() { return utils::LoadOnce<Load>(); }

const SqliteApi& SqliteToOpen() {
  try {
    return Sqlite();
  } catch (const std::runtime_error& e) {
    throw Error(e.what(), SQLITE_CANTOPEN);
  }
}

[[noreturn]] void Throw(sqlite3* db, int code, const std::string& context) {
  const SqliteApi& sqlite = Sqlite();
  const char* message = db != nullptr ? sqlite.sqlite3_errmsg(db) : sqlite.sqlite3_errstr(code);
  throw Error(context + ": " + (message ? message : sqlite.sqlite3_errstr(code)), code);
}

}  // namespace

Database::Database(const std::string& path, int flags) {
  const SqliteApi& sqlite = SqliteToOpen();
  int mode = (flags & kReadWrite) ? SQLITE_OPEN_READWRITE : SQLITE_OPEN_READONLY;
  if ((flags & kReadWrite) && (flags & kCreate)) mode |= SQLITE_OPEN_CREATE;
  const int code = sqlite.sqlite3_open_v2(path.c_str(), &db_, mode | SQLITE_OPEN_NOMUTEX, nullptr);
  if (code != SQLITE_OK) {
    const std::string message = db_ != nullptr ? sqlite.sqlite3_errmsg(db_) : sqlite.sqlite3_errstr(code);
    sqlite.sqlite3_close(db_);
    db_ = nullptr;
    throw Error("cannot open database " + path + ": " + message, code);
  }
  sqlite.sqlite3_extended_result_codes(db_, 1);
}

Database::~Database() { Sqlite().sqlite3_close(db_); }

void Database::Execute(const std::string& sql) {
  char* message = nullptr;
  const int code = Sqlite().sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message);
  if (code == SQLITE_OK) return;
  const std::string text = message ? message : Sqlite().sqlite3_errstr(code);
  Sqlite().sqlite3_free(message);
  throw Error(text, code);
}

Statement::Statement(Database& database, const std::string& sql) : database_(database) {
  const int code =
      Sqlite().sqlite3_prepare_v2(database.Handle(), sql.c_str(), static_cast<int>(sql.size()), &statement_, nullptr);
  if (code != SQLITE_OK) Throw(database.Handle(), code, "cannot prepare \"" + sql + "\"");
}

Statement::~Statement() { Sqlite().sqlite3_finalize(statement_); }

void Statement::Check(int code) const {
  if (code != SQLITE_OK) Throw(database_.Handle(), code, "statement failed");
}

void Statement::Bind(int n, std::int64_t value) { Check(Sqlite().sqlite3_bind_int64(statement_, n, value)); }

void Statement::Bind(int n, const std::string& text) {
  Check(Sqlite().sqlite3_bind_text(statement_, n, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT));
}

bool Statement::Step() {
  const int code = Sqlite().sqlite3_step(statement_);
  if (code == SQLITE_ROW) return true;
  if (code == SQLITE_DONE) return false;
  Throw(database_.Handle(), code, "statement failed");
}

void Statement::Reset() { Check(Sqlite().sqlite3_reset(statement_)); }

bool Statement::IsNull(int column) const { return Sqlite().sqlite3_column_type(statement_, column) == SQLITE_NULL; }

std::int64_t Statement::ColumnInt64(int column) const { return Sqlite().sqlite3_column_int64(statement_, column); }

double Statement::ColumnDouble(int column) const { return Sqlite().sqlite3_column_double(statement_, column); }

std::string Statement::ColumnText(int column) const {
  const unsigned char* text = Sqlite().sqlite3_column_text(statement_, column);
  const int size = Sqlite().sqlite3_column_bytes(statement_, column);
  return text ? std::string(reinterpret_cast<const char*>(text), static_cast<std::size_t>(size)) : std::string();
}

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
  done_ = true;
}

}  // namespace sqlite3xx
