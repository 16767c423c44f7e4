#include "shell/sql_bridge.hpp"

#include <sqlite3.h>

#include <charconv>
#include <cstdint>
#include <limits>
#include <map>
#include <string_view>
#include <vector>

#include "core/db.hpp"
#include "dispatch/json_writer.hpp"
#include "engine/connection_held.hpp"
#include "shell/placeholder_numbers.hpp"

namespace mt::shell {

using nlohmann::json;

namespace {

constexpr std::string_view kAddressPrefix = "sqlite:";

// Finalizes the statement, then lets the program's writer lock go if the
// statement held it and left no transaction open.
struct StatementGuard {
  db::Connection& connection;
  sqlite3_stmt* statement = nullptr;
  ~StatementGuard() {
    sqlite3_finalize(statement);
    connection.release_writer_lock_when_idle();
  }
};

Status bind_value(sqlite3* db, sqlite3_stmt* statement, int index, const json& value) {
  int code = SQLITE_OK;
  switch (value.type()) {
    case json::value_t::null:
      code = sqlite3_bind_null(statement, index);
      break;
    case json::value_t::boolean:
      code = sqlite3_bind_int64(statement, index, value.get<bool>() ? 1 : 0);
      break;
    case json::value_t::number_integer:
      code = sqlite3_bind_int64(statement, index, value.get<std::int64_t>());
      break;
    case json::value_t::number_unsigned: {
      // Past the signed 64-bit range the nearest real, as SQLite reads such
      // a literal; a cast would wrap it round to a negative number.
      const std::uint64_t number = value.get<std::uint64_t>();
      if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        code = sqlite3_bind_double(statement, index, static_cast<double>(number));
      } else {
        code = sqlite3_bind_int64(statement, index, static_cast<std::int64_t>(number));
      }
      break;
    }
    case json::value_t::number_float:
      code = sqlite3_bind_double(statement, index, value.get<double>());
      break;
    case json::value_t::string: {
      const auto& text = value.get_ref<const std::string&>();
      code = sqlite3_bind_text(statement, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
      break;
    }
    default: {
      // Arrays and objects are stored as their JSON text.
      const std::string text = value.dump();
      code = sqlite3_bind_text(statement, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    }
  }
  if (code != SQLITE_OK) return fail(std::string(sqlite3_errmsg(db)));
  return {};
}

// The number in the name of each parameter index, from SQLite's own names.
// Each name asked for costs a scan of all of them: the way for statements
// whose text `placeholder_numbers` cannot read alone.
Result<std::vector<std::size_t>> numbers_from_names(sqlite3_stmt* statement) {
  const int count = sqlite3_bind_parameter_count(statement);
  std::vector<std::size_t> numbers;
  numbers.reserve(static_cast<std::size_t>(count));
  for (int index = 1; index <= count; ++index) {
    const char* name = sqlite3_bind_parameter_name(statement, index);
    const std::string_view text = name ? name : "?";
    std::size_t number = 0;
    const auto parsed = text.size() > 1 && text[0] == '$'
                            ? std::from_chars(text.data() + 1, text.data() + text.size(), number)
                            : std::from_chars_result{text.data(), std::errc::invalid_argument};
    if (parsed.ec != std::errc() || parsed.ptr != text.data() + text.size() || number == 0) {
      return fail("placeholder " + std::string(text) + " is not of the form $1, $2, ...");
    }
    numbers.push_back(number);
  }
  return numbers;
}

// Whether the numbers read from the text are those SQLite gave the indexes:
// as many, and the first and last names the same.
bool agrees_with_sqlite(sqlite3_stmt* statement, const std::vector<std::size_t>& numbers) {
  if (numbers.size() != static_cast<std::size_t>(sqlite3_bind_parameter_count(statement))) return false;
  if (numbers.empty()) return true;
  for (const int index : {1, static_cast<int>(numbers.size())}) {
    const char* name = sqlite3_bind_parameter_name(statement, index);
    if (name == nullptr || "$" + std::to_string(numbers[static_cast<std::size_t>(index) - 1]) != name) return false;
  }
  return true;
}

// Statements name their placeholders "$n" in any order ("$3" may come before
// "$1"), so each parameter is bound by the number in its name, never by its
// position in the text.
Status bind_by_number(sqlite3* db, sqlite3_stmt* statement, std::string_view text, const json& values) {
  std::vector<std::size_t> numbers;
  if (auto read = placeholder_numbers(text); read && agrees_with_sqlite(statement, *read)) {
    numbers = std::move(*read);
  } else {
    auto named = numbers_from_names(statement);
    if (!named) return fail(named.error());
    numbers = std::move(*named);
  }
  for (std::size_t index = 0; index < numbers.size(); ++index) {
    const std::size_t number = numbers[index];
    if (number > values.size()) {
      return fail("placeholder $" + std::to_string(number) + " has no value (" + std::to_string(values.size()) +
                  " given)");
    }
    if (auto bound = bind_value(db, statement, static_cast<int>(index) + 1, values[number - 1]); !bound) return bound;
  }
  return {};
}

// The rows of a select as the interface reads them, written into the reply
// while they are stepped rather than built as a tree first: an array of
// objects keyed by column name. The text is byte for byte what dumping such a
// tree gives: keys in byte order, the last of two equal column names winning,
// blobs as arrays of byte values, invalid UTF-8 replaced.
class RowsWriter {
 public:
  RowsWriter() { out_.begin_array(); }

  // The keys of a statement's rows, each with the column it takes its value from.
  void start_statement(sqlite3_stmt* statement) {
    std::map<std::string, int> by_name;
    const int columns = sqlite3_column_count(statement);
    for (int column = 0; column < columns; ++column) {
      const char* name = sqlite3_column_name(statement, column);
      by_name[name ? name : ""] = column;
    }
    keys_.clear();
    for (const auto& [name, column] : by_name) keys_.emplace_back(JsonKey(name), column);
  }

  void write_row(sqlite3_stmt* statement) {
    out_.begin_object();
    for (const auto& [key, column] : keys_) {
      out_.key(key);
      write_value(statement, column);
    }
    out_.end_object();
  }

  std::string finish() {
    out_.end_array();
    return out_.take();
  }

 private:
  // Each column is fetched once and read from the value without the
  // connection's lock, which `run` holds for the whole statement: taking it
  // for the type and again for the value of each of a million values was a
  // large part of answering a big select.
  void write_value(sqlite3_stmt* statement, int column) {
    sqlite3_value* value = sqlite3_column_value(statement, column);
    switch (sqlite3_value_type(value)) {
      case SQLITE_INTEGER:
        out_.number(static_cast<std::int64_t>(sqlite3_value_int64(value)));
        return;
      case SQLITE_FLOAT:
        out_.number(sqlite3_value_double(value));
        return;
      case SQLITE_TEXT: {
        const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(value));
        out_.text(std::string_view(text, static_cast<std::size_t>(sqlite3_value_bytes(value))));
        return;
      }
      case SQLITE_BLOB: {
        const auto* bytes = static_cast<const std::uint8_t*>(sqlite3_value_blob(value));
        const int size = sqlite3_value_bytes(value);
        out_.begin_array();
        for (int index = 0; index < size; ++index) out_.number(static_cast<std::int64_t>(bytes[index]));
        out_.end_array();
        return;
      }
      default:
        out_.null();
    }
  }

  JsonWriter out_;
  std::vector<std::pair<JsonKey, int>> keys_;
};

// What the interface's statements never need and a faulty or hostile page
// could break the database with: writing the schema table by hand, changing
// the journal or locking mode under the program, swapping a full-text
// tokenizer for a pointer. Everything else (reads, writes, triggers, core
// functions) is left alone: a refusal list, not an allow list.
int refuse_schema_damage(void*, int action, const char* first, const char* second, const char*, const char*) {
  switch (action) {
    case SQLITE_PRAGMA: {
      const bool setting = second != nullptr;
      if (sqlite3_stricmp(first, "writable_schema") == 0) return SQLITE_DENY;
      if (setting && (sqlite3_stricmp(first, "schema_version") == 0 || sqlite3_stricmp(first, "journal_mode") == 0 ||
                      sqlite3_stricmp(first, "locking_mode") == 0)) {
        return SQLITE_DENY;
      }
      return SQLITE_OK;
    }
    case SQLITE_FUNCTION:
      return second && sqlite3_stricmp(second, "fts3_tokenizer") == 0 ? SQLITE_DENY : SQLITE_OK;
    case SQLITE_ATTACH:
    case SQLITE_DETACH:
      return SQLITE_DENY;
    default:
      return SQLITE_OK;
  }
}

Status guard_schema(sqlite3* db) {
  int defensive = 0;
  if (sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, &defensive) != SQLITE_OK || defensive != 1) {
    return fail("the database connection could not be made defensive");
  }
  if (sqlite3_set_authorizer(db, refuse_schema_damage, nullptr) != SQLITE_OK) return fail(std::string(sqlite3_errmsg(db)));
  return {};
}

}  // namespace

