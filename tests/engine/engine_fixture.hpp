// A fresh attendance database per test with the whole current schema, and
// small helpers to add rows by SQL and read them back as text.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/dates.hpp"
#include "core/db.hpp"
#include "support/migrated_db.hpp"
#include "support/temp_dir.hpp"

namespace mt::engine::testing {

using Row = std::map<std::string, std::optional<std::string>>;

// A derived fixture with its own SetUp must call this one first, as the helpers need the open
// connection. Most of them report a failure and carry on, so one bad statement may be followed by
// further failed checks.
class EngineDb : public ::testing::Test {
 protected:
  void SetUp() override {
    mt::testing::create_migrated_database(dir_ / "attendance.db");
    auto opened = db::Connection::open(dir_ / "attendance.db");
    ASSERT_TRUE(opened.ok()) << opened.error();
    connection_.emplace(std::move(*opened));
    // Durability is not under test; skipping the flushes keeps the suite quick.
    ASSERT_TRUE(db().exec("PRAGMA synchronous = OFF").ok());
  }

  // Valid once SetUp has opened the connection; before that the optional is empty.
  db::Connection& db() { return *connection_; }

  void exec(const std::string& sql) {
    auto done = db().exec(sql);
    ASSERT_TRUE(done.ok()) << done.error() << "\n" << sql;
  }

  // Returns the id of the new row. If the statement fails, the id is that of an earlier insert.
  template <class... Args>
  std::int64_t insert(const std::string& sql, const Args&... args) {
    auto done = db().run(sql, args...);
    EXPECT_TRUE(done.ok()) << (done.ok() ? "" : done.error()) << "\n" << sql;
    return db().last_insert_rowid();
  }

  // Code 0 is a check-in and 1 a check-out. The timestamp is stored exactly as written, so tests
  // can also pass the "T" spelling or unreadable text.
  std::int64_t punch(const std::string& user, const std::string& timestamp, std::int64_t code = 0,
                     const std::string& serial = "DEV1") {
    return insert("INSERT INTO attendance (timestamp, user_id, status, punch_label, punch, device_serial) "
                  "VALUES (?, ?, 0, '', ?, ?)",
                  timestamp, user, code, serial);
  }

  void employee(std::int64_t uid, const std::string& user_id) {
    insert("INSERT INTO users (uid, user_id, name) VALUES (?, ?, 'Employee')", uid, user_id);
  }

  // An end before the start makes an overnight shift. Both graces are fixed at 10 minutes; a test
  // that needs others updates the row.
  std::int64_t shift(const std::string& start, const std::string& end, std::int64_t tolerance = 60,
                     std::int64_t break_minutes = 0, const std::string& rounding = "none") {
    return insert("INSERT INTO shift_defs (name, start_time, end_time, tolerance_minutes, break_deduction_mins, "
                  "rounding_rule, grace_period_in_mins, grace_period_out_mins) VALUES ('Test', ?, ?, ?, ?, ?, 10, 10)",
                  start, end, tolerance, break_minutes, rounding);
  }

  // Takes the numeric uid, whereas punches and sessions carry the text id.
  void assign(std::int64_t uid, const std::string& date, std::optional<std::int64_t> shift_id,
              const std::string& start = "", const std::string& end = "", const std::string& status = "scheduled") {
    insert("INSERT INTO shift_assignments (user_id, date, shift_id, start_time, end_time, status) "
           "VALUES (?, ?, ?, ?, ?, ?)",
           uid, date, shift_id, start, end, status);
  }

  // Columns are keyed by name, so two of the same name would overwrite each other. An error ends
  // the loop, which would otherwise not stop.
  std::vector<Row> rows(const std::string& sql) {
    std::vector<Row> out;
    auto statement = db().prepare(sql);
    EXPECT_TRUE(statement.ok()) << (statement.ok() ? "" : statement.error());
    if (!statement) return out;
    while (true) {
      auto row = statement->step();
      EXPECT_TRUE(row.ok()) << (row.ok() ? "" : row.error());
      if (!row || !*row) break;
      Row r;
      for (int i = 0; i < statement->column_count(); ++i) r[statement->column_name(i)] = statement->optional_text(i);
      out.push_back(std::move(r));
    }
    return out;
  }

  std::vector<Row> sessions(const std::string& where = "1") {
    return rows("SELECT * FROM attendance_sessions WHERE " + where + " ORDER BY work_date, is_unscheduled, check_in");
  }

  // Reads one value, so the query should select a single column: the map is sorted by name. No row
  // gives -1, NULL gives 0.
  std::int64_t count(const std::string& sql) {
    auto result = rows(sql);
    return result.empty() ? -1 : std::stoll(result.front().begin()->second.value_or("0"));
  }

  // The timestamp must be readable, as the parsed result is used unchecked.
  static DateTime at(const std::string& timestamp) { return *parse_timestamp_text(timestamp); }

 private:
  mt::testing::TempDir dir_;
  // Declared after dir_, so it closes before the folder is removed.
  std::optional<db::Connection> connection_;
};

// A missing column and a NULL give different marker texts, so a failed comparison shows which it
// was.
inline std::string text(const Row& row, const std::string& column) {
  auto it = row.find(column);
  if (it == row.end()) return "<no column " + column + ">";
  return it->second.value_or("<null>");
}

}  // namespace mt::engine::testing
