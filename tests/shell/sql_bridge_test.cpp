#include "shell/sql_bridge.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "core/db.hpp"
#include "support/temp_dir.hpp"

namespace mt::shell {
namespace {

using nlohmann::json;

class SqlBridgeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(db::Connection::open(path_, db::OpenMode::Create));
    auto name = bridge_.load("sqlite:" + path_);
    ASSERT_TRUE(name) << name.error();
    name_ = *name;
  }

  json execute(const std::string& sql, json values = json::array()) {
    auto result = bridge_.execute(name_, sql, values);
    EXPECT_TRUE(result) << result.error();
    return result ? *result : json();
  }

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
  EXPECT_EQ(execute("INSERT INTO punches (user, minutes) VALUES ($2, $1 + $1)", json::array({10, "u-8"})),
            json::array({1, 2}));

  auto rows = bridge_.select(name_, "SELECT user, minutes, rate, flag, note, typeof(rate) AS kind FROM punches ORDER BY id",
                             json::array());
  ASSERT_TRUE(rows) << rows.error();
  EXPECT_EQ(*rows, json::parse(R"([
    {"user":"u-7","minutes":480,"rate":1.5,"flag":1,"note":null,"kind":"real"},
    {"user":"u-8","minutes":20,"rate":null,"flag":null,"note":null,"kind":"null"}])"));
}

// Integers past the signed 64-bit range read back as the nearest real, as
// SQLite reads such a literal, never wrapped round to the other sign.
TEST_F(SqlBridgeTest, IntegersPastSixtyFourBitsAreBoundAsReals) {
  const json values = json::parse(
      "[9300000000000000000, 18446744073709551615, 9223372036854775807, 9223372036854775808,"
      " -9223372036854775808, -9300000000000000000]");
  auto rows = bridge_.select(name_,
                             "SELECT $1 AS a, $2 AS b, $3 AS c, $4 AS d, $5 AS e, $6 AS f, typeof($1) AS a_kind,"
                             " typeof($3) AS c_kind, typeof($5) AS e_kind, typeof($6) AS f_kind",
                             values);
  ASSERT_TRUE(rows) << rows.error();
  const json& row = rows->at(0);
  EXPECT_EQ(row["a"], json(9.3e18));
  EXPECT_EQ(row["b"], json(1.8446744073709552e19));
  EXPECT_EQ(row["c"], json(std::int64_t{9223372036854775807}));
  EXPECT_EQ(row["d"], json(9223372036854775808.0));
  EXPECT_EQ(row["e"], json(std::numeric_limits<std::int64_t>::min()));
  EXPECT_EQ(row["f"], json(-9.3e18));
  EXPECT_EQ(row["a_kind"], "real");
  EXPECT_EQ(row["c_kind"], "integer");
  EXPECT_EQ(row["e_kind"], "integer");
  EXPECT_EQ(row["f_kind"], "real");

  // Stored in an INTEGER column the real keeps its sign too.
  execute("CREATE TABLE terminals (password INTEGER)");
  execute("INSERT INTO terminals (password) VALUES ($1)", json::parse("[9300000000000000000]"));
  auto stored = bridge_.select(name_, "SELECT password > 0 AS positive FROM terminals", json::array());
  ASSERT_TRUE(stored) << stored.error();
  EXPECT_EQ(stored->at(0)["positive"], 1);
}

TEST_F(SqlBridgeTest, CountsChangedRowsAndKeepsSqliteMessages) {
  execute("CREATE TABLE employees (id INTEGER PRIMARY KEY)");
  execute("CREATE TABLE attendance (id INTEGER PRIMARY KEY, employee_id INTEGER REFERENCES employees(id))");
  execute("INSERT INTO employees (id) VALUES (1), (2), (3)");
  EXPECT_EQ(execute("DELETE FROM employees WHERE id > $1", json::array({1}))[0], 2);

  auto violation = bridge_.execute(name_, "INSERT INTO attendance (employee_id) VALUES ($1)", json::array({99}));
  ASSERT_FALSE(violation);
  EXPECT_EQ(violation.error(), "FOREIGN KEY constraint failed");
  auto syntax = bridge_.select(name_, "SELEKT 1", json::array());
  ASSERT_FALSE(syntax);
  EXPECT_EQ(syntax.error(), "near \"SELEKT\": syntax error");
}

TEST_F(SqlBridgeTest, RefusesPlaceholdersWithoutValuesOrOfAnotherForm) {
  execute("CREATE TABLE t (a)");
  for (const char* sql : {"INSERT INTO t VALUES ($2)", "INSERT INTO t VALUES (?)", "INSERT INTO t VALUES (:a)",
                          "INSERT INTO t VALUES ($0)"}) {
    EXPECT_FALSE(bridge_.execute(name_, sql, json::array({1}))) << sql;
  }
}

TEST_F(SqlBridgeTest, AllowsNoAttachedDatabase) {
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
  execute("INSERT OR IGNORE INTO employees (uid, name) VALUES ($1, $2)", json::array({"u1", "Other"}));
  execute("INSERT OR REPLACE INTO employees (id, uid, name) VALUES (5, $1, $2)", json::array({"u5", "Sara"}));
  execute("INSERT INTO employees (uid, name) VALUES ($1, $2) ON CONFLICT(uid) DO UPDATE SET name = excluded.name",
          json::array({"u1", "Mona A."}));
  execute("UPDATE employees SET updated_at = datetime('now', $1) WHERE uid = $2", json::array({"-1 day", "u5"}));
  auto rows = bridge_.select(name_, "SELECT uid, name FROM employees ORDER BY uid", json::array());
  ASSERT_TRUE(rows) << rows.error();
  EXPECT_EQ(*rows, json::parse(R"([{"uid":"u1","name":"Mona A."},{"uid":"u5","name":"Sara"}])"));
  auto edits = bridge_.select(name_, "SELECT COUNT(*) AS n FROM edits", json::array());
  ASSERT_TRUE(edits);
  EXPECT_EQ((*edits)[0]["n"], 2);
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
  EXPECT_FALSE(bridge_.load("sqlite:" + (dir_ / "elsewhere.db")));
  EXPECT_FALSE(bridge_.load(path_));  // no "sqlite:" prefix
  EXPECT_FALSE(testing::file_exists(dir_ / "elsewhere.db"));

  testing::TempDir empty;
  const std::string missing = empty / "attendance.db";
  SqlBridge fresh([&]() -> Result<std::string> { return missing; });
  EXPECT_FALSE(fresh.load("sqlite:" + missing));
  EXPECT_FALSE(testing::file_exists(missing));

  SqlBridge unresolved([]() -> Result<std::string> { return fail("data folder unavailable"); });
  auto refused = unresolved.load("sqlite:" + path_);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "data folder unavailable");
}

TEST_F(SqlBridgeTest, CloseDropsTheConnection) {
  EXPECT_TRUE(bridge_.close(name_));
  EXPECT_FALSE(bridge_.execute(name_, "SELECT 1", json::array()));
  EXPECT_FALSE(bridge_.close(name_));
}

}  // namespace
}  // namespace mt::shell