struct SqlBridge::Open {
  explicit Open(db::Connection c) : connection(std::move(c)) {}
  std::mutex lock;
  db::Connection connection;

  // Runs every statement of `query` in turn; rows are written when `rows` is
  // given. A call may group its statements in a transaction, but never leaves
  // one open: the program's other writers would wait behind it until the
  // interface's next call, or for ever.
  Result<std::pair<std::int64_t, std::int64_t>> run(const std::string& query, const json& values, RowsWriter* rows) {
    if (!values.is_null() && !values.is_array()) return fail("values must be an array");
    const json bound = values.is_array() ? values : json::array();
    std::lock_guard guard(lock);
    const engine::ConnectionHeld held(connection);
    auto result = run_statements(query, bound, rows);
    sqlite3* db = connection.handle();
    if (sqlite3_get_autocommit(db) == 0) {
      const int rolled_back = sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
      connection.release_writer_lock_when_idle();
      if (result && rolled_back == SQLITE_OK) return fail("the statements left a transaction open; it was rolled back");
      if (result) return fail(std::string(sqlite3_errmsg(db)));
    }
    return result;
  }

 private:
  Result<std::pair<std::int64_t, std::int64_t>> run_statements(const std::string& query, const json& bound,
                                                                RowsWriter* rows) {
    sqlite3* db = connection.handle();
    const char* next = query.c_str();
    std::int64_t affected = 0;
    while (next && *next) {
      StatementGuard statement{connection};
      const char* tail = nullptr;
      if (sqlite3_prepare_v2(db, next, -1, &statement.statement, &tail) != SQLITE_OK) {
        return fail(std::string(sqlite3_errmsg(db)));
      }
      const std::string_view text(next, static_cast<std::size_t>(tail - next));
      next = tail;
      if (!statement.statement) continue;  // only whitespace or a comment was left
      if (auto ok = bind_by_number(db, statement.statement, text, bound); !ok) return fail(ok.error());
      if (rows) rows->start_statement(statement.statement);
      // A write waits its turn behind the program's other writers.
      if (auto ready = connection.wait_to_write(statement.statement); !ready) return fail(ready.error());
      for (;;) {
        const int code = sqlite3_step(statement.statement);
        if (code == SQLITE_DONE) break;
        if (code != SQLITE_ROW) return fail(std::string(sqlite3_errmsg(db)));
        if (rows) rows->write_row(statement.statement);
      }
      if (!sqlite3_stmt_readonly(statement.statement)) affected += sqlite3_changes(db);
    }
    return std::pair{affected, static_cast<std::int64_t>(sqlite3_last_insert_rowid(db))};
  }
};

