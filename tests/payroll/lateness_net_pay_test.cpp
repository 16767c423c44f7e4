// Lateness charges and the ledger recoveries on inputs built in memory:
// waivers, the loan cap's rounding and amounts at the int64 ends.
#include <gtest/gtest.h>

#include <limits>

#include "payroll/computation.hpp"
#include "payroll/net_pay.hpp"

namespace mt::payroll {
namespace {

// The largest int64, used where a plain sum or product would wrap round instead of stopping at the
// limit.
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

// Employee A, salaried 310000 (a day of March 2025 is 10000), charged in
// wage mode by started 15-minute blocks.
PayrollInputs march_run() {
  PayrollInputs inputs;
  inputs.period_start = "2025-03-01";
  inputs.period_end = "2025-03-31";
  // The uid is 1 and the text id is "101". The incidents from late() carry the text id, while the
  // waivers name the uid, so both must belong to the same employee.
  inputs.users = {PayrollUserRow{1, "101", "Employee A", "", "salary", 0, 310000, std::nullopt}};
  inputs.settings.late_deduction_interval_minutes = 15;
  inputs.settings.late_deduction_mode = "wage";
  return inputs;
}

// With the default of 480 scheduled minutes and a day worth 10000, 16 minutes late start two
// blocks, billed as 30 minutes: 10000 * 30 / 480 = 625.
LatenessIncident late(std::int64_t session_id, const std::string& date, std::int64_t minutes,
                      std::int64_t scheduled = 480) {
  return LatenessIncident{session_id, "101", std::nullopt, date, minutes, scheduled};
}

TEST(Lateness, AWaiverOfTheEmployeesOwnSessionKeepsItsRowAndDeductsNothing) {
  PayrollInputs inputs = march_run();
  inputs.lateness_incidents = {late(11, "2025-03-03", 16), late(12, "2025-03-04", 16), late(13, "2025-03-05", 16)};
  // Each override gives its own id, then the session, the uid, the status and the reason. The
  // third names uid 2 for a session of uid 1, so it must not match.
  inputs.lateness_overrides = {{5, 11, 1, "waived", "bus strike"},
                               {5, 12, 1, "restored", ""},
                               {5, 13, 2, "waived", "someone else's"}};
  const PayrollEntry entry = compute_payroll_entries(inputs).entries.at(0);
  ASSERT_EQ(entry.late_deductions.size(), 3u);
  const LateDeductionDetail& waived = entry.late_deductions[0];
  EXPECT_EQ(waived.status, "waived");
  EXPECT_EQ(waived.waiver_reason, "bus strike");
  EXPECT_EQ(waived.amount_cents, 0);
  // A waived row still shows what the charge would have been, so the uncapped amount and the units
  // stay while the charged amount drops to zero.
  EXPECT_EQ(waived.uncapped_amount_cents, 625);
  EXPECT_EQ(waived.units, 2);
  EXPECT_EQ(entry.late_deductions[1].status, "applied");  // restored
  EXPECT_EQ(entry.late_deductions[1].amount_cents, 625);
  EXPECT_EQ(entry.late_deductions[2].status, "applied");  // another uid's waiver
  EXPECT_FALSE(entry.late_deductions[2].waiver_reason);
  // The lateness line comes last and sums the charged rows: 625 + 625 = 1250. Its basis counts two
  // incidents, leaving out the waived one.
  const PayrollLine& line = entry.lines.back();
  EXPECT_EQ(line.description, "late_arrival");
  EXPECT_EQ(line.amount_cents, 1250);
  EXPECT_EQ(line.basis, "2 incident(s)");
  EXPECT_EQ(entry.net_cents, 310000 - 1250);
}

// Within a pay month a salaried day is the salary's share of the run's own
// days, whichever calendar month the day lies in.
TEST(Lateness, ASalariedDayOfAPayMonthIsTheSalarysShareOfTheRunsDays) {
  PayrollInputs inputs = march_run();
  // The run has 29 days, one in January and 28 in February. Dividing by the calendar month instead
  // would give 625 for the first incident and about 692 for the second, so two equal charges prove
  // the rule.
  inputs.period_start = "2025-01-31";
  inputs.period_end = "2025-02-28";
  inputs.lateness_incidents = {late(11, "2025-01-31", 16), late(12, "2025-02-10", 16)};
  const PayrollEntry entry = compute_payroll_entries(inputs).entries.at(0);
  ASSERT_EQ(entry.late_deductions.size(), 2u);
  // A day is 106.90 (3 100.00 / 29); two started blocks of 15 minutes are
  // 30 of the day's 480.
  EXPECT_EQ(entry.late_deductions[0].amount_cents, 668);
  EXPECT_EQ(entry.late_deductions[1].amount_cents, 668);
}

TEST(Lateness, IncidentsAreChargedInDateOrderWhateverTheLoadedOrder) {
  PayrollInputs inputs = march_run();
  inputs.settings.late_deduction_mode = "fixed";
  inputs.settings.late_deduction_fixed_cents = 1000;
  // The fine leaves 310000 - 308500 = 1500 for lateness. The earlier date takes its full 1000 and
  // the later one the remaining 500, so the amounts reveal the order of charging.
  inputs.adjustments = {RunAdjustment{std::nullopt, std::nullopt, "Fine", "deduction", "fixed", 1, 308500, 0}};
  inputs.lateness_incidents = {late(20, "2025-03-09", 1), late(10, "2025-03-02", 1)};
  const PayrollComputation run = compute_payroll_entries(inputs);
  const auto& rows = run.entries.at(0).late_deductions;
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].session_id, 10);
  EXPECT_EQ(rows[0].amount_cents, 1000);
  EXPECT_EQ(rows[1].amount_cents, 500);
  EXPECT_EQ(run.issues.size(), 1u);
}

