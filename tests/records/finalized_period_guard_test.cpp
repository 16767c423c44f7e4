/*
 * Runs ensure_not_in_finalized_period against a migrated database that holds one finalized period,
 * Jan, and one draft, Feb. The fixture is rebuilt for each test, so a test can finalize a period
 * or drop the table without disturbing the others. Refusals are checked by their full error text,
 * so a change of wording fails here too.
 */
#include "records/finalized_period_guard.hpp"

#include <gtest/gtest.h>

#include "core/db.hpp"
#include "core/migration_fixture.hpp"
#include "support/migrated_db.hpp"
#include "support/temp_dir.hpp"

namespace mt {
namespace {

using testing::TempDir;

class FinalizedPeriodGuard : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::create_migrated_database(temp / "attendance.db");
    connection.emplace(testing::open_database(temp));
    ASSERT_TRUE(connection
                    ->exec("INSERT INTO payroll_periods (name, start_date, end_date, status) VALUES "
                           "('Jan', '2025-01-01', '2025-01-31', 'finalized'),"
                           "('Feb', '2025-02-01', '2025-02-28', 'draft')")
                    .ok());
  }

  // Declared before connection, so it is destroyed after it and the database is closed first.
  TempDir temp;
  std::optional<db::Connection> connection;
};

TEST_F(FinalizedPeriodGuard, RefusesBothEndsOfAFinalizedPeriodOnly) {
  struct Case {
    const char* date;
    bool refused;
  };
  // The first date lies one day before Jan and the next three are its first, a middle and its last
  // day. The two February dates lie inside a period, but a draft one, so they pass.
  for (const Case& c : {Case{"2024-12-31", false}, Case{"2025-01-01", true}, Case{"2025-01-15", true},
                        Case{"2025-01-31", true}, Case{"2025-02-01", false}, Case{"2025-02-28", false}}) {
    auto checked = ensure_not_in_finalized_period(*connection, c.date);
    if (c.refused) {
      ASSERT_FALSE(checked.ok()) << c.date;
      EXPECT_EQ(checked.error(), "Attendance belongs to finalized payroll period Jan") << c.date;
    } else {
      // The streamed error() is evaluated only when the expectation fails, so a successful result
      // is not asked for its error.
      EXPECT_TRUE(checked.ok()) << c.date << ": " << checked.error();
    }
  }
}

TEST_F(FinalizedPeriodGuard, FinalizingADraftRefusesItsDaysAtOnce) {
  // The day must be open first; otherwise the later refusal would not show that the status change
  // caused it.
  ASSERT_TRUE(ensure_not_in_finalized_period(*connection, "2025-02-10").ok());
  ASSERT_TRUE(connection->exec("UPDATE payroll_periods SET status = 'finalized' WHERE name = 'Feb'").ok());
  auto checked = ensure_not_in_finalized_period(*connection, "2025-02-10");
  ASSERT_FALSE(checked.ok());
  EXPECT_EQ(checked.error(), "Attendance belongs to finalized payroll period Feb");
}

TEST_F(FinalizedPeriodGuard, AFailingLookUpNamesTheCheck) {
  ASSERT_TRUE(connection->exec("DROP TABLE payroll_periods").ok());
  auto checked = ensure_not_in_finalized_period(*connection, "2025-01-15");
  ASSERT_FALSE(checked.ok());
  EXPECT_EQ(checked.error(), "Check finalized payroll period: no such table: payroll_periods");
}

}  // namespace
}  // namespace mt
