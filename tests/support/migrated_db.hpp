// A database file with the whole current schema, for tests that need real
// tables. The migrations run once per test process into a template file;
// each call copies it, which keeps suites with many small fixtures fast.
#pragma once

#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "core/db.hpp"
#include "support/temp_dir.hpp"

namespace mt::testing {

// Writes a migrated, empty database (seed rows included) at `path`.
// Fails the current test when the migrations fail.
void create_migrated_database(const std::string& path);

// A fixture holding one open connection to a fresh migrated file in its own
// folder, and `sql` for the rows a test writes by hand.
class MigratedDatabaseTest : public ::testing::Test {
 protected:
  explicit MigratedDatabaseTest(const std::string& file_name);

  // Runs one statement; fails the test (with the statement) when it fails.
  void sql(const std::string& statement);

  TempDir temp;
  std::string path;
  std::optional<db::Connection> connection;
};

}  // namespace mt::testing
