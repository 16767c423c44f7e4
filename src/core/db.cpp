/*
 * Opens SQLite connections, prepares and steps statements, and wraps transactions, while making
 * the writes of this process take turns on one lock. A connection and its statements share one
 * Writes record, so whichever of them ends last can give the lock back. Control runs from exec or
 * prepare to Statement::step, which asks for the lock before a writing statement starts and tries
 * to release it once a step yields no row. Transactions are plain SQL sent through exec, so BEGIN
 * IMMEDIATE takes the lock at the same point as an INSERT does.
 */
#include "core/db.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>

#include "core/fair_lock.hpp"

namespace mt::db {

// The writer lock as one connection and its statements see it. `db` is null
// once the connection is closed; `lock` is null on a read-only connection,
// which never writes.
struct Connection::Writes {
  sqlite3* db = nullptr;
  FairLock* lock = nullptr;
  // True while this connection owns the lock. It is tested before locking, so a second write of
  // the same connection does not queue behind itself.
  bool held = false;
};

namespace {

// Read once by each open(), so a change leaves connections that are already open as they were.
// Atomic because threads may set it and open connections at the same time.
std::atomic<std::int64_t> busy_wait_ms{kDefaultBusyWait.count()};

// SQLite words a full disk met while growing the shared-memory index or
// syncing as "disk I/O error"; the system's own error tells it apart, and a
// user can act on "the disk is full" where an I/O error suggests a broken disk.
std::string with_disk_full(sqlite3* db, int code, std::string text) {
  const int system_error = db != nullptr ? sqlite3_system_errno(db) : 0;
  // Extended codes keep the primary code in their low byte: SQLITE_IOERR_WRITE is 778, and 778 &
  // 0xFF is 10, SQLITE_IOERR.
  if ((code & 0xFF) == SQLITE_FULL || system_error == ENOSPC || system_error == EDQUOT) {
    return std::string(kDiskFullText) + " (" + text + ")";
  }
  return text;
}

std::string message_of(sqlite3* db, int code) {
  // The handle's detailed message belongs to its latest failure, so it is used only while that
  // failure is still `code`; otherwise the general text for the code stands in.
  if (db != nullptr && sqlite3_errcode(db) == code) return with_disk_full(db, code, sqlite3_errmsg(db));
  return with_disk_full(db, code, sqlite3_errstr(code));
}

Status wait_to_write(Connection::Writes& writes, sqlite3_stmt* statement) {
  if (writes.lock == nullptr || writes.held || sqlite3_stmt_readonly(statement)) return {};
  if (sqlite3_txn_state(writes.db, nullptr) == SQLITE_TXN_READ) {
    // The failure is exactly SQLite's busy text, so is_busy_failure() recognises it like a refusal
    // from SQLite itself.
    if (!writes.lock->try_lock()) return fail(std::string(sqlite3_errstr(SQLITE_BUSY)));
  } else {
    writes.lock->lock();
  }
  writes.held = true;
  return {};
}

// Unlike wait_to_write(), this queues even when the connection has already read.
void hold_writer_lock(Connection::Writes& writes) {
  if (writes.lock == nullptr || writes.held) return;
  writes.lock->lock();
  writes.held = true;
}

void release_when_idle(Connection::Writes& writes) {
  if (!writes.held) return;
  if (writes.db != nullptr) {
    // Autocommit is off from BEGIN or an outermost SAVEPOINT until its end, so the lock stays held
    // across all statements in between.
    if (sqlite3_get_autocommit(writes.db) == 0) return;
    for (sqlite3_stmt* open = sqlite3_next_stmt(writes.db, nullptr); open != nullptr;
         open = sqlite3_next_stmt(writes.db, open)) {
      // A writing statement that has returned a row but not finished, such as INSERT ...
      // RETURNING, still has its write open even in autocommit mode.
      if (sqlite3_stmt_busy(open) && !sqlite3_stmt_readonly(open)) return;
    }
  }
  // Cleared while the lock is still owned; clearing it after the unlock could wipe out a hold
  // taken in between through the same connection.
  writes.held = false;
  writes.lock->unlock();
}

}  // namespace

FairLock& program_writer_lock() {
  static FairLock lock;
  return lock;
}

void set_busy_wait(std::chrono::milliseconds wait) { busy_wait_ms.store(wait.count()); }

bool is_busy_failure(std::string_view failure) {
  const std::string_view busy = sqlite3_errstr(SQLITE_BUSY);
  // Compares the end only, so a failure with context put in front still matches. The length test
  // comes first because the subtraction would wrap around for a shorter text.
  return failure.size() >= busy.size() && failure.substr(failure.size() - busy.size()) == busy;
}

Connection::Connection(sqlite3* db) : db_(db), writes_(std::make_shared<Writes>()) { writes_->db = db; }

Result<Connection> Connection::open(const std::string& path, OpenMode mode) {
  int flags = SQLITE_OPEN_FULLMUTEX;
  switch (mode) {
    case OpenMode::ReadWrite: flags |= SQLITE_OPEN_READWRITE; break;
    case OpenMode::ReadOnly: flags |= SQLITE_OPEN_READONLY; break;
    case OpenMode::Create: flags |= SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE; break;
  }
  sqlite3* raw = nullptr;
  const int code = sqlite3_open_v2(path.c_str(), &raw, flags, nullptr);
  Connection connection(raw);  // closes `raw` on every path below
  // SQLite usually hands back a handle even when opening fails; the message is read from it before
  // `connection` closes it on return.
  if (code != SQLITE_OK) return fail(message_of(raw, code));
  sqlite3_extended_result_codes(raw, 1);
  const std::int64_t wait = busy_wait_ms.load();
  // Clamped to what the int parameter can hold: a wait of -5 becomes 0, which turns waiting off,
  // and one above INT_MAX becomes INT_MAX.
  sqlite3_busy_timeout(raw, static_cast<int>(std::min<std::int64_t>(std::max<std::int64_t>(wait, 0), INT_MAX)));
  if (auto keys = connection.exec("PRAGMA foreign_keys = ON"); !keys) return fail(keys.error());
  if (mode != OpenMode::ReadOnly) connection.writes_->lock = &program_writer_lock();
  return connection;
}

Connection::Connection(Connection&& other) noexcept : db_(other.db_), writes_(std::move(other.writes_)) {
  // The null handle marks the source as empty; its destructor then returns before touching the
  // writes_ it no longer has.
  other.db_ = nullptr;
}

Connection& Connection::operator=(Connection&& other) noexcept {
  if (this != &other) {
    if (db_ != nullptr) {
      forget_handle();
      // With statements still open, sqlite3_close_v2 puts off the real closing until the last one
      // is finalized, so a Statement may outlive its Connection.
      sqlite3_close_v2(db_);
    }
    db_ = other.db_;
    writes_ = std::move(other.writes_);
    other.db_ = nullptr;
  }
  return *this;
}

Connection::~Connection() {
  if (db_ == nullptr) return;
  forget_handle();
  sqlite3_close_v2(db_);
}

// Closing ends the connection's transaction (or will, once statements still
// open on it end), so its hold on the writer lock ends here; statements left
// open find the handle gone and leave the lock alone.
void Connection::forget_handle() {
  // Must come first: with a null handle release_when_idle() skips its checks for open work and
  // lets the lock go at once.
  writes_->db = nullptr;
  release_when_idle(*writes_);
}

Status Connection::wait_to_write(sqlite3_stmt* statement) { return db::wait_to_write(*writes_, statement); }
void Connection::hold_writer_lock() { db::hold_writer_lock(*writes_); }
void Connection::release_writer_lock_when_idle() { release_when_idle(*writes_); }

Status Connection::close() {
  if (db_ == nullptr) return {};
  sqlite3* db = db_;
  forget_handle();
  db_ = nullptr;
  // Plain sqlite3_close refuses while statements are unfinalized, which is how the caller gets to
  // hear of them.
  const int code = sqlite3_close(db);
  if (code == SQLITE_OK) return {};
  // Still open (unfinished statements): hand it to SQLite to close once they end.
  std::string message = message_of(db, code);
  // Comes after message_of(), since this call may free the handle the message is read from.
  sqlite3_close_v2(db);
  return fail(std::move(message));
}

// Statement by statement, so that each meets the writer lock as a prepared
// one does.
Status Connection::exec(std::string_view sql) {
  while (!sql.empty()) {
    sqlite3_stmt* stmt = nullptr;
    const char* rest = nullptr;
    const int code = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, &rest);
    if (code != SQLITE_OK) {
      sqlite3_finalize(stmt);
      return fail(message_of(db_, code));
    }
    // If SQLite reports no progress, the rest of the text counts as consumed; otherwise the loop
    // would never end.
    if (rest == nullptr || rest == sql.data()) rest = sql.data() + sql.size();
    sql.remove_prefix(static_cast<std::size_t>(rest - sql.data()));
    if (stmt == nullptr) continue;  // only blanks or a comment
    // Owns `stmt` from here, so it is finalized at the end of each round, also when running it
    // fails.
    Statement statement(db_, stmt, writes_);
    // Stops at the first failure. Earlier statements keep their effect unless a surrounding
    // transaction is rolled back.
    if (auto done = statement.run(); !done) return done;
  }
  return {};
}

