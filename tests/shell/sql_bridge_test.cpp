/*
 * Runs SqlBridge against a real SQLite file in a temporary directory and checks both its replies
 * and what is left in the database. A connection is loaded by a "sqlite:" address, and the name it
 * returns is then passed to execute, select and close. Statements take their values as a JSON
 * array matched to numbered placeholders; execute answers with counts, select with JSON text.
 * Where a refusal must leave no trace, the tests look again through a later select, a second
 * connection or the file system.
 */
#include "shell/sql_bridge.hpp"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <limits>
#include <thread>

#include "core/db.hpp"
#include "core/fair_lock.hpp"
#include "support/temp_dir.hpp"

namespace mt::shell {
namespace {

using nlohmann::json;

class SqlBridgeTest : public ::testing::Test {
 protected:
  // The file is created first because load does not create a missing database.
  void SetUp() override {
    ASSERT_TRUE(db::Connection::open(path_, db::OpenMode::Create));
    auto name = bridge_.load("sqlite:" + path_);
    ASSERT_TRUE(name) << name.error();
    name_ = *name;
  }

  // Returns the bridge's pair: rows changed, then the id of the last inserted row. An error is
  // recorded as a test failure and gives a null value, so the test goes on.
  json execute(const std::string& sql, json values = json::array()) {
    auto result = bridge_.execute(name_, sql, values);
    EXPECT_TRUE(result) << result.error();
    return result ? *result : json();
  }

