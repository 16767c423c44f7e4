// A thin RAII layer over the SQLite C API: one Connection per use, prepared
// Statements with positional binding, and Transactions that roll back unless
// committed. Every connection enforces foreign keys and waits up to
// kDefaultBusyWait (or what set_busy_wait chose) for a file another process
// writes to. Failures carry SQLite's own message unchanged, save that a full
// disk (SQLITE_FULL, or the system's "no space") reads
// "the disk is full (<SQLite's message>)".
//
// Within this process the writes of every writable connection queue on one
// fair lock, program_writer_lock(): a connection takes it before its first
// write (a statement that changes the database, or BEGIN IMMEDIATE) and lets
// it go once it has no transaction and no writing statement left, so a
// savepoint or a later write of the same transaction never asks again.
// SQLite's busy wait retries at growing intervals and lets in whoever happens
// to try when the file comes free, so under a steady flow of short writers
// one that has waited long (and so tries seldom) can lose every try until it
// gives up; in line, a write waits only for those that asked before it.
// The wait has no time limit, as for DbLock: every holder ends on its own
// (its statements, plus at most one busy wait for another process), and no
// holder waits for anything a queued writer holds. Commands take DbLock
// before they open a connection, so the writer lock always comes after
// DbLock, never before; and a thread is never made to wait for the lock it
// holds through another connection (SQLite then decides between the two).
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

struct sqlite3;
struct sqlite3_stmt;

namespace mt {
class FairLock;
}

namespace mt::db {

// The one writer lock of this process.
FairLock& program_writer_lock();

enum class OpenMode {
  ReadWrite,  // an existing file only: a missing file is an error, never created
  ReadOnly,
  Create,     // read-write, creating the file when missing
};

struct Null {};
inline constexpr Null null{};

inline constexpr std::string_view kDiskFullText = "the disk is full";

// Long enough for the longest write transaction of this program or of the
// console tool beside it, with room for a few queued behind it; SQLite backs
// off between tries, so a long wait costs little.
inline constexpr std::chrono::milliseconds kDefaultBusyWait{30000};
// How long connections opened from now on wait for a busy file; process-wide.
void set_busy_wait(std::chrono::milliseconds wait);

// True when `failure` ends in SQLite's text for a busy database ("database is
// locked"), the words the interface shows as "the database is busy".
bool is_busy_failure(std::string_view failure);

// What a read-back says when the row it expects is not there.
inline constexpr std::string_view kNoRowReturned = "no rows returned by a query that expected to return at least one row";

class Statement;

class Connection {
 public:
  // A plain file path, never a URI.
  static Result<Connection> open(const std::string& path, OpenMode mode = OpenMode::ReadWrite);

  Connection(Connection&& other) noexcept;
  Connection& operator=(Connection&& other) noexcept;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection();

  // Runs one or more statements without parameters.
  Status exec(std::string_view sql);
  Result<Statement> prepare(std::string_view sql);

  // Prepares, binds `args` in order, steps to completion; the count of changed rows.
  template <class... Args>
  Result<std::int64_t> run(std::string_view sql, const Args&... args);

  std::int64_t last_insert_rowid() const;
  std::int64_t changes() const;
  sqlite3* handle() const { return db_; }

  // For statements stepped outside Statement (the interface's SQL bridge)
  // and writes that are no statement (an online backup into this file).
  // Before the first step of `statement`: a statement that writes waits for
  // the writer lock unless this connection holds it. A connection that has
  // already read (a deferred transaction, or a statement still open) does not
  // wait: whatever commits while it waits makes its reads out of date, and
  // SQLite would refuse its write anyway. It takes the lock only when nobody
  // holds it or waits for it, and otherwise fails at once, as SQLite does
  // when such a connection meets another writer, with "database is locked".
  Status wait_to_write(sqlite3_stmt* statement);
  // Takes the writer lock unless this connection holds it.
  void hold_writer_lock();
  // After a statement has ended (done, failed, reset or finalized) or a held
  // write is over: lets the writer lock go once no transaction and no
  // writing statement is left open on this connection.
  void release_writer_lock_when_idle();

  // Closes now and reports a failure to close (the destructor cannot); the
  // connection is unusable afterwards either way.
  Status close();

  // What the connection and its statements share of the writer lock; it
  // outlives a connection closed before its statements.
  struct Writes;