// Compiles only the first statement in `sql`; exec() is the one that walks through several.
Result<Statement> Connection::prepare(std::string_view sql) {
  sqlite3_stmt* stmt = nullptr;
  const int code = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr);
  if (code != SQLITE_OK) {
    sqlite3_finalize(stmt);
    return fail(message_of(db_, code));
  }
  return Statement(db_, stmt, writes_);
}

std::int64_t Connection::last_insert_rowid() const { return sqlite3_last_insert_rowid(db_); }
// SQLite counts the latest finished INSERT, UPDATE or DELETE, so after another kind of statement
// this still gives the earlier count.
std::int64_t Connection::changes() const { return sqlite3_changes64(db_); }

Statement::Statement(Statement&& other) noexcept
    : db_(other.db_), stmt_(other.stmt_), writes_(std::move(other.writes_)) {
  other.stmt_ = nullptr;
}

Statement& Statement::operator=(Statement&& other) noexcept {
  if (this != &other) {
    finalize();
    db_ = other.db_;
    stmt_ = other.stmt_;
    writes_ = std::move(other.writes_);
    other.stmt_ = nullptr;
  }
  return *this;
}

Statement::~Statement() { finalize(); }

void Statement::finalize() {
  if (stmt_ == nullptr) return;
  sqlite3_finalize(stmt_);
  stmt_ = nullptr;
  // Only after the finalize above, because an unfinished writing statement would still count as
  // open work.
  if (writes_) release_when_idle(*writes_);
}

