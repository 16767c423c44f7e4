/*
 * Keeps a failed open or migration as text in the shared template, so each test that asks for a
 * copy fails with that message, not just the first. The fixture makes its copy before it opens its
 * connection, and sql then runs on that connection.
 */
#include "support/migrated_db.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "core/db.hpp"
#include "core/migrations.hpp"
#include "support/temp_dir.hpp"

namespace mt::testing {
namespace {

// Built on first use; removed with its folder when the process ends.
struct Template {
  Template() {
    auto connection = db::Connection::open(path, db::OpenMode::Create);
    if (!connection) {
      error = connection.error();
    } else if (auto migrated = run_migrations(*connection); !migrated) {
      error = migrated.error();
    }
  }
  // Must stay above path, whose initializer uses it: members are initialized in declaration order.
  TempDir dir;
  std::string path = dir / "template.db";
  std::string error;
};

const Template& migrated_template() {
  static const Template instance;
  return instance;
}

}  // namespace

void create_migrated_database(const std::string& path) {
  const Template& source = migrated_template();
  ASSERT_TRUE(source.error.empty()) << "migrations failed: " << source.error;
  std::error_code error;
  std::filesystem::copy_file(source.path, path, std::filesystem::copy_options::overwrite_existing, error);
  ASSERT_FALSE(error) << error.message();
}

MigratedDatabaseTest::MigratedDatabaseTest(const std::string& file_name) : path(temp / file_name) {
  create_migrated_database(path);
  auto opened = db::Connection::open(path);
  // EXPECT here because the return inside ASSERT does not compile in a constructor; after a failed
  // open, connection stays empty.
  EXPECT_TRUE(opened.ok());
  if (opened) connection.emplace(std::move(*opened));
}

void MigratedDatabaseTest::sql(const std::string& statement) {
  auto done = connection->exec(statement);
  ASSERT_TRUE(done.ok()) << done.error() << "\n" << statement;
}

}  // namespace mt::testing