SqlBridge::SqlBridge(PathSource database_path) : database_path_(std::move(database_path)) {}
SqlBridge::~SqlBridge() = default;

Result<std::string> SqlBridge::load(const std::string& address) {
  if (address.compare(0, kAddressPrefix.size(), kAddressPrefix) != 0) {
    return fail("unsupported database address: " + address);
  }
  std::lock_guard guard(mutex_);
  if (connections_.count(address)) return address;
  auto path = database_path_();
  if (!path) return fail(path.error());
  if (address.substr(kAddressPrefix.size()) != *path) {
    return fail("only the program's database may be opened: " + address);
  }
  auto connection = db::Connection::open(*path, db::OpenMode::ReadWrite);
  if (!connection) return fail(connection.error());
  // No statement may reach another database file through ATTACH.
  sqlite3_limit(connection->handle(), SQLITE_LIMIT_ATTACHED, 0);
  if (auto guarded = guard_schema(connection->handle()); !guarded) return fail(guarded.error());
  connections_.emplace(address, std::make_shared<Open>(std::move(*connection)));
  return address;
}

std::shared_ptr<SqlBridge::Open> SqlBridge::find(const std::string& name) {
  std::lock_guard guard(mutex_);
  auto found = connections_.find(name);
  return found == connections_.end() ? nullptr : found->second;
}

Result<json> SqlBridge::execute(const std::string& name, const std::string& query, const json& values) {
  auto open = find(name);
  if (!open) return fail("database " + name + " is not loaded");
  auto result = open->run(query, values, nullptr);
  if (!result) return fail(result.error());
  return json::array({result->first, result->second});
}

Result<std::string> SqlBridge::select(const std::string& name, const std::string& query, const json& values) {
  auto open = find(name);
  if (!open) return fail("database " + name + " is not loaded");
  RowsWriter rows;
  auto result = open->run(query, values, &rows);
  if (!result) return fail(result.error());
  return rows.finish();
}

bool SqlBridge::close(const std::optional<std::string>& name) {
  std::map<std::string, std::shared_ptr<Open>> closing;
  {
    std::lock_guard guard(mutex_);
    if (!name) {
      closing.swap(connections_);
    } else if (auto found = connections_.find(*name); found != connections_.end()) {
      closing.insert(connections_.extract(found));
    }
  }
  // A statement still running holds its connection until it ends.
  for (auto& [_, open] : closing) std::lock_guard wait(open->lock);
  return !closing.empty();
}

void SqlBridge::close_all() { (void)close(std::nullopt); }

}  // namespace mt::shell