Status Statement::check(int code) {
  if (code == SQLITE_OK) return {};
  return fail(message_of(db_, code));
}

Status Statement::bind(int position, Null) { return check(sqlite3_bind_null(stmt_, position)); }
Status Statement::bind(int position, std::int64_t value) {
  return check(sqlite3_bind_int64(stmt_, position, value));
}
Status Statement::bind(int position, double value) { return check(sqlite3_bind_double(stmt_, position, value)); }
Status Statement::bind(int position, std::string_view text) {
  // SQLITE_TRANSIENT makes SQLite copy the text during the call, so the caller's buffer may go
  // away before the step.
  return check(sqlite3_bind_text64(stmt_, position, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
}

Result<bool> Statement::step() {
  // A busy statement is between rows and was let through at its first step, so the lock is asked
  // for once per run.
  if (!sqlite3_stmt_busy(stmt_)) {
    if (auto ready = wait_to_write(*writes_, stmt_); !ready) return fail(ready.error());
  }
  const int code = sqlite3_step(stmt_);
  // The statement is still open on a row, so the lock is not offered back yet.
  if (code == SQLITE_ROW) return true;
  std::string message = code == SQLITE_DONE ? std::string() : message_of(db_, code);
  release_when_idle(*writes_);
  if (code == SQLITE_DONE) return false;
  return fail(std::move(message));
}

Status Statement::run() {
  for (;;) {
    auto row = step();
    if (!row) return fail(row.error());
    if (!*row) return {};
  }
}

Status Statement::reset() {
  sqlite3_clear_bindings(stmt_);
  // sqlite3_reset repeats the error of the last step, so resetting after a failed step reports
  // that failure again.
  auto reset = check(sqlite3_reset(stmt_));
  release_when_idle(*writes_);
  return reset;
}

int Statement::column_count() const { return sqlite3_column_count(stmt_); }
std::string Statement::column_name(int index) const { return sqlite3_column_name(stmt_, index); }
bool Statement::is_null(int index) const { return sqlite3_column_type(stmt_, index) == SQLITE_NULL; }
std::int64_t Statement::int64(int index) const { return sqlite3_column_int64(stmt_, index); }
double Statement::real(int index) const { return sqlite3_column_double(stmt_, index); }

std::string Statement::text(int index) const {
  const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, index));
  if (data == nullptr) return {};
  // The text call comes before the byte count because it may convert the value, and the count must
  // be that of the converted form. The explicit length keeps embedded zero bytes.
  return std::string(data, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, index)));
}