 private:
  explicit Connection(sqlite3* db);
  void forget_handle();
  sqlite3* db_ = nullptr;
  std::shared_ptr<Writes> writes_;
};

class Statement {
 public:
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement();

  // Positions start at 1, as in SQLite.
  Status bind(int position, Null);
  Status bind(int position, std::int64_t value);
  Status bind(int position, int value) { return bind(position, static_cast<std::int64_t>(value)); }
  Status bind(int position, bool value) { return bind(position, static_cast<std::int64_t>(value)); }
  Status bind(int position, double value);
  Status bind(int position, std::string_view text);
  Status bind(int position, const std::string& text) { return bind(position, std::string_view(text)); }
  Status bind(int position, const char* text) { return bind(position, std::string_view(text)); }
  template <class T>
  Status bind(int position, const std::optional<T>& value) {
    return value ? bind(position, *value) : bind(position, null);
  }

  template <class... Args>
  Status bind_all(const Args&... args) {
    int position = 0;
    Status status;
    ((status.ok() ? void(status = bind(++position, args)) : void()), ...);
    return status;
  }

  // True when a row is ready, false when the statement is done.
  Result<bool> step();
  // Steps to completion, ignoring rows.
  Status run();
  Status reset();

  int column_count() const;
  std::string column_name(int index) const;
  bool is_null(int index) const;
  std::int64_t int64(int index) const;
  double real(int index) const;
  std::string text(int index) const;
  std::optional<std::int64_t> optional_int64(int index) const;
  std::optional<std::string> optional_text(int index) const;
  std::vector<std::uint8_t> blob(int index) const;

  sqlite3_stmt* handle() const { return stmt_; }

 private:
  friend class Connection;
  Statement(sqlite3* db, sqlite3_stmt* stmt, std::shared_ptr<Connection::Writes> writes)
      : db_(db), stmt_(stmt), writes_(std::move(writes)) {}
  Status check(int code);
  void finalize();
  sqlite3* db_ = nullptr;
  sqlite3_stmt* stmt_ = nullptr;
  std::shared_ptr<Connection::Writes> writes_;
};

// Immediate, the default, is a transaction begun to write: it waits for the
// writer lock and then for SQLite's (BEGIN IMMEDIATE), so nothing can commit
// between its reads and its writes. Deferred suits only a transaction that
// may well write nothing and can be made again when its first write is
// refused for a busy database: it reads without either lock and asks for
// them at its first write (see Connection::wait_to_write).
enum class TransactionKind { Deferred, Immediate, Exclusive };

// Begins on construction through begin(); rolls back in the destructor unless
// commit() succeeded. Begun inside another transaction it is a savepoint of
// it, whatever its kind: commit() keeps its changes for the outer one to
// commit, and a rollback undoes only its own. It asks for no lock of its own:
// its writes go under the outer transaction's hold on the writer lock (or
// take it, as any first write does, when the outer one has only read). So a
// unit of work that commits on its own when called alone joins its caller's
// transaction when called from a larger one.
class Transaction {
 public:
  static Result<Transaction> begin(Connection& connection, TransactionKind kind = TransactionKind::Immediate);
  Transaction(Transaction&& other) noexcept;
  Transaction& operator=(Transaction&&) = delete;
  Transaction(const Transaction&) = delete;
  ~Transaction();

  Status commit();
  // Ends it now, undoing its changes, and reports a failure to do so (the
  // destructor cannot; after a failure it tries once more).
  Status rollback();

 private:
  Transaction(Connection& connection, bool nested) : connection_(&connection), nested_(nested) {}
  Status finish(bool keep);
  Connection* connection_;
  bool nested_;
  bool open_ = true;
};

// "PRAGMA quick_check" on `connection`: true when it answers exactly one row
// reading "ok"; a failure when the statement itself fails.
Result<bool> quick_check_passes(Connection& connection);

template <class... Args>
Result<std::int64_t> Connection::run(std::string_view sql, const Args&... args) {
  auto statement = prepare(sql);
  if (!statement) return fail(statement.error());
  if (auto bound = statement->bind_all(args...); !bound) return fail(bound.error());
  if (auto done = statement->run(); !done) return fail(done.error());
  return changes();
}

}  // namespace mt::db