  // path_ is built from dir_, and the bridge's resolver reads path_ through this, so the three
  // must stay in this order.
  testing::TempDir dir_;
  std::string path_ = dir_ / "attendance.db";
  SqlBridge bridge_{[this]() -> Result<std::string> { return path_; }};
  std::string name_;
};

TEST_F(SqlBridgeTest, BindsPlaceholdersByTheirNumberNotTheirPosition) {
  execute("CREATE TABLE punches (id INTEGER PRIMARY KEY, user TEXT, minutes INTEGER, rate REAL, flag INTEGER, note TEXT)");
  // "$3" comes first in the text and "$1" is used twice.
  EXPECT_EQ(execute("INSERT INTO punches (user, minutes, rate, flag, note) VALUES ($3, $1, $2, $4, $5)",
                    json::array({480, 1.5, "u-7", true, nullptr})),
            json::array({1, 1}));
  // $1 is 10 and $2 is "u-8", so the row holds user "u-8" and minutes 10 + 10 = 20.
  EXPECT_EQ(execute("INSERT INTO punches (user, minutes) VALUES ($2, $1 + $1)", json::array({10, "u-8"})),
            json::array({1, 2}));

  auto rows = bridge_.select(name_, "SELECT user, minutes, rate, flag, note, typeof(rate) AS kind FROM punches ORDER BY id",
                             json::array());
  ASSERT_TRUE(rows) << rows.error();
  // true comes back as 1, since SQLite has no boolean type, and columns left out of the insert
  // come back as null.
  EXPECT_EQ(json::parse(*rows), json::parse(R"([
    {"user":"u-7","minutes":480,"rate":1.5,"flag":1,"note":null,"kind":"real"},
    {"user":"u-8","minutes":20,"rate":null,"flag":null,"note":null,"kind":"null"}])"));
}

// Integers past the signed 64-bit range read back as the nearest real, as
// SQLite reads such a literal, never wrapped round to the other sign.
TEST_F(SqlBridgeTest, IntegersPastSixtyFourBitsAreBoundAsReals) {
  // The values straddle both ends of the signed range: 9223372036854775807 is the largest that
  // stays an integer, 9223372036854775808 is one past it, and -9223372036854775808 is the
  // smallest.
  const json values = json::parse(
      "[9300000000000000000, 18446744073709551615, 9223372036854775807, 9223372036854775808,"
      " -9223372036854775808, -9300000000000000000]");
  auto rows = bridge_.select(name_,
                             "SELECT $1 AS a, $2 AS b, $3 AS c, $4 AS d, $5 AS e, $6 AS f, typeof($1) AS a_kind,"
                             " typeof($3) AS c_kind, typeof($5) AS e_kind, typeof($6) AS f_kind",
                             values);
  ASSERT_TRUE(rows) << rows.error();
  const json row = json::parse(*rows).at(0);
  EXPECT_EQ(row["a"], json(9.3e18));
  // The nearest double to 18446744073709551615 is 2 to the power 64, one higher.
  EXPECT_EQ(row["b"], json(1.8446744073709552e19));
  EXPECT_EQ(row["c"], json(std::int64_t{9223372036854775807}));
  EXPECT_EQ(row["d"], json(9223372036854775808.0));
  // Taken from numeric_limits because C++ reads -9223372036854775808 as a minus applied to a
  // literal that does not fit the type.
  EXPECT_EQ(row["e"], json(std::numeric_limits<std::int64_t>::min()));
  EXPECT_EQ(row["f"], json(-9.3e18));
  EXPECT_EQ(row["a_kind"], "real");
  EXPECT_EQ(row["c_kind"], "integer");
  EXPECT_EQ(row["e_kind"], "integer");
  EXPECT_EQ(row["f_kind"], "real");

  // Stored in an INTEGER column the real keeps its sign too.
  execute("CREATE TABLE terminals (password INTEGER)");
  execute("INSERT INTO terminals (password) VALUES ($1)", json::parse("[9300000000000000000]"));
  // Wrapped round, 9300000000000000000 would be stored as 9300000000000000000 - 2^64 =
  // -9146744073709551616, and the comparison would give 0.
  auto stored = bridge_.select(name_, "SELECT password > 0 AS positive FROM terminals", json::array());
  ASSERT_TRUE(stored) << stored.error();
  EXPECT_EQ(json::parse(*stored).at(0)["positive"], 1);
}

// The reply as it was made before rows were written out as they were stepped:
// a tree of row objects, dumped whole.
std::string reply_built_whole(sqlite3* db, const std::string& query) {
  json rows = json::array();
  const char* next = query.c_str();
  // Each prepare compiles one statement and moves next to the text after it, so the rows of
  // several statements end up in one array.
  while (next && *next) {
    sqlite3_stmt* statement = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db, next, -1, &statement, &next), SQLITE_OK) << sqlite3_errmsg(db);
    // Trailing blanks or a comment compile to no statement, which leaves nothing to step or
    // finalize.
    if (!statement) continue;
    while (sqlite3_step(statement) == SQLITE_ROW) {
      json row = json::object();
      for (int column = 0; column < sqlite3_column_count(statement); ++column) {
        // Columns are stored by name in an object with sorted keys, so a repeated name overwrites
        // the earlier value.
        json& value = row[sqlite3_column_name(statement, column)];
        switch (sqlite3_column_type(statement, column)) {
          case SQLITE_INTEGER: value = sqlite3_column_int64(statement, column); break;
          case SQLITE_FLOAT: value = sqlite3_column_double(statement, column); break;
          case SQLITE_TEXT:
            // The length is taken from SQLite rather than from a terminator, so a text with a zero
            // byte inside is kept whole.
            value = std::string(reinterpret_cast<const char*>(sqlite3_column_text(statement, column)),
                                static_cast<std::size_t>(sqlite3_column_bytes(statement, column)));
            break;
          case SQLITE_BLOB: {
            // An empty blob comes back as a null pointer with length 0 and gives an empty array;
            // x'00ff' gives [0,255].
            const auto* bytes = static_cast<const std::uint8_t*>(sqlite3_column_blob(statement, column));
            value = json(std::vector<std::uint8_t>(bytes, bytes + sqlite3_column_bytes(statement, column)));
            break;
          }
          default: value = nullptr;
        }
      }
      rows.push_back(std::move(row));
    }
    sqlite3_finalize(statement);
  }
  // With the replace handler, invalid UTF-8 becomes the replacement character; the default handler
  // would throw on it.
  return rows.dump(-1, ' ', false, json::error_handler_t::replace);
}