TEST(Lateness, AmountsPastTheInt64RangeSaturate) {
  PayrollInputs inputs = march_run();
  inputs.settings.late_deduction_mode = "fixed";
  // Two or more units at half the maximum come close to or pass the int64 range, and the huge
  // lateness below gives far more units than that.
  inputs.settings.late_deduction_fixed_cents = kMax / 2;
  inputs.adjustments = {RunAdjustment{std::nullopt, std::nullopt, "Windfall", "earning", "fixed", 1, kMax, 0}};
  inputs.lateness_incidents = {late(11, "2025-03-03", kMax)};
  const PayrollEntry entry = compute_payroll_entries(inputs).entries.at(0);
  ASSERT_EQ(entry.late_deductions.size(), 1u);
  const LateDeductionDetail& row = entry.late_deductions[0];
  // The maximum leaves a remainder of 7 when divided by 15, so one more block has started. Adding
  // 14 before dividing would overflow. Billing that last block in full would pass the maximum, so
  // the billed minutes stop there.
  EXPECT_EQ(row.units, kMax / 15 + 1);
  EXPECT_EQ(row.billed_minutes, kMax);
  EXPECT_EQ(row.uncapped_amount_cents, kMax);
  EXPECT_EQ(row.amount_cents, kMax);  // the gross saturated too
  EXPECT_EQ(entry.gross_cents, kMax);
  EXPECT_EQ(entry.net_cents, 0);
}

TEST(NetPay, TheLoanCapIsRoundedDownFromTheNetLeftAfterStandaloneDeductions) {
  PayrollInputs inputs = march_run();
  inputs.users[0].monthly_salary_cents = 0;  // no pay but the adjustment
  inputs.max_loan_net_pct = 33.3;
  // The advance has no ledger id and yields no ledger application. The other three do, with the
  // standalone deduction at index 0 and the loans after it. It leaves 12001 - 2000 = 10001 as the
  // base of the cap.
  inputs.adjustments = {RunAdjustment{std::nullopt, std::nullopt, "Advance", "earning", "fixed", 1, 12001, 0},
                        RunAdjustment{3, std::nullopt, "deduction:other", "deduction", "fixed", 1, 2000, 0},
                        RunAdjustment{std::nullopt, 8, "loan:1/2", "deduction", "fixed", 1, 3000, 0},
                        RunAdjustment{std::nullopt, 9, "loan:2/2", "deduction", "fixed", 1, 3000, 0}};
  const PayrollComputation run = compute_payroll_entries(inputs);
  // 33.3 % of 10001 is 3330.33: 3000, then 330.
  ASSERT_EQ(run.ledger_applications.size(), 3u);
  EXPECT_EQ(run.ledger_applications[1].amount_cents, 3000);
  EXPECT_EQ(run.ledger_applications[2].amount_cents, 330);
  EXPECT_EQ(run.entries.at(0).net_cents, 12001 - 2000 - 3330);
  ASSERT_FALSE(run.issues.empty());
  // The loans ask for 6000 and get 3330, which leaves 2670 cents, or 26.70. The text shows the
  // percentage as 33 although the cap is worked out with 33.3.
  EXPECT_EQ(run.issues.back().message,
            "Loan repayment for Employee A exceeds their available pay or the maximum-loan-deduction policy (33% of "
            "net) by 26.70 \u2014 the remainder stays due for a later payroll");

  EXPECT_EQ(loan_cap_cents(10001, 33.3), 3330);
  // A double cannot hold the int64 maximum exactly, so the full percentage at this end checks that
  // no cent is lost and nothing overflows.
  EXPECT_EQ(loan_cap_cents(kMax, 100), kMax);
  EXPECT_EQ(loan_cap_cents(0, 50), 0);
}

}  // namespace
}  // namespace mt::payroll
