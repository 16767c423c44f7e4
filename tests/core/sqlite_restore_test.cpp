/*
 * Checks how a backup copy is validated and how it is restored into a database that is in use. The
 * tests build real SQLite files in a temporary folder, run the operation on their paths, then look
 * at the result through a database connection or compare the error text. Connections that prepare
 * a file are closed at the end of their block, before the file is used; the one reader kept open
 * is there to observe the restore.
 */
#include "core/sqlite_restore.hpp"

#include <gtest/gtest.h>

#include "core/db.hpp"
#include "core/migrations.hpp"
#include "support/migrated_db.hpp"
#include "support/temp_dir.hpp"

namespace mt {
namespace {

using namespace mt::testing;

// Failures return -100, which no COUNT can give, so they never match an expected number of rows.
std::int64_t count_rows(const std::string& path, const std::string& sql) {
  auto connection = db::Connection::open(path, db::OpenMode::ReadOnly);
  if (!connection) return -100;
  auto statement = connection->prepare(sql);
  if (!statement || !statement->step().ok()) return -100;
  return statement->int64(0);
}

// A database whose header claims five free pages that do not exist: it opens,
// but "PRAGMA quick_check" reports the free list.
void make_corrupt_database(const std::string& path) {
  {
    auto connection = db::Connection::open(path, db::OpenMode::Create);
    ASSERT_TRUE(connection->exec("CREATE TABLE t(x); INSERT INTO t VALUES (1)").ok());
  }
  // The block above has closed the connection, so the file is complete before its bytes are read
  // and replaced.
  std::string bytes = read_file(path);
  // Bytes 36 to 39 of the SQLite header hold the number of free pages, high byte first, so a 5 in
  // the last one reads as five.
  bytes[39] = 5;
  write_file(path, bytes);
}

TEST(ValidateBackupDatabase, MigratesAnOlderSchemaInPlace) {
  TempDir temp;
  const std::string copy = temp / "copy.db";
  {
    auto connection = db::Connection::open(copy, db::OpenMode::Create);
    const auto& all = migration_list();
    // Stops after ten entries, which leaves the later ones for the validation to apply.
    ASSERT_TRUE(apply_migration_entries(*connection, {all.begin(), all.begin() + 10}).ok());
  }
  ASSERT_TRUE(validate_backup_database(copy).ok());
  EXPECT_EQ(count_rows(copy, "SELECT COUNT(*) FROM _migrations"), static_cast<std::int64_t>(migration_list().size()));
}

TEST(ValidateBackupDatabase, NamesEachFailure) {
  TempDir temp;
  make_corrupt_database(temp / "corrupt.db");
  auto corrupt = validate_backup_database(temp / "corrupt.db");
  ASSERT_FALSE(corrupt.ok());
  EXPECT_EQ(corrupt.error(), "Invalid backup \u2014 database integrity check failed");

  auto missing = validate_backup_database(temp / "missing.db");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "Invalid backup database: unable to open database file");
  // Opening a missing path can create an empty database in SQLite; validation must leave nothing
  // behind.
  EXPECT_FALSE(file_exists(temp / "missing.db"));

  // A table in the way of a migration: the runner's text comes through.
  {
    auto connection = db::Connection::open(temp / "blocked.db", db::OpenMode::Create);
    // Tables and views share one set of names in SQLite, so a view is enough to block the table.
    ASSERT_TRUE(connection->exec("CREATE VIEW attendance AS SELECT 1").ok());
  }
  auto blocked = validate_backup_database(temp / "blocked.db");
  ASSERT_FALSE(blocked.ok());
  EXPECT_EQ(blocked.error().rfind("Invalid backup database: cannot upgrade schema: ", 0), 0u) << blocked.error();
}

TEST(RestoreIntoLiveDatabase, ReplacesTheContentOtherConnectionsSee) {
  TempDir temp;
  const std::string live = temp / "attendance.db";
  create_migrated_database(live);
  create_migrated_database(temp / "copy.db");
  // Opened before the restore and used again after it, to show that an existing connection sees
  // the new content.
  auto reader = db::Connection::open(live);
  ASSERT_TRUE(reader->exec("PRAGMA journal_mode=WAL; INSERT INTO sync_log(event) VALUES ('live')").ok());
  {
    auto copy = db::Connection::open(temp / "copy.db");
    ASSERT_TRUE(copy->exec("INSERT INTO sync_log(event) VALUES ('restored'), ('restored')").ok());
  }
  ASSERT_TRUE(restore_into_live_database(temp / "copy.db", live).ok());
  auto statement = reader->prepare("SELECT group_concat(event) FROM sync_log");
  ASSERT_TRUE(statement->step().ok());
  // No "live" entry remains and both copied rows are there; as they are equal, their order does
  // not matter.
  EXPECT_EQ(statement->text(0), "restored,restored");

  auto missing = restore_into_live_database(temp / "absent.db", live);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "Invalid backup database: unable to open database file");
}

}  // namespace
}  // namespace mt