TEST_F(SqlBridgeTest, WritesALargeSelectByteForByteAsTheTreeItUsedToBuild) {
  // The column named other has no declared type, so it keeps integers, reals and texts as they
  // were inserted.
  execute("CREATE TABLE mixed (id INTEGER PRIMARY KEY, whole INTEGER, part REAL, text TEXT, bytes BLOB, other)");
  // Twenty thousand rows of every kind of value, and the edges of each kind.
  execute("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20000) "
          "INSERT INTO mixed (whole, part, text, bytes, other) SELECT i * 7919 - 50000, i / 7.0, "
          "'Employee ' || i || CASE i % 5 WHEN 0 THEN ' \"q\"' WHEN 1 THEN ' \\ back' WHEN 2 THEN ' مؤمن' "
          "WHEN 3 THEN char(9, 10, 1, 127) ELSE '' END, CASE WHEN i % 3 = 0 THEN randomblob(i % 9) END, "
          "CASE i % 4 WHEN 0 THEN NULL WHEN 1 THEN i WHEN 2 THEN i * 0.5 ELSE 'x' || i END FROM n");
  // Among the edges are both ends of the integer range, negative zero, empty text and blob, the
  // smallest positive double, and a text with invalid UTF-8: ff is never valid, and c3 opens a
  // sequence that the text's end cuts off.
  execute("INSERT INTO mixed (whole, part, text, bytes, other) VALUES "
          "(9223372036854775807, 1.0, '', x'', -9223372036854775808), (0, -0.0, CAST(x'41ff42c3' AS TEXT), x'00ff', 1e300), "
          "(NULL, 0.1, 'صباح الخير', NULL, 5e-324), (-1, 123456789.125, '\u2028', x'7f', -2.5e-7)");
  // The expected reply is read over a connection of its own, so it does not depend on the bridge.
  auto fresh = db::Connection::open(path_, db::OpenMode::ReadWrite);
  ASSERT_TRUE(fresh);
  for (const std::string query : {
           "SELECT * FROM mixed ORDER BY id",
           // Keys in byte order; of two equal column names the last wins.
           "SELECT text AS b, whole AS \"a\", part AS b, other AS \"é\", id AS \"\"\"q\", bytes AS Z FROM mixed",
           "SELECT 1 AS x; SELECT 'two' AS y, NULL AS z",
           "SELECT * FROM mixed WHERE id < 0",
       }) {
    auto reply = bridge_.select(name_, query, json::array());
    ASSERT_TRUE(reply) << reply.error();
    const std::string whole = reply_built_whole(fresh->handle(), query);
    // The first difference, rather than two replies of megabytes.
    const auto [mine, theirs] = std::mismatch(reply->begin(), reply->end(), whole.begin(), whole.end());
    EXPECT_TRUE(mine == reply->end() && theirs == whole.end())
        << query << "\n differs at byte " << (mine - reply->begin()) << ": "
        << reply->substr(mine - reply->begin(), 80) << "\n instead of " << whole.substr(theirs - whole.begin(), 80);
  }
}

TEST_F(SqlBridgeTest, CountsChangedRowsAndKeepsSqliteMessages) {
  execute("CREATE TABLE employees (id INTEGER PRIMARY KEY)");
  execute("CREATE TABLE attendance (id INTEGER PRIMARY KEY, employee_id INTEGER REFERENCES employees(id))");
  execute("INSERT INTO employees (id) VALUES (1), (2), (3)");
  // Of the ids 1, 2 and 3, two are greater than 1.
  EXPECT_EQ(execute("DELETE FROM employees WHERE id > $1", json::array({1}))[0], 2);

  // No employee 99 exists. SQLite normally leaves foreign keys unenforced, so this error also
  // shows that the bridge's connection has them switched on.
  auto violation = bridge_.execute(name_, "INSERT INTO attendance (employee_id) VALUES ($1)", json::array({99}));
  ASSERT_FALSE(violation);
  EXPECT_EQ(violation.error(), "FOREIGN KEY constraint failed");
  auto syntax = bridge_.select(name_, "SELEKT 1", json::array());
  ASSERT_FALSE(syntax);
  EXPECT_EQ(syntax.error(), "near \"SELEKT\": syntax error");
}

// The interface's writes wait in line with the program's own: behind a
// command's transaction, and before a writer that asked after them.
TEST_F(SqlBridgeTest, AWriteWaitsItsTurnAmongTheProgramsWriters) {
  execute("CREATE TABLE w (id INTEGER PRIMARY KEY, who TEXT)");
  auto& lock = db::program_writer_lock();
  // The count includes the writer that holds the lock: the open transaction makes 1, the
  // interface's write 2, the later writer 3.
  const auto until_queued = [&](std::size_t count) {
    while (lock.queued() < count) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  };
  auto command = db::Connection::open(path_);
  ASSERT_TRUE(command) << command.error();
  auto held = db::Transaction::begin(*command);
  ASSERT_TRUE(held) << held.error();
  std::thread interface([&] { execute("INSERT INTO w (who) VALUES ($1)", json::array({"interface"})); });
  until_queued(2);
  // Started only after the interface's write is in the queue, which fixes the order the test
  // expects.
  std::thread later([&] {
    auto own = db::Connection::open(path_);
    ASSERT_TRUE(own) << own.error();
    EXPECT_TRUE(own->run("INSERT INTO w (who) VALUES ('later')")) << "";
  });
  until_queued(3);
  // Written while the other two wait, so it gets the lowest id; the commit then lets the queue
  // move.
  ASSERT_TRUE(command->run("INSERT INTO w (who) VALUES ('command')"));
  ASSERT_TRUE(held->commit());
  interface.join();
  later.join();
  auto rows = bridge_.select(name_, "SELECT who FROM w ORDER BY id", json::array());
  ASSERT_TRUE(rows) << rows.error();
  // The ids follow the order of writing, so sorting by id shows who got the lock first.
  EXPECT_EQ(json::parse(*rows), json::parse(R"([{"who":"command"},{"who":"interface"},{"who":"later"}])"));
  EXPECT_EQ(lock.queued(), 0u);
}

