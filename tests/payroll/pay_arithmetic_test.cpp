#include "payroll/pay_arithmetic.hpp"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "support/migrated_db.hpp"
#include "support/temp_dir.hpp"

namespace mt::payroll {
namespace {

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

TEST(PayArithmetic, DivisionRoundsHalvesUpAndSaturatesItsAddition) {
  EXPECT_EQ(div_round_half_up(90, 60), 2);  // 1.5
  EXPECT_EQ(div_round_half_up(89, 60), 1);
  EXPECT_EQ(div_round_half_up(15000, 10000), 2);
  EXPECT_EQ(div_round_half_up(14999, 10000), 1);
  EXPECT_EQ(div_round_half_up(0, 31), 0);
  EXPECT_EQ(div_round_half_up(kMax, 60), kMax / 60);  // no wrap into a negative
}

TEST(PayArithmetic, DailySalaryRateDividesByTheDaysOfTheMonth) {
  EXPECT_EQ(daily_salary_rate(310000, Date{2025, 3, 14}), 10000);
  EXPECT_EQ(daily_salary_rate(300000, Date{2025, 4, 1}), 10000);
  EXPECT_EQ(daily_salary_rate(280000, Date{2025, 2, 28}), 10000);
  EXPECT_EQ(daily_salary_rate(290000, Date{2024, 2, 29}), 10000);
  EXPECT_EQ(daily_salary_rate(100, Date{2025, 4, 1}), 3);  // 3.33
  EXPECT_EQ(daily_salary_rate(45, Date{2025, 4, 1}), 2);   // 1.5 rounds up
}

// A pay month from day N runs from day N of a month (the 1st of the next
// when the month has no day N) to the day before day N of the following
// month (that month's last day when it has no day N), for any N from 1 to 31.
TEST(PayArithmetic, APayMonthRunsFromDayNToTheDayBeforeDayNOfTheNextMonth) {
  struct Case {
    Date start, end;
    bool pay_month;
  };
  const Case cases[] = {
      {{2025, 11, 16}, {2025, 12, 15}, true},
      {{2025, 12, 16}, {2026, 1, 15}, true},   // across the year
      {{2024, 1, 28}, {2024, 2, 27}, true},    // N = 28
      {{2024, 1, 29}, {2024, 2, 28}, true},    // N = 29 in a leap year
      {{2025, 1, 29}, {2025, 2, 28}, true},    // N = 29, February has no 29th
      {{2025, 1, 30}, {2025, 2, 28}, true},
      {{2025, 1, 31}, {2025, 2, 28}, true},
      {{2024, 1, 30}, {2024, 2, 29}, true},
      {{2025, 3, 1}, {2025, 3, 30}, true},     // N = 31 after a February
      {{2025, 3, 1}, {2025, 3, 28}, true},     // N = 29 after a February
      {{2025, 3, 31}, {2025, 4, 30}, true},
      {{2025, 5, 1}, {2025, 5, 30}, true},     // N = 31 after an April
      {{2025, 12, 31}, {2026, 1, 30}, true},
      {{2025, 4, 29}, {2025, 5, 28}, true},
      {{2024, 2, 29}, {2024, 3, 28}, true},
      {{2024, 2, 1}, {2024, 2, 29}, true},     // N = 1: the whole month
      {{2025, 2, 1}, {2025, 2, 28}, true},
      {{2025, 2, 1}, {2025, 3, 1}, false},     // N = 1 ends in the same month
      {{2025, 2, 1}, {2025, 2, 27}, false},    // January has every day: no N ends it here
      {{2025, 1, 30}, {2025, 2, 27}, false},
      {{2025, 1, 31}, {2025, 3, 2}, false},    // 28 February is the end of N = 31
      {{2025, 3, 1}, {2025, 3, 20}, false},
      {{2025, 4, 1}, {2025, 4, 29}, false},    // March has a 31st: N = 31 starts there
      {{2025, 3, 2}, {2025, 4, 1}, true},
      {{2025, 3, 16}, {2025, 4, 14}, false},
      {{2025, 3, 16}, {2025, 4, 16}, false},
      {{2025, 3, 16}, {2026, 4, 15}, false},   // a year later
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_one_pay_month(c.start, c.end), c.pay_month)
        << format_iso_date(c.start) << " to " << format_iso_date(c.end);
  }
}

// Back-to-back pay months from the same day N leave no day out and count
// none twice, whatever the lengths of the months they cross.
TEST(PayArithmetic, BackToBackPayMonthsTileTheYear) {
  struct Chain {
    const char* name;
    std::vector<std::pair<Date, Date>> runs;
  };
  const Chain chains[] = {
      {"from 31 January 2025",
       {{{2025, 1, 31}, {2025, 2, 28}},
        {{2025, 3, 1}, {2025, 3, 30}},
        {{2025, 3, 31}, {2025, 4, 30}},
        {{2025, 5, 1}, {2025, 5, 30}},
        {{2025, 5, 31}, {2025, 6, 30}},
        {{2025, 7, 1}, {2025, 7, 30}},
        {{2025, 7, 31}, {2025, 8, 30}},
        {{2025, 8, 31}, {2025, 9, 30}},
        {{2025, 10, 1}, {2025, 10, 30}},
        {{2025, 10, 31}, {2025, 11, 30}},
        {{2025, 12, 1}, {2025, 12, 30}},
        {{2025, 12, 31}, {2026, 1, 30}}}},
      {"from 29 January 2025",
       {{{2025, 1, 29}, {2025, 2, 28}},
        {{2025, 3, 1}, {2025, 3, 28}},
        {{2025, 3, 29}, {2025, 4, 28}},
        {{2025, 4, 29}, {2025, 5, 28}},
        {{2025, 5, 29}, {2025, 6, 28}},
        {{2025, 6, 29}, {2025, 7, 28}},
        {{2025, 7, 29}, {2025, 8, 28}},
        {{2025, 8, 29}, {2025, 9, 28}},
        {{2025, 9, 29}, {2025, 10, 28}},
        {{2025, 10, 29}, {2025, 11, 28}},
        {{2025, 11, 29}, {2025, 12, 28}},
        {{2025, 12, 29}, {2026, 1, 28}}}},
      {"from 30 January 2024",
       {{{2024, 1, 30}, {2024, 2, 29}},
        {{2024, 3, 1}, {2024, 3, 29}},
        {{2024, 3, 30}, {2024, 4, 29}}}},
  };
  for (const auto& chain : chains) {
    for (std::size_t i = 0; i < chain.runs.size(); ++i) {
      const auto& [start, end] = chain.runs[i];
      EXPECT_TRUE(is_one_pay_month(start, end))
          << chain.name << ": " << format_iso_date(start) << " to " << format_iso_date(end);
      if (i > 0) {
        EXPECT_EQ(chain.runs[i - 1].second.plus_days(1), start) << chain.name << ": run " << i;
      }
    }
  }
}

TEST(PayArithmetic, PercentTextIsTheShortestDecimal) {
  const std::pair<std::int64_t, const char*> cases[] = {
      {15000, "150"}, {1250, "12.5"}, {75, "0.75"},  {5, "0.05"}, {10000, "100"},
      {0, "0"},       {-1250, "-12.5"}, {1, "0.01"}, {kMin, "-92233720368547758.08"},
  };
  for (const auto& [bp, want] : cases) EXPECT_EQ(bp_percent_text(bp), want) << bp;
}

TEST(PayArithmetic, MoneyTextHasTwoDecimalsAndTheSignFirst) {
  const std::pair<std::int64_t, const char*> cases[] = {
      {50000, "500.00"},
      {-50, "-0.50"},
      {0, "0.00"},
      {7, "0.07"},
      {-123456, "-1234.56"},
      {kMax, "92233720368547758.07"},
      {kMin, "-92233720368547758.08"},
  };
  for (const auto& [cents, want] : cases) EXPECT_EQ(money_text(cents), want) << cents;
}

class SaturatingSum : public ::testing::Test {
 protected:
  SaturatingSum() {
    const std::string path = temp / "sum.db";
    testing::create_migrated_database(path);
    auto opened = db::Connection::open(path);
    EXPECT_TRUE(opened.ok());
    connection.emplace(std::move(*opened));
    EXPECT_TRUE(connection->exec("CREATE TABLE amounts (cents INTEGER)").ok());
  }

