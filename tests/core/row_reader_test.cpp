// Strict reads of numbers by column name.
#include "core/row_reader.hpp"

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

namespace mt::db {
namespace {

TEST(RealColumn, ReadsRealsAndIntegersAndRefusesOtherTypes) {
  testing::TempDir temp;
  auto connection = Connection::open(temp / "numbers.db", OpenMode::Create);
  ASSERT_TRUE(connection.ok()) << connection.error();
  // One row supplies a column of each type to be tried.
  auto row = connection->prepare("SELECT 7.75 AS real, 8 AS whole, 'x' AS text, NULL AS empty");
  ASSERT_TRUE(row.ok()) << row.error();
  ASSERT_TRUE(*row->step());

  EXPECT_DOUBLE_EQ(*real_column(*row, "real"), 7.75);
  // An integer is accepted and widened to 8.0.
  EXPECT_DOUBLE_EQ(*real_column(*row, "whole"), 8.0);
  // SQLite's own column read would turn this text, and the NULL below, into 0.0; here both are
  // errors that name the column and the type found.
  EXPECT_EQ(real_column(*row, "text").error(),
            "error occurred while decoding column \"text\": mismatched types; expected REAL, found TEXT");
  EXPECT_EQ(real_column(*row, "empty").error(),
            "error occurred while decoding column \"empty\": mismatched types; expected REAL, found NULL");
  // A misspelt name gets its own error, distinct from a NULL value.
  EXPECT_EQ(real_column(*row, "absent").error(), "no column found for name: absent");
}

}  // namespace
}  // namespace mt::db
