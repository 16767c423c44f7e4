// Helpers of the migration tests: a database file in a temporary folder, the
// list cut after a version (a file as an older program left it), and one-value
// queries.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/db.hpp"
#include "core/migrations.hpp"
#include "schema_description.hpp"
#include "support/temp_dir.hpp"

namespace mt::testing {

// Applies no migrations: a new file stays empty until the caller runs some.
inline db::Connection open_database(const TempDir& dir, const std::string& name = "attendance.db") {
  auto connection = db::Connection::open(dir / name, db::OpenMode::Create);
  EXPECT_TRUE(connection.ok()) << connection.error();
  return std::move(*connection);
}

// Keeps the order of the full list. The bound is inclusive, so 3 takes version 3 and leaves out 4
// and later.
inline std::vector<Migration> entries_through(int last_version) {
  std::vector<Migration> entries;
  for (const Migration& migration : migration_list()) {
    if (migration.version <= last_version) entries.push_back(migration);
  }
  return entries;
}

// A file that went through the entries up to `last_version` and nothing else.
inline db::Connection database_at_version(const TempDir& dir, int last_version) {
  db::Connection connection = open_database(dir);
  // Applies just the cut list, which leaves the later entries for run_migrations to do in the
  // test.
  auto applied = apply_migration_entries(connection, entries_through(last_version));
  EXPECT_TRUE(applied.ok()) << applied.error();
  return connection;
}

// A failed ASSERT returns from this helper only. The test is marked as failed, but its next lines
// still run.
inline void exec(db::Connection& connection, const std::string& sql) {
  auto done = connection.exec(sql);
  ASSERT_TRUE(done.ok()) << sql << "\n" << done.error();
}

// Reads the first column of the first row. A query that fails or finds no row records a test
// failure and gives -1, so the test can carry on.
inline std::int64_t int_of(db::Connection& connection, const std::string& sql) {
  auto statement = connection.prepare(sql);
  EXPECT_TRUE(statement.ok()) << sql << "\n" << statement.error();
  if (!statement) return -1;
  auto row = statement->step();
  EXPECT_TRUE(row.ok() && *row) << sql;
  return row.ok() && *row ? statement->int64(0) : -1;
}

// A stored NULL gives nullopt without a failure; a broken query or a missing row gives nullopt and
// records one.
inline std::optional<std::string> text_of(db::Connection& connection, const std::string& sql) {
  auto statement = connection.prepare(sql);
  EXPECT_TRUE(statement.ok()) << sql << "\n" << statement.error();
  if (!statement) return std::nullopt;
  auto row = statement->step();
  EXPECT_TRUE(row.ok() && *row) << sql;
  if (!row.ok() || !*row) return std::nullopt;
  return statement->optional_text(0);
}

// Every row of `sql`, columns joined by "|", nulls as "NULL".
inline std::vector<std::string> rows_of(db::Connection& connection, const std::string& sql) {
  std::vector<std::string> rows;
  auto statement = connection.prepare(sql);
  EXPECT_TRUE(statement.ok()) << sql << "\n" << statement.error();
  if (!statement) return rows;
  while (true) {
    auto row = statement->step();
    EXPECT_TRUE(row.ok()) << sql;
    // The error is tested first, because a failed step holds no row flag to read.
    if (!row.ok() || !*row) break;
    std::string line;
    for (int i = 0; i < statement->column_count(); ++i) {
      if (i > 0) line += "|";
      // An empty text leaves nothing between the bars, so "11|1||" differs from "11|1|NULL|".
      line += statement->is_null(i) ? "NULL" : statement->text(i);
    }
    rows.push_back(line);
  }
  return rows;
}

inline std::string golden_schema_path() { return std::string(MT_SOURCE_ROOT) + "/tests/fixtures/core/schema-golden.txt"; }

inline void expect_golden_schema(db::Connection& connection) {
  // Both sides are joined into one text, so a mismatch is shown as a difference between the two
  // descriptions.
  EXPECT_EQ(joined(read_golden_schema(golden_schema_path())), joined(describe_schema(connection)));
}

}  // namespace mt::testing