  Result<std::optional<std::int64_t>> sum(const std::vector<std::optional<std::int64_t>>& values) {
    EXPECT_TRUE(connection->exec("DELETE FROM amounts").ok());
    for (const auto& value : values) EXPECT_TRUE(connection->run("INSERT INTO amounts VALUES (?1)", value).ok());
    auto statement = connection->prepare("SELECT saturating_sum(cents) FROM amounts");
    if (!statement) return fail(statement.error());
    auto row = statement->step();
    if (!row) return fail(row.error());
    return statement->optional_int64(0);
  }

  testing::TempDir temp;
  std::optional<db::Connection> connection;
};

TEST_F(SaturatingSum, StopsAtTheEndsWhereSumFailsAndSkipsNulls) {
  ASSERT_TRUE(register_saturating_sum(*connection).ok());
  ASSERT_TRUE(register_saturating_sum(*connection).ok());  // again: the same function
  struct Case {
    std::vector<std::optional<std::int64_t>> values;
    std::optional<std::int64_t> want;
  };
  const Case cases[] = {
      {{kMax, kMax}, kMax},
      {{kMin, -1}, kMin},
      {{std::nullopt, 4000, std::nullopt, 6000}, 10000},
      {{std::nullopt}, std::nullopt},
      {{}, std::nullopt},
  };
  for (const auto& c : cases) {
    auto got = sum(c.values);
    ASSERT_TRUE(got.ok()) << got.error();
    EXPECT_EQ(*got, c.want);
  }
  // The plain aggregate fails on the first case; that is what this one mends.
  EXPECT_FALSE(connection->exec("SELECT SUM(cents) FROM (SELECT 9223372036854775807 AS cents UNION ALL SELECT 1)").ok());
}

TEST_F(SaturatingSum, RefusesAValueThatIsNoInteger) {
  ASSERT_TRUE(register_saturating_sum(*connection).ok());
  auto statement = connection->prepare("SELECT saturating_sum(x) FROM (SELECT 1 AS x UNION ALL SELECT 'ten')");
  ASSERT_TRUE(statement.ok());
  auto row = statement->step();
  ASSERT_FALSE(row.ok());
  EXPECT_NE(row.error().find("saturating_sum takes integers"), std::string::npos) << row.error();
}

}  // namespace
}  // namespace mt::payroll