TEST_F(SqlBridgeTest, RefusesPlaceholdersWithoutValuesOrOfAnotherForm) {
  execute("CREATE TABLE t (a)");
  // With one value given, $2 has nothing to bind, and the others are not a plain "$" with a number
  // from 1 up. SQLite takes "$1::a" as a single parameter name, not as $1. One statement mixes a
  // good placeholder with a bad one and must be refused whole.
  for (const char* sql : {"INSERT INTO t VALUES ($2)", "INSERT INTO t VALUES (?)", "INSERT INTO t VALUES (:a)",
                          "INSERT INTO t VALUES ($0)", "INSERT INTO t VALUES ($x)", "INSERT INTO t VALUES ($1), (@a)",
                          "INSERT INTO t VALUES ($1::a)", "INSERT INTO t VALUES (?1)"}) {
    EXPECT_FALSE(bridge_.execute(name_, sql, json::array({1}))) << sql;
  }
  auto rows = bridge_.select(name_, "SELECT COUNT(*) AS n FROM t", json::array());
  ASSERT_TRUE(rows) << rows.error();
  EXPECT_EQ(json::parse(*rows), json::parse(R"([{"n":0}])"));
}

// Rows of 4 000 placeholders, the last number first, the first two numbers
// again at the end; each placeholder $n carries 10 n.
std::string four_thousand_placeholders(const std::string& last_row) {
  // Row 1 is ($4000, $1) and row 2000 is ($2001, $2000), so each number from 1 to 4000 appears
  // once. The text ends in a comma, so last_row has to complete it.
  std::string sql = "INSERT INTO t (a, b) VALUES ";
  for (int row = 1; row <= 2000; ++row) {
    sql += "($" + std::to_string(4001 - row) + ", $" + std::to_string(row) + "), ";
  }
  return sql + last_row;
}

TEST_F(SqlBridgeTest, BindsFourThousandPlaceholdersOutOfOrderAndRepeated) {
  execute("CREATE TABLE t (id INTEGER PRIMARY KEY, a, b)");
  json values = json::array();
  for (int number = 1; number <= 4000; ++number) values.push_back(number * 10);
  // The 2000 generated rows and the last one make 2001.
  EXPECT_EQ(execute(four_thousand_placeholders("($1, $2)"), values)[0], 2001);
  auto rows = bridge_.select(name_, "SELECT a, b FROM t ORDER BY id", json::array());
  ASSERT_TRUE(rows) << rows.error();
  const json read = json::parse(*rows);
  ASSERT_EQ(read.size(), 2001u);
  for (int row = 1; row <= 2000; ++row) {
    // Row 1 must read a = 40000 and b = 10.
    EXPECT_EQ(read[row - 1], (json{{"a", (4001 - row) * 10}, {"b", row * 10}})) << row;
  }
  EXPECT_EQ(read[2000], (json{{"a", 10}, {"b", 20}}));

  // The same refusals at that size, and nothing written.
  for (const char* last : {"($0, $1)", "($x, $1)", "(:a, $1)", "(?, $1)", "($4001, $1)"}) {
    EXPECT_FALSE(bridge_.execute(name_, four_thousand_placeholders(last), values)) << last;
  }
  // The text is the valid one, but the array holds two values where 4000 are needed.
  EXPECT_FALSE(bridge_.execute(name_, four_thousand_placeholders("($1, $2)"), json::array({1, 2})));
  rows = bridge_.select(name_, "SELECT COUNT(*) AS n FROM t", json::array());
  ASSERT_TRUE(rows) << rows.error();
  EXPECT_EQ(json::parse(*rows), json::parse(R"([{"n":2001}])"));
}

