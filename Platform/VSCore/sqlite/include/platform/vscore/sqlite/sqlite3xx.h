// A thin C++ layer over SQLite 3: a database connection and its prepared
// statements. Every failure throws sqlite3xx::Error with SQLite's message.
#pragma once

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>

struct sqlite3;
struct sqlite3_stmt;

namespace sqlite3xx {

class Error : public std::runtime_error {
 public:
  Error(const std::string& what, int code) : std::runtime_error(what), code_(code) {}
  // SQLite's result code.
  int Code() const { return code_; }

 private:
  int code_;
};

class Database {
 public:
  enum OpenFlags_t : int {
    kReadOnly = 1,
    kReadWrite = 2,
    kCreate = 4,  // with kReadWrite: create the file when missing
  };

  // Opens the file (a UTF-8 name); throws when it cannot be opened. SQLite
  // reads the file lazily: a file that is no database fails at the first
  // statement.
  explicit Database(const std::string& path, int flags = kReadWrite | kCreate);

  // A file open on a descriptor, for reading.
  struct Descriptor {
    int fd;
  };
  // Reads the file open on the descriptor (the database keeps a duplicate of
  // it): that file itself, opened by no name, so nothing that a name names
  // by now is ever opened. It is taken as a file nothing changes while it is
  // read: read-only, without a lock, and no journal, WAL or shared-memory
  // file beside it is read, made, rolled back or removed.
  explicit Database(Descriptor file);

  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  // Runs one or more statements that return no rows.
  void Execute(const std::string& sql);

  // Asks `stop` every `instructions` steps of SQLite's virtual machine while
  // a statement runs; when it answers true, the statement ends as
  // interrupted (Error with SQLITE_INTERRUPT). An empty function removes it.
  void SetProgressHandler(int instructions, std::function<bool()> stop);
  // The longest string or BLOB, in bytes, that a statement may make or read.
  void SetLengthLimit(int bytes);

  sqlite3* Handle() const { return db_; }

 private:
  static int OnProgress(void* database);

  sqlite3* db_ = nullptr;
  std::function<bool()> stop_;
};

class Statement {
 public:
  Statement(Database& database, const std::string& sql);
  ~Statement();
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  // Binds parameter n (from 1).
  void Bind(int n, std::int64_t value);
  void Bind(int n, const std::string& text);
  // Runs to the next row: true when there is one, false when done.
  bool Step();
  // Back to the start, bindings kept.
  void Reset();

  // Columns of the current row, from 0; NULL reads as 0 or empty.
  bool IsNull(int column) const;
  std::int64_t ColumnInt64(int column) const;
  double ColumnDouble(int column) const;
  std::string ColumnText(int column) const;

 private:
  void Check(int code) const;

  Database& database_;
  sqlite3_stmt* statement_ = nullptr;
};

// A transaction that rolls back unless committed.
class Transaction {
 public:
  explicit Transaction(Database& database);
  ~Transaction();
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  void Commit();

 private:
  Database& database_;
  bool done_ = false;
};

}  // namespace sqlite3xx
