/*
 * Checks that days inside a finalized payroll period are refused and that other days pass. The
 * same rule is asked for in several forms: a check that returns an error, an SQL expression, the
 * list of all finalized periods and the list of those overlapping a range. The fixture stores a
 * finalized January and a draft February; tests then change the table and ask again through the
 * same connection.
 */
#include "core/finalized_period_guard.hpp"

#include <gtest/gtest.h>

#include "core/db.hpp"
#include "core/migration_fixture.hpp"
#include "support/migrated_db.hpp"
#include "support/temp_dir.hpp"

namespace mt {
namespace {

using testing::TempDir;

class FinalizedPeriodCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::create_migrated_database(temp / "attendance.db");
    // Opens the file that the line above has just migrated: open_database uses attendance.db when
    // no name is given.
    connection.emplace(testing::open_database(temp));
    ASSERT_TRUE(connection
                    ->exec("INSERT INTO payroll_periods (name, start_date, end_date, status) VALUES "
                           "('Jan', '2025-01-01', '2025-01-31', 'finalized'),"
                           "('Feb', '2025-02-01', '2025-02-28', 'draft')")
                    .ok());
  }

  TempDir temp;
  // Optional because the connection can be opened only in SetUp, once the migrated file is there.
  std::optional<db::Connection> connection;
};

TEST_F(FinalizedPeriodCheck, RefusesBothEndsOfAFinalizedPeriodOnly) {
  struct Case {
    const char* date;
    bool refused;
  };
  // Covers the day before, the first, a middle and the last day of January, then both ends of
  // February. Both ends of a period count as inside it, and February passes because it is a draft.
  for (const Case& c : {Case{"2024-12-31", false}, Case{"2025-01-01", true}, Case{"2025-01-15", true},
                        Case{"2025-01-31", true}, Case{"2025-02-01", false}, Case{"2025-02-28", false}}) {
    auto checked = ensure_not_in_finalized_period(*connection, c.date);
    if (c.refused) {
      ASSERT_FALSE(checked.ok()) << c.date;
      EXPECT_EQ(checked.error(), "Attendance belongs to finalized payroll period Jan") << c.date;
    } else {
      EXPECT_TRUE(checked.ok()) << c.date << ": " << checked.error();
    }
  }
}

// The SQL form, the refusal and the periods read back agree on every day.
TEST_F(FinalizedPeriodCheck, EveryFormDrawsTheSameLine) {
  // The helper returns an expression over the placeholder, so SELECT makes it a single 1 or 0 for
  // the bound date.
  auto statement = connection->prepare("SELECT " + in_finalized_period_sql("?1"));
  ASSERT_TRUE(statement.ok()) << statement.error();
  auto periods = all_finalized_periods(*connection);
  ASSERT_TRUE(periods.ok()) << periods.error();
  ASSERT_EQ(periods->size(), 1u);
  EXPECT_EQ((*periods)[0].name, "Jan");
  for (const char* date : {"2024-12-31", "2025-01-01", "2025-01-31", "2025-02-01"}) {
    // SQLite refuses to bind to a statement that has been stepped and not reset, so each round
    // starts with a reset.
    ASSERT_TRUE(statement->reset().ok());
    ASSERT_TRUE(statement->bind(1, date).ok());
    ASSERT_TRUE(*statement->step());
    const bool in_sql = statement->int64(0) == 1;
    // An error from the check means the day is finalized, hence the negation.
    EXPECT_EQ(in_sql, !ensure_not_in_finalized_period(*connection, date).ok()) << date;
    EXPECT_EQ(in_sql, (*periods)[0].covers(date)) << date;
  }
}

TEST_F(FinalizedPeriodCheck, TheRangeFormListsThePeriodsThatShareADayByStartDate) {
  ASSERT_TRUE(connection->exec("UPDATE payroll_periods SET status = 'finalized' WHERE name = 'Feb'").ok());
  struct Case {
    const char* from;
    const char* to;
    std::vector<std::string> names;
  };
  // One shared day is enough: 2024-12-31 to 2025-01-01 touches January on its first day only. The
  // range 2025-01-31 to 2025-02-01 touches both periods, and January comes first because it starts
  // earlier.
  for (const Case& c : {Case{"2024-12-01", "2024-12-31", {}}, Case{"2024-12-31", "2025-01-01", {"Jan"}},
                        Case{"2025-01-31", "2025-02-01", {"Jan", "Feb"}}, Case{"2025-02-28", "2025-03-31", {"Feb"}},
                        Case{"2025-03-01", "2025-03-31", {}}}) {
    auto periods = finalized_periods_overlapping(*connection, c.from, c.to);
    ASSERT_TRUE(periods.ok()) << periods.error();
    std::vector<std::string> names;
    for (const auto& period : *periods) names.push_back(period.name);
    EXPECT_EQ(names, c.names) << c.from << ".." << c.to;
  }
}

TEST_F(FinalizedPeriodCheck, FinalizingADraftRefusesItsDaysAtOnce) {
  // Asking before and after the update on one connection shows that the first answer is not kept.
  ASSERT_TRUE(ensure_not_in_finalized_period(*connection, "2025-02-10").ok());
  ASSERT_TRUE(connection->exec("UPDATE payroll_periods SET status = 'finalized' WHERE name = 'Feb'").ok());
  auto checked = ensure_not_in_finalized_period(*connection, "2025-02-10");
  ASSERT_FALSE(checked.ok());
  EXPECT_EQ(checked.error(), "Attendance belongs to finalized payroll period Feb");
}

// Periods made on the Payroll page carry no name: the refusal names them by
// their stored dates instead of an empty pair of quotes.
TEST_F(FinalizedPeriodCheck, ANamelessPeriodIsNamedByItsDates) {
  struct Case {
    const char* name;
    const char* refusal;
  };
  // A name made only of spaces counts as no name, just like an empty one.
  for (const Case& c : {Case{"", "Attendance belongs to finalized payroll period 2025-03-01 → 2025-03-31"},
                        Case{"   ", "Attendance belongs to finalized payroll period 2025-03-01 → 2025-03-31"},
                        Case{"March", "Attendance belongs to finalized payroll period March"}}) {
    // Removes the row of the previous case, so that one period alone covers 2025-03-10. The first
    // round deletes nothing.
    ASSERT_TRUE(connection->exec("DELETE FROM payroll_periods WHERE start_date = '2025-03-01'").ok());
    auto insert = connection->prepare(
        "INSERT INTO payroll_periods (name, start_date, end_date, status) "
        "VALUES (?1, '2025-03-01', '2025-03-31', 'finalized')");
    ASSERT_TRUE(insert.ok()) << insert.error();
    ASSERT_TRUE(insert->bind(1, std::string_view(c.name)).ok());
    ASSERT_TRUE(insert->step().ok());
    auto checked = ensure_not_in_finalized_period(*connection, "2025-03-10");
    ASSERT_FALSE(checked.ok()) << "'" << c.name << "'";
    EXPECT_EQ(checked.error(), c.refusal) << "'" << c.name << "'";
  }
}

TEST_F(FinalizedPeriodCheck, AFailingLookUpNamesTheCheck) {
  // With the table gone the look-up itself fails. That must come back as an error, not as a day
  // that is free to change, and the prefix tells it from a real refusal.
  ASSERT_TRUE(connection->exec("DROP TABLE payroll_periods").ok());
  auto checked = ensure_not_in_finalized_period(*connection, "2025-01-15");
  ASSERT_FALSE(checked.ok());
  EXPECT_EQ(checked.error(), "Check finalized payroll period: no such table: payroll_periods");
}

}  // namespace
}  // namespace mt
