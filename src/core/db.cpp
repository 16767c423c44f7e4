#include "core/db.hpp"

#include <sqlite3.h>

#include <cerrno>

namespace mt::db {
namespace {

constexpr int kBusyTimeoutMs = 5000;

// SQLite words a full disk met while growing the shared-memory index or
// syncing as "disk I/O error"; the system's own error tells it apart, and a
// user can act on "the disk is full" where an I/O error suggests a broken disk.
std::string with_disk_full(sqlite3* db, int code, std::string text) {
  const int system_error = db != nullptr ? sqlite3_system_errno(db) : 0;
  if ((code & 0xFF) == SQLITE_FULL || system_error == ENOSPC || system_error == EDQUOT) {
    return std::string(kDiskFullText) + " (" + text + ")";
  }
  return text;
}

std::string message_of(sqlite3* db, int code) {
  if (db != nullptr && sqlite3_errcode(db) == code) return with_disk_full(db, code, sqlite3_errmsg(db));
  return with_disk_full(db, code, sqlite3_errstr(code));
}

}  // namespace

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
  if (code != SQLITE_OK) return fail(message_of(raw, code));
  sqlite3_extended_result_codes(raw, 1);
  sqlite3_busy_timeout(raw, kBusyTimeoutMs);
  if (auto keys = connection.exec("PRAGMA foreign_keys = ON"); !keys) return fail(keys.error());
  return connection;
}

Connection::Connection(Connection&& other) noexcept : db_(other.db_) { other.db_ = nullptr; }

Connection& Connection::operator=(Connection&& other) noexcept {
  if (this != &other) {
    if (db_ != nullptr) sqlite3_close_v2(db_);
    db_ = other.db_;
    other.db_ = nullptr;
  }
  return *this;
}

Connection::~Connection() {
  if (db_ != nullptr) sqlite3_close_v2(db_);
}

Status Connection::close() {
  if (db_ == nullptr) return {};
  sqlite3* db = db_;
  db_ = nullptr;
  const int code = sqlite3_close(db);
  if (code == SQLITE_OK) return {};
  // Still open (unfinished statements): hand it to SQLite to close once they end.
  std::string message = message_of(db, code);
  sqlite3_close_v2(db);
  return fail(std::move(message));
}

Status Connection::exec(std::string_view sql) {
  std::string owned(sql);
  char* message = nullptr;
  const int code = sqlite3_exec(db_, owned.c_str(), nullptr, nullptr, &message);
  if (code != SQLITE_OK) {
    std::string text = message != nullptr ? message : sqlite3_errstr(code);
    sqlite3_free(message);
    return fail(with_disk_full(db_, code, std::move(text)));
  }
  return {};
}

Result<Statement> Connection::prepare(std::string_view sql) {
  sqlite3_stmt* stmt = nullptr;
  const int code = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr);
  if (code != SQLITE_OK) {
    sqlite3_finalize(stmt);
    return fail(message_of(db_, code));
  }
  return Statement(db_, stmt);
}

std::int64_t Connection::last_insert_rowid() const { return sqlite3_last_insert_rowid(db_); }
std::int64_t Connection::changes() const { return sqlite3_changes64(db_); }

Statement::Statement(Statement&& other) noexcept : db_(other.db_), stmt_(other.stmt_) { other.stmt_ = nullptr; }

Statement& Statement::operator=(Statement&& other) noexcept {
  if (this != &other) {
    sqlite3_finalize(stmt_);
    db_ = other.db_;
    stmt_ = other.stmt_;
    other.stmt_ = nullptr;
  }
  return *this;
}

Statement::~Statement() { sqlite3_finalize(stmt_); }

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
  return check(sqlite3_bind_text64(stmt_, position, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
}

Result<bool> Statement::step() {
  const int code = sqlite3_step(stmt_);
  if (code == SQLITE_ROW) return true;
  if (code == SQLITE_DONE) return false;
  return fail(message_of(db_, code));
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
  return check(sqlite3_reset(stmt_));
}

int Statement::column_count() const { return sqlite3_column_count(stmt_); }
std::string Statement::column_name(int index) const { return sqlite3_column_name(stmt_, index); }
bool Statement::is_null(int index) const { return sqlite3_column_type(stmt_, index) == SQLITE_NULL; }
std::int64_t Statement::int64(int index) const { return sqlite3_column_int64(stmt_, index); }
double Statement::real(int index) const { return sqlite3_column_double(stmt_, index); }

std::string Statement::text(int index) const {
  const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, index));
  if (data == nullptr) return {};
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
  if (data == nullptr) return {};
  return std::vector<std::uint8_t>(data, data + size);
}

namespace {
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
    sql = keep ? std::string("RELEASE ") + kSavepoint
               : std::string("ROLLBACK TO ") + kSavepoint + "; RELEASE " + kSavepoint;
  }
  auto done = connection_->exec(sql);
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