std::optional<std::int64_t> Statement::optional_int64(int index) const {
  if (is_null(index)) return std::nullopt;
  return int64(index);
}

std::optional<std::string> Statement::optional_text(int index) const {
  if (is_null(index)) return std::nullopt;
  return text(index);
}

std::vector<std::uint8_t> Statement::blob(int index) const {
  const auto* data = static_cast<const std::uint8_t*>(sqlite3_column_blob(stmt_, index));
  const int size = sqlite3_column_bytes(stmt_, index);
  // SQL NULL and a blob of zero length both arrive as a null pointer and give an empty vector.
  if (data == nullptr) return {};
  return std::vector<std::uint8_t>(data, data + size);
}

namespace {
// One name serves every depth: SQLite matches it to the innermost savepoint, so nested
// transactions must end in the reverse order of their beginning.
constexpr const char* kSavepoint = "mt_nested";
}  // namespace

Result<Transaction> Transaction::begin(Connection& connection, TransactionKind kind) {
  const bool nested = sqlite3_get_autocommit(connection.handle()) == 0;
  const std::string sql = nested                                  ? std::string("SAVEPOINT ") + kSavepoint
                          : kind == TransactionKind::Immediate   ? "BEGIN IMMEDIATE"
                          : kind == TransactionKind::Exclusive ? "BEGIN EXCLUSIVE"
                                                                 : "BEGIN";
  if (auto begun = connection.exec(sql); !begun) return fail(begun.error());
  return Transaction(connection, nested);
}

Transaction::Transaction(Transaction&& other) noexcept
    : connection_(other.connection_), nested_(other.nested_), open_(other.open_) {
  other.open_ = false;
}

Transaction::~Transaction() {
  if (open_) (void)finish(false);
}

Status Transaction::finish(bool keep) {
  std::string sql;
  if (!nested_) {
    sql = keep ? "COMMIT" : "ROLLBACK";
  } else {
    // ROLLBACK TO undoes the changes but leaves the savepoint on the stack, so a RELEASE has to
    // follow it.
    sql = keep ? std::string("RELEASE ") + kSavepoint
               : std::string("ROLLBACK TO ") + kSavepoint + "; RELEASE " + kSavepoint;
  }
  auto done = connection_->exec(sql);
  // Stays open after a failure, so a COMMIT refused as busy can be tried again, and otherwise the
  // destructor rolls back.
  if (done) open_ = false;
  return done;
}

Status Transaction::commit() {
  if (!open_) return fail("transaction already finished");
  return finish(true);
}

Status Transaction::rollback() {
  if (!open_) return fail("transaction already finished");
  return finish(false);
}

Result<bool> quick_check_passes(Connection& connection) {
  auto statement = connection.prepare("PRAGMA quick_check");
  if (!statement) return fail(statement.error());
  int rows = 0;
  bool first_is_ok = false;
  for (;;) {
    auto row = statement->step();
    if (!row) return fail(row.error());
    if (!*row) break;
    if (++rows == 1) first_is_ok = !statement->is_null(0) && statement->text(0) == "ok";
  }
  return rows == 1 && first_is_ok;
}

}  // namespace mt::db
