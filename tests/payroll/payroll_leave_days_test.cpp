// Leave in payroll_preview and payroll_generate through the running program,
// on rows written by SQL: what unpaid leave takes from a salary, within a
// pay month and outside one, and what leave pays the hourly.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "payroll_period_fixture.hpp"

namespace mt::testing {
namespace {

TEST_F(PayrollPreview, UnpaidLeaveOfASalariedEmployeeTakesTheDailyRateOfAnEmptyDay) {
  struct Case {
    std::string name;
    std::function<void()> rows;
    std::int64_t deduction, paid_days, unpaid_days;
  };
  const std::vector<Case> cases = {
      {"unpaid, no minutes", [this] { leave(1, "2024-04-10", "2024-04-10", "unpaid"); }, 10000, 0, 1},
      {"unpaid, minutes that day",
       [this] {
         leave(1, "2024-04-10", "2024-04-10", "unpaid");
         session(1, "2024-04-10", 120);
       },
       0, 0, 1},
      {"paid and unpaid the same day",
       [this] {
         leave(1, "2024-04-10", "2024-04-10", "unpaid");
         leave(1, "2024-04-09", "2024-04-10", "paid");
       },
       0, 2, 0},
      {"neutral", [this] { leave(1, "2024-04-10", "2024-04-12", "neutral"); }, 0, 0, 0},
  };
  for (const auto& c : cases) {
    sql("DELETE FROM users; DELETE FROM leave_requests; DELETE FROM attendance_sessions");
    employee(1, "Salma", "salary", 0, 300000);
    c.rows();
    const json computation = run("2024-04-01", "2024-04-30");
    const json& entry = *entry_of(computation, 1);
    EXPECT_EQ(entry["paid_leave_days"], c.paid_days) << c.name;
    EXPECT_EQ(entry["unpaid_leave_days"], c.unpaid_days) << c.name;
    EXPECT_EQ(entry["gross_cents"], 300000) << c.name;
    EXPECT_EQ(entry["net_cents"], 300000 - c.deduction) << c.name;
    const json* line = line_of(entry, "unpaid_leave");
    if (c.deduction == 0) {
      EXPECT_EQ(line, nullptr) << c.name;
    } else {
      ASSERT_NE(line, nullptr) << c.name;
      EXPECT_EQ((*line)["kind"], "deduction");
      EXPECT_EQ((*line)["amount_cents"], c.deduction);
      EXPECT_EQ((*line)["basis"], "1 day(s) @ daily rate");
    }
    EXPECT_EQ(line_of(entry, "paid_leave"), nullptr) << c.name;  // the salary covers it
  }
}

// A run of unpaid leave within a pay month is the salary's share of the
// run's own days, rounded once: leave over the whole run takes exactly the
// salary, and one who leaves is paid the run's share of the days worked.
// Other runs take each calendar day's rate of its month.
TEST_F(PayrollPreview, UnpaidLeaveWithinAPayMonthTakesTheRunsShareOfTheSalary) {
  struct Case {
    std::string name, start, end, leave_from, leave_to;
    std::int64_t monthly, deduction, leave_days;
    std::function<void()> history = [] {};
  };
  const std::vector<Case> cases = {
      {"all of 31 Jan to 28 Feb", "2025-01-31", "2025-02-28", "2025-01-31", "2025-02-28", 310000, 310000, 29},
      {"all of 29 Jan to 28 Feb", "2025-01-29", "2025-02-28", "2025-01-29", "2025-02-28", 310000, 310000, 31},
      {"all of 31 Mar to 30 Apr", "2025-03-31", "2025-04-30", "2025-03-31", "2025-04-30", 310000, 310000, 31},
      {"all of 16 Jan to 15 Feb", "2025-01-16", "2025-02-15", "2025-01-16", "2025-02-15", 310000, 310000, 31},
      // 16 of the run's 31 days at 3 100.00 and 15 at 3 200.00, as the salary.
      {"all of 16 Jan to 15 Feb with a raise from 1 Feb", "2025-01-16", "2025-02-15", "2025-01-16", "2025-02-15",
       310000, 160000 + 154839, 31,
       [this] {
         history(1, "salary", 0, 310000, "2025-01-01");
         history(1, "salary", 0, 320000, "2025-02-01");
       }},
      {"leave asked for beyond the run", "2025-01-16", "2025-02-15", "2025-01-01", "2025-03-31", 310000, 310000, 31},
      // One day worked of 29: 106.90 paid.
      {"a leaver from 1 Feb in 31 Jan to 28 Feb", "2025-01-31", "2025-02-28", "2025-02-01", "2025-02-28", 310000,
       299310, 28},
      {"a leaver on the last day of 31 Jan to 28 Feb", "2025-01-31", "2025-02-28", "2025-02-28", "2025-02-28", 310000,
       10690, 1},
      // 16 of 31 days worked: 1 600.00 paid.
      {"a leaver from 1 Feb in 16 Jan to 15 Feb", "2025-01-16", "2025-02-15", "2025-02-01", "2025-02-15", 310000,
       150000, 15},
      {"a leaver from the second day of 16 Jan to 15 Feb", "2025-01-16", "2025-02-15", "2025-01-17", "2025-02-15",
       310000, 300000, 30},
      {"a leaver on the last day of 16 Jan to 15 Feb", "2025-01-16", "2025-02-15", "2025-02-15", "2025-02-15", 310000,
       10000, 1},
      // 17 of the run's 31 days worked: 1 974.19 paid.
      {"a leaver from 15 Nov in 29 Oct to 28 Nov", "2026-10-29", "2026-11-28", "2026-11-15", "2026-11-28", 360000,
       162581, 14},
      // A calendar month is its own pay month: 14 of 30 days worked.
      {"a leaver from 15 Nov in November", "2026-11-01", "2026-11-30", "2026-11-15", "2026-11-30", 360000, 192000, 16},
      // A day of 2 000.00 in November is 66.67: taken day by day, thirty of
      // them would be 2 000.10.
      {"all of November at 2 000.00", "2026-11-01", "2026-11-30", "2026-11-01", "2026-11-30", 200000, 200000, 30},
      // Not one pay month: 27 of February's days at 110.71 each.
      {"not a pay month", "2025-01-30", "2025-02-27", "2025-02-01", "2025-02-27", 310000, 27 * 11071, 27},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sql("DELETE FROM users; DELETE FROM leave_requests; DELETE FROM salary_history");
    employee(1, "Salma", "salary", 0, c.monthly);
    c.history();
    leave(1, c.leave_from, c.leave_to, "unpaid");
    const json computation = run(c.start, c.end);
    EXPECT_EQ(computation["issues"], json::array());
    const json& entry = *entry_of(computation, 1);
    const json* line = line_of(entry, "unpaid_leave");
    ASSERT_NE(line, nullptr);
    EXPECT_EQ((*line)["amount_cents"], c.deduction);
    EXPECT_EQ((*line)["basis"], std::to_string(c.leave_days) + " day(s) @ daily rate");
    EXPECT_EQ(entry["net_cents"], entry["gross_cents"].get<std::int64_t>() - c.deduction);
  }
}

// One employee on unpaid leave for the whole pay month no longer stops the
// shop's payroll: the run is stored, paying that employee nothing.
TEST_F(PayrollPeriods, AShopWithAnEmployeeOnUnpaidLeaveAllMonthIsGenerated) {
  employee(1, "Away", "salary", 0, 310000);
  leave(1, "2025-01-31", "2025-02-28", "unpaid");
  employee(2, "Present", "salary", 0, 310000);
  json detail = generate("2025-01-31", "2025-02-28");
  ASSERT_EQ(detail["entries"].size(), 2u) << detail.dump();
  const json& away = detail["entries"][0];
  EXPECT_EQ(away["user_name"], "Away");
  EXPECT_EQ(away["gross_cents"], 310000);
  EXPECT_EQ(away["deductions_cents"], 310000);
  EXPECT_EQ(away["net_cents"], 0);
  EXPECT_EQ(detail["entries"][1]["net_cents"], 310000);
  EXPECT_EQ(detail["period"]["net_cents"], 310000);
}

TEST_F(PayrollPreview, UnpaidLeaveOfAnHourlyEmployeeIsCountedButNotChargedTwice) {
  employee(1, "Hana", "hourly", 6000, 0);
  session(1, "2025-03-03", 480);
  leave(1, "2025-03-04", "2025-03-04", "unpaid");
  const json computation = run("2025-03-01", "2025-03-31");
  const json& entry = *entry_of(computation, 1);
  EXPECT_EQ(entry["unpaid_leave_days"], 1);
  EXPECT_EQ(entry["deductions_cents"], 0);
  EXPECT_EQ(entry["net_cents"], 48000);
  EXPECT_EQ(line_of(entry, "unpaid_leave"), nullptr);
}

TEST_F(PayrollPreview, PaidLeaveOfAnHourlyEmployeeIsEightHours) {
  employee(1, "Hana", "hourly", 6000, 0);
  leave(1, "2025-03-04", "2025-03-05", "paid");
  const json computation = run("2025-03-01", "2025-03-31");
  const json& entry = *entry_of(computation, 1);
  EXPECT_EQ((*line_of(entry, "paid_leave"))["amount_cents"], 96000);
  EXPECT_EQ((*line_of(entry, "paid_leave"))["basis"], "2 day(s)");
}

}  // namespace
}  // namespace mt::testing
