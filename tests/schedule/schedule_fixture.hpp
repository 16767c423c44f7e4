// A migrated database in a temporary data folder, the scheduler's commands
// called directly on it, and small helpers to plant plan rows by SQL.
#pragma once

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "core/db.hpp"
#include "dispatch/dispatch.hpp"
#include "schedule/schedule.hpp"
#include "support/migrated_db.hpp"
#include "support/temp_dir.hpp"

namespace mt::testing {

// Base for scheduler tests that need no running program. Helpers and commands work on the same
// database file, so a plan planted by SQL is visible to a command called afterwards.
class ScheduleTest : public ::testing::Test {
 protected:
  // A fatal failure in here makes gtest skip the test body, so tests can rely on an open
  // connection and a filled command table.
  void SetUp() override {
    create_migrated_database(temp / "attendance.db");
    auto opened = db::Connection::open(temp / "attendance.db");
    ASSERT_TRUE(opened.ok()) << opened.error();
    connection.emplace(std::move(*opened));
    schedule::register_schedule_commands(table);
  }

  // Valid only once SetUp has filled the optional.
  db::Connection& db() { return *connection; }

  void exec(const std::string& sql) {
    auto done = db().exec(sql);
    ASSERT_TRUE(done.ok()) << done.error() << "\n" << sql;
  }

  // Returns -1 when the statement fails or yields no row, a value no COUNT can give. A failure to
  // prepare is also recorded as a test failure; a failure to step shows only through the -1.
  std::int64_t count(const std::string& sql) {
    auto statement = db().prepare(sql);
    EXPECT_TRUE(statement.ok()) << statement.error();
    if (!statement) return -1;
    auto row = statement->step();
    return row && *row ? statement->int64(0) : -1;
  }

  // The text user_id repeats the uid. An ASSERT in a helper leaves only the helper, so the calling
  // test runs on after a failed insert.
  void add_user(std::int64_t uid, const std::string& name, bool deleted = false) {
    ASSERT_TRUE(db().run("INSERT INTO users (uid, user_id, name, deleted_at) VALUES (?1, ?2, ?3, ?4)", uid,
                         std::to_string(uid), name,
                         deleted ? std::optional<std::string>("2024-01-01 00:00:00") : std::nullopt)
                    .ok());
  }

  // Weekdays run from 0 for Monday to 6 for Sunday. Without a shift id the column is NULL, and
  // without an end date the template stays in force.
  void add_template(std::int64_t uid, int weekday, std::optional<std::int64_t> shift_id, const std::string& name,
                    const std::string& from, std::optional<std::string> to = std::nullopt,
                    const std::string& start = "", const std::string& end = "") {
    // The bound values follow the column list, not the parameter list: from and to come last here
    // although they precede start and end in the signature.
    auto done = db().run(
        "INSERT INTO shift_templates (user_id, day_of_week, shift_id, name, start_time, end_time, effective_from, "
        "effective_to) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)",
        uid, weekday, shift_id, name, start, end, from, to);
    ASSERT_TRUE(done.ok()) << done.error();
  }

  // Returns the id of the new row, which the calendar reports as override_id.
  std::int64_t add_assignment(std::int64_t uid, const std::string& date, std::optional<std::int64_t> shift_id,
                              const std::string& name = "", const std::string& status = "scheduled",
                              const std::string& start = "", const std::string& end = "") {
    auto done = db().run(
        "INSERT INTO shift_assignments (user_id, date, shift_id, name, start_time, end_time, status) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)",
        uid, date, shift_id, name, start, end, status);
    // EXPECT is needed because an ASSERT cannot be used in a function that returns a value. After
    // a failed insert the id returned below is therefore not that of this assignment.
    EXPECT_TRUE(done.ok()) << done.error();
    return db().last_insert_rowid();
  }

  // {"ok": result} or {"err": error}, as the interface would see it.
  json call(const std::string& name, const json& args = json::object()) {
    const auto* command = table.find(name);
    // An unregistered name gives a reply with neither ok nor err, so it cannot be taken for an
    // error of the command itself.
    if (command == nullptr) return json{{"missing", name}};
    CommandContext context(name, args, app, state);
    auto result = command->handler(context);
    json reply = json::object();
    if (result) {
      reply["ok"] = *result;
    } else {
      reply["err"] = error_to_json(result.error());
    }
    return reply;
  }

  // The calendar through the folder header, as "name@start-end/source" per day.
  std::vector<std::string> calendar(const std::string& from, const std::string& to,
                                    std::optional<std::vector<std::int64_t>> ids) {
    auto days = schedule::build_shift_calendar(db(), from, to, ids);
    // A failed build returns an empty list but is recorded as a failure, so a test that expects no
    // days cannot pass by accident.
    EXPECT_TRUE(days.ok()) << days.error();
    std::vector<std::string> shown;
    if (!days) return shown;
    for (const auto& day : *days) {
      // A day without any shift reads, for example, 1 2024-01-02 @-/default: name and times are
      // empty and only the separators remain.
      shown.push_back(std::to_string(day.user_id) + " " + day.date + " " + day.name + "@" + day.start_time + "-" +
                      day.end_time + "/" + std::string(schedule::calendar_source_text(day.source)));
    }
    return shown;
  }

  // Must stay above app, whose initializer reads the path, and above connection, which has to be
  // closed before the folder object goes.
  TempDir temp;
  std::optional<db::Connection> connection;
  CommandTable table;
  // The folder path is copied into the callback, so commands that ask for the data folder get the
  // one the fixture's database lies in.
  AppHandle app{[folder = temp.path()]() -> Result<std::string> { return folder; }, {}};
  SharedState state{"key"};
};

}  // namespace mt::testing