// Quoted texts, quoted names and comments hold no placeholder; a "$" inside a
// name is part of the name.
TEST_F(SqlBridgeTest, ReadsNoPlaceholderInTextsNamesOrComments) {
  execute("CREATE TABLE \"t$1\" (a, [b$2], `c`)");
  // $7, $8 and $9 have no values in the array, so the call would fail if one were taken for a
  // placeholder. The doubled quote does not end the text, and $2 before $1 puts "two" in the
  // second column and "one" in the third.
  EXPECT_EQ(execute("INSERT INTO \"t$1\" (a, [b$2], `c`) VALUES ('$7 it''s', $2, /* $9 */ $1) -- $8\n", json::array({"one", "two"}))[0], 1);
  auto rows = bridge_.select(name_, "SELECT a, [b$2] AS b, c FROM \"t$1\"", json::array());
  ASSERT_TRUE(rows) << rows.error();
  EXPECT_EQ(json::parse(*rows), json::parse(R"([{"a":"$7 it's","b":"two","c":"one"}])"));
}

// A call may hold its statements in one transaction; one that ends with the
// transaction still open, or fails inside it, leaves nothing written and the
// program's writers free.
TEST_F(SqlBridgeTest, ACallLeavesNoTransactionOpen) {
  execute("CREATE TABLE t (a UNIQUE)");
  // The count covers the whole call: one row from each of the two inserts.
  EXPECT_EQ(execute("BEGIN; INSERT INTO t VALUES ($1); INSERT INTO t VALUES ($2); COMMIT", json::array({1, 2}))[0], 2);
  EXPECT_FALSE(bridge_.execute(name_, "BEGIN; INSERT INTO t VALUES ($1)", json::array({3})));
  // 4 goes in, then 1 breaks the UNIQUE rule, so the call fails before its COMMIT and 4 must be
  // undone.
  EXPECT_FALSE(bridge_.execute(name_, "BEGIN; INSERT INTO t VALUES ($1); INSERT INTO t VALUES ($2); COMMIT",
                               json::array({4, 1})));
  auto other = db::Connection::open(path_, db::OpenMode::ReadWrite);
  ASSERT_TRUE(other) << other.error();
  // A transaction left open by the bridge would still hold SQLite's write lock and make this
  // insert fail.
  ASSERT_TRUE(other->exec("INSERT INTO t VALUES (5)"));
  auto rows = bridge_.select(name_, "SELECT a FROM t ORDER BY a", json::array());
  ASSERT_TRUE(rows) << rows.error();
  EXPECT_EQ(json::parse(*rows), json::parse(R"([{"a":1},{"a":2},{"a":5}])"));
}

TEST_F(SqlBridgeTest, AllowsNoAttachedDatabase) {
  // The path arrives as a bound value, so the refusal cannot depend on finding it in the
  // statement's text.
  auto attached = bridge_.execute(name_, "ATTACH DATABASE $1 AS other", json::array({dir_ / "other.db"}));
  ASSERT_FALSE(attached);
  EXPECT_FALSE(testing::file_exists(dir_ / "other.db"));
}

TEST_F(SqlBridgeTest, RefusesWhatCouldBreakTheSchemaAndAllowsEverythingElse) {
  execute("CREATE TABLE employees (id INTEGER PRIMARY KEY, uid TEXT UNIQUE, name TEXT, updated_at TEXT)");
  execute("CREATE TABLE edits (employee_id INTEGER, at TEXT)");
  execute("CREATE TRIGGER employees_edited AFTER UPDATE ON employees BEGIN "
          "INSERT INTO edits VALUES (NEW.id, datetime('now')); END");
  const char* refused[] = {
      "PRAGMA writable_schema=ON",
      "PRAGMA writable_schema",
      "PRAGMA schema_version=99",
      "PRAGMA journal_mode=DELETE",
      "PRAGMA journal_mode=OFF",
      "PRAGMA locking_mode=EXCLUSIVE",
      "SELECT fts3_tokenizer('simple')",
      "SELECT hex(fts3_tokenizer('simple', x'0000000000000000'))",
      "VACUUM INTO '/tmp/mt-bridge-copy.db'",
      "SELECT load_extension('/tmp/nothing.so')",
  };
  for (const char* sql : refused) {
    EXPECT_FALSE(bridge_.execute(name_, sql, json::array())) << sql;
  }
  EXPECT_FALSE(testing::file_exists("/tmp/mt-bridge-copy.db"));
  const std::string update_master = "UPDATE sqlite_master SET sql = 'CREATE TABLE employees (x)' WHERE name = 'employees'";
  auto master = bridge_.execute(name_, update_master, json::array());
  EXPECT_FALSE(master);

  // The forms the interface's statements use, and the triggers they fire.
  EXPECT_EQ(execute("INSERT INTO employees (uid, name, updated_at) VALUES ($1, $2, datetime('now'))",
                    json::array({"u1", "Mona"}))[0],
            1);
  // "u1" is already taken, so this row is ignored and Mona keeps her name.
  execute("INSERT OR IGNORE INTO employees (uid, name) VALUES ($1, $2)", json::array({"u1", "Other"}));
  execute("INSERT OR REPLACE INTO employees (id, uid, name) VALUES (5, $1, $2)", json::array({"u5", "Sara"}));
  // The conflict on "u1" turns this insert into an update, which fires the trigger once.
  execute("INSERT INTO employees (uid, name) VALUES ($1, $2) ON CONFLICT(uid) DO UPDATE SET name = excluded.name",
          json::array({"u1", "Mona A."}));
  execute("UPDATE employees SET updated_at = datetime('now', $1) WHERE uid = $2", json::array({"-1 day", "u5"}));
  auto rows = bridge_.select(name_, "SELECT uid, name FROM employees ORDER BY uid", json::array());
  ASSERT_TRUE(rows) << rows.error();
  EXPECT_EQ(json::parse(*rows), json::parse(R"([{"uid":"u1","name":"Mona A."},{"uid":"u5","name":"Sara"}])"));
  auto edits = bridge_.select(name_, "SELECT COUNT(*) AS n FROM edits", json::array());
  ASSERT_TRUE(edits);
  // One edit comes from the upsert of "u1" and one from the plain update of "u5"; the inserts and
  // the replace add none.
  EXPECT_EQ(json::parse(*edits)[0]["n"], 2);
  auto mode = bridge_.select(name_, "PRAGMA journal_mode", json::array());
  EXPECT_TRUE(mode) << "reading the mode changes nothing";

  // The schema is whole: a fresh connection reads it.
  auto fresh = db::Connection::open(path_, db::OpenMode::ReadWrite);
  ASSERT_TRUE(fresh);
  EXPECT_TRUE(fresh->exec("SELECT uid FROM employees"));
}

TEST_F(SqlBridgeTest, LoadingTheSameAddressGivesTheSameConnection) {
  execute("CREATE TEMP TABLE scratch (a)");
  auto again = bridge_.load("sqlite:" + path_);
  ASSERT_TRUE(again);
  // A temporary table is visible only on the connection that made it.
  EXPECT_TRUE(bridge_.select(*again, "SELECT * FROM scratch", json::array()));
}

TEST_F(SqlBridgeTest, OpensOnlyTheReportedPathAndNeverCreatesIt) {
  // The resolver reports path_, so a well-formed address for a different file is refused.
  EXPECT_FALSE(bridge_.load("sqlite:" + (dir_ / "elsewhere.db")));
  EXPECT_FALSE(bridge_.load(path_));  // no "sqlite:" prefix
  EXPECT_FALSE(testing::file_exists(dir_ / "elsewhere.db"));

  testing::TempDir empty;
  const std::string missing = empty / "attendance.db";
  // Here the address matches the reported path, but no file exists there: load must fail and leave
  // none behind.
  SqlBridge fresh([&]() -> Result<std::string> { return missing; });
  EXPECT_FALSE(fresh.load("sqlite:" + missing));
  EXPECT_FALSE(testing::file_exists(missing));

  // When the path cannot be resolved, load passes the resolver's own message on unchanged.
  SqlBridge unresolved([]() -> Result<std::string> { return fail("data folder unavailable"); });
  auto refused = unresolved.load("sqlite:" + path_);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "data folder unavailable");
}

TEST_F(SqlBridgeTest, CloseDropsTheConnection) {
  EXPECT_TRUE(bridge_.close(name_));
  // After closing, the name stands for no connection, so even a statement that touches no table
  // fails, and a second close is an error too.
  EXPECT_FALSE(bridge_.execute(name_, "SELECT 1", json::array()));
  EXPECT_FALSE(bridge_.close(name_));
}

}  // namespace
}  // namespace mt::shell
