// The migration runner: the list, one transaction per entry, the code steps
// and the guards on every call, and nothing written when the file is current.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <set>

#include "core/migration_files.hpp"
#include "migration_fixture.hpp"

namespace mt {
namespace {

using testing::exec;
using testing::int_of;
using testing::rows_of;
using testing::text_of;

// One string per catalogue row, with the SQL text included, so two results are equal only if no
// table, index or trigger was added, dropped or reworded between them. The ORDER BY keeps the
// comparison free of the order in which SQLite stores the rows.
std::vector<std::string> schema_text(db::Connection& connection) {
  return rows_of(connection, "SELECT type, name, tbl_name, sql FROM sqlite_master ORDER BY type, name");
}

// Strictly rising versions rule out duplicates. With 59 entries running from 1 to 63 and four
// numbers named as absent (63 - 4 = 59), the set of versions is fixed exactly, so a new entry has
// to change the size, the last version or the absent list here.
TEST(MigrationList, HoldsEveryVersionOnceInOrderWithItsFile) {
  const auto& list = migration_list();
  ASSERT_EQ(list.size(), 59u);
  std::set<int> versions;
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (i > 0) {
      EXPECT_LT(list[i - 1].version, list[i].version);
    }
    EXPECT_FALSE(list[i].sql.empty()) << "v" << list[i].version << " has no SQL file";
    versions.insert(list[i].version);
  }
  EXPECT_EQ(list.front().version, 1);
  EXPECT_EQ(list.back().version, 63);
  for (int absent : {7, 13, 29, 51}) EXPECT_FALSE(versions.contains(absent)) << absent;
  std::set<int> files;
  for (const MigrationFile& file : migration_files()) {
    // A set swallows a repeated version, so a duplicate has to be caught at the insert; the
    // comparison of the two sets below could not show it.
    EXPECT_TRUE(files.insert(file.version).second) << "two files for v" << file.version;
  }
  // Equality works both ways: a file without a list entry fails as surely as an entry without a
  // file.
  EXPECT_EQ(files, versions);
  for (int placeholder : {8, 43, 44}) {
    auto entry = std::find_if(list.begin(), list.end(), [&](const Migration& m) { return m.version == placeholder; });
    // These versions keep their place in the list with a statement that changes nothing.
    EXPECT_EQ(entry->sql, "SELECT 1\n");
  }
  // Index 24 is v27: it is the 25th entry once 7 and 13 are left out. Its description holds a
  // character outside ASCII, which has to come through unchanged.
  EXPECT_EQ(list[24].description, "payroll: employee loans \u2014 principal, EMI schedule, recoveries");
}

// SQLite's change counter covers rows written by INSERT, UPDATE and DELETE but not schema
// statements, so the catalogue is compared as well. The counter belongs to one connection, hence
// the second run uses the same one.
TEST(MigrationRunner, SecondRunWritesNothing) {
  testing::TempDir dir;
  db::Connection connection = testing::open_database(dir);
  ASSERT_TRUE(run_migrations(connection).ok());
  // The old timestamp is a marker: a second run that stamped users again would replace it.
  exec(connection, "INSERT INTO users (uid, user_id, name, updated_at) VALUES (1, '1', 'Amal', '2020-01-01 00:00:00')");
  const auto schema = schema_text(connection);
  const auto bookkeeping = rows_of(connection, "SELECT * FROM _migrations ORDER BY version");
  const sqlite3_int64 changes_before = sqlite3_total_changes64(connection.handle());

  auto again = run_migrations(connection);
  ASSERT_TRUE(again.ok()) << again.error();
  EXPECT_EQ(sqlite3_total_changes64(connection.handle()), changes_before);
  EXPECT_EQ(schema_text(connection), schema);
  EXPECT_EQ(rows_of(connection, "SELECT * FROM _migrations ORDER BY version"), bookkeeping);
  EXPECT_EQ(text_of(connection, "SELECT updated_at FROM users"), "2020-01-01 00:00:00");
}

TEST(MigrationRunner, FailingEntryRollsBackAndEndsTheRun) {
  testing::TempDir dir;
  db::Connection connection = testing::open_database(dir);
  std::vector<Migration> list = migration_list();
  auto failing = std::find_if(list.begin(), list.end(), [](const Migration& m) { return m.version == 30; });
  // The first statement succeeds before the second fails, so half_done would stay behind if the
  // entry were not rolled back as a whole. Only this copy of the list is altered, which lets the
  // later run use the real v30.
  failing->sql = "CREATE TABLE half_done (id INTEGER);\nINSERT INTO no_such_table VALUES (1);";

  auto run = run_migrations(connection, list);
  ASSERT_FALSE(run.ok());
  EXPECT_EQ(run.error(), "Migration v30: no such table: no_such_table");
  // Versions 1 to 28 without 7 and 13 make 26 entries. As 29 does not exist, 28 is the last one
  // applied before v30.
  EXPECT_EQ(int_of(connection, "SELECT COUNT(*) FROM _migrations"), 26);
  EXPECT_EQ(int_of(connection, "SELECT MAX(version) FROM _migrations"), 28);
  EXPECT_EQ(int_of(connection, "SELECT COUNT(*) FROM sqlite_master WHERE name = 'half_done'"), 0);
  // Neither later entries nor the code steps nor the guards ran.
  EXPECT_EQ(int_of(connection, "SELECT COUNT(*) FROM sqlite_master WHERE name = 'shift_defs' OR name = 'timesheets'"), 1);
  EXPECT_EQ(int_of(connection, "SELECT COUNT(*) FROM pragma_table_info('users') WHERE name = 'email'"), 0);
  EXPECT_EQ(int_of(connection, "SELECT COUNT(*) FROM sqlite_master WHERE type = 'trigger'"), 0);
  // Foreign key enforcement must be on again after a failed run too, since the caller goes on
  // using the connection.
  EXPECT_EQ(int_of(connection, "PRAGMA foreign_keys"), 1);

  // The next run takes the entry up again from its start.
  auto repaired = run_migrations(connection);
  ASSERT_TRUE(repaired.ok()) << repaired.error();
  // The 26 recorded entries are passed over and the other 33 run, v30 among them.
  EXPECT_EQ(int_of(connection, "SELECT COUNT(*) FROM _migrations"), 59);
}

TEST(MigrationRunner, AnEntryThatLeavesADanglingReferenceFails) {
  testing::TempDir dir;
  db::Connection connection = testing::open_database(dir);
  std::vector<Migration> list = testing::entries_through(53);
  // Nothing in managed_devices has this serial, so the inserted row points at a missing parent.
  list.push_back({54, "orphan", "INSERT INTO device_sync_runs (device_serial) VALUES ('nowhere')"});
  auto run = apply_migration_entries(connection, list);
  ASSERT_FALSE(run.ok());
  // The message names the child table, the row and the parent table, where SQLite's own constraint
  // error names none of them.
  EXPECT_EQ(run.error(), "Migration v54: FOREIGN KEY constraint failed: device_sync_runs row 1 references managed_devices");
  EXPECT_EQ(int_of(connection, "SELECT COUNT(*) FROM device_sync_runs"), 0);
  EXPECT_EQ(int_of(connection, "PRAGMA foreign_keys"), 1);
}

TEST(MigrationRunner, RunsOnlyTheNonEmptyPiecesOfAnEntry) {
  testing::TempDir dir;
  db::Connection connection = testing::open_database(dir);
  // Split at its semicolons the v1 text gives seven pieces, five of them blank. Blank pieces must
  // neither fail nor end the entry early, or table b would not exist. The list also skips version
  // 2, which is allowed.
  const std::vector<Migration> list = {
      {1, "first", " ;;\n CREATE TABLE a (x INTEGER);\n ; \t;CREATE TABLE b (y INTEGER);"},
      {3, "third", "INSERT INTO a VALUES (1);"},
  };
  ASSERT_TRUE(apply_migration_entries(connection, list).ok());
  EXPECT_EQ(rows_of(connection, "SELECT version, description FROM _migrations ORDER BY version"),
            (std::vector<std::string>{"1|first", "3|third"}));
  EXPECT_EQ(int_of(connection, "SELECT COUNT(*) FROM a"), 1);
  EXPECT_EQ(int_of(connection, "SELECT COUNT(*) FROM b"), 0);
  EXPECT_EQ(int_of(connection, "SELECT COUNT(*) FROM _migrations WHERE applied_at IS NOT NULL"), 2);

  // A gap below an applied version is still filled, in list order.
  const std::vector<Migration> with_gap = {list[0], {2, "second", "INSERT INTO b VALUES (2)"}, list[1]};
  // An entry is judged by its own version and not by the highest one recorded: v2 runs although v3
  // is already in _migrations.
  ASSERT_TRUE(apply_migration_entries(connection, with_gap).ok());
  EXPECT_EQ(int_of(connection, "SELECT COUNT(*) FROM b"), 1);
  // Still one row, so v3 was not run a second time; a repeat would have made it two.
  EXPECT_EQ(int_of(connection, "SELECT COUNT(*) FROM a"), 1);
}

TEST(MigrationRunner, AddsOnlyTheMissingProfileColumns) {
  testing::TempDir dir;
  db::Connection connection = testing::database_at_version(dir, 62);
  // With email already there, adding it again would fail as a duplicate column, so each column has
  // to be looked for first.
  exec(connection, "ALTER TABLE users ADD COLUMN email TEXT NOT NULL DEFAULT ''");
  exec(connection, "INSERT INTO users (uid, user_id, name) VALUES (1, '1', 'Amal')");
  ASSERT_TRUE(run_migrations(connection).ok());
  // Column ids count from 0, so 17 is the first one after the 17 columns users has at v62. The
  // email added by hand takes it and the seven missing ones follow.
  const auto columns = rows_of(connection, "SELECT name FROM pragma_table_info('users') WHERE cid >= 17");
  EXPECT_EQ(columns, (std::vector<std::string>{"email", "deleted_at", "phone", "department", "title", "hire_date",
                                               "notes", "updated_at"}));
  // The row was there before the column was, so its updated_at has to be filled in by the run.
  EXPECT_EQ(int_of(connection, "SELECT COUNT(*) FROM users WHERE updated_at IS NOT NULL"), 1);
}

TEST(MigrationRunner, KeepsAnExistingTriggerOfAGuardName) {
  testing::TempDir dir;
  db::Connection connection = testing::database_at_version(dir, 62);
  // The body does nothing, unlike a real guard, so the unchanged text below proves that a trigger
  // is matched by name alone and is not replaced.
  const std::string own = "CREATE TRIGGER attendance_finalized_delete_guard BEFORE DELETE ON attendance BEGIN SELECT 1; END";
  exec(connection, own);
  ASSERT_TRUE(run_migrations(connection).ok());
  EXPECT_EQ(text_of(connection, "SELECT sql FROM sqlite_master WHERE name = 'attendance_finalized_delete_guard'"), own);
  EXPECT_EQ(int_of(connection, "SELECT COUNT(*) FROM sqlite_master WHERE type = 'trigger'"), 3);
}

TEST(MigrationRunner, OneTimeStepsRunOnceOnAnOlderFile) {
  testing::TempDir dir;
  db::Connection connection = testing::database_at_version(dir, 62);
  exec(connection,
       "INSERT INTO app_settings (id) VALUES (1);"
       "INSERT INTO users (uid, user_id, name, expected_work_minutes, expected_start_time) VALUES"
       " (1, '1', 'Amal', 480, '09:00'), (2, '2', 'Badr', NULL, '09:00'), (3, '3', 'Dina', 420, '');"
       "UPDATE shift_defs SET grace_period_in_mins = 7 WHERE id = 4");
  ASSERT_TRUE(run_migrations(connection).ok());
  // Only uid 1 has both expected minutes and a start time. A NULL in the first (uid 2) or an empty
  // text in the second (uid 3) leaves the schedule off.
  EXPECT_EQ(rows_of(connection, "SELECT uid, expected_schedule_enabled FROM users ORDER BY uid"),
            (std::vector<std::string>{"1|1", "2|0", "3|0"}));
  EXPECT_EQ(rows_of(connection, "SELECT late_grace_minutes, early_leave_grace_minutes FROM app_settings"),
            std::vector<std::string>{"10|10"});
  // The 7 set by hand on shift 4 survives, while its other grace period reads 10 like those of
  // shift 1.
  EXPECT_EQ(rows_of(connection, "SELECT grace_period_in_mins, grace_period_out_mins FROM shift_defs WHERE id IN (1, 4) ORDER BY id"),
            (std::vector<std::string>{"10|10", "7|10"}));

  // Once marked, the steps leave later values alone.
  exec(connection,
       "UPDATE users SET expected_schedule_enabled = 0 WHERE uid = 1;"
       "UPDATE app_settings SET late_grace_minutes = 5");
  ASSERT_TRUE(run_migrations(connection).ok());
  // User 1 still has the minutes and start time that switched the schedule on, so a repeated step
  // would turn this back to 1.
  EXPECT_EQ(int_of(connection, "SELECT expected_schedule_enabled FROM users WHERE uid = 1"), 0);
  EXPECT_EQ(int_of(connection, "SELECT late_grace_minutes FROM app_settings"), 5);
}

}  // namespace
}  // namespace mt
