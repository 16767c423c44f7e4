// The computation's rules on inputs built in memory: leave classes, the
// record in force, blocking issues, runs whose stored dates do not read, and
// what the ledger recoveries report.
#include "payroll/computation.hpp"

#include <gtest/gtest.h>

namespace mt::payroll {
namespace {

// A stored treatment decides alone and must match exactly: "Paid" with a capital is unpaid even
// for annual leave. Only a NULL treatment lets the type decide, and then annual and sick are paid
// and any other type is not.
TEST(ClassifyLeavePay, ByTreatmentElseByType) {
  struct Case {
    std::optional<std::string> treatment;
    std::string type;
    LeavePay expected;
  };
  const std::vector<Case> cases = {
      {"paid", "unpaid", LeavePay::Paid},     {"neutral", "annual", LeavePay::Neutral},
      {"unpaid", "annual", LeavePay::Unpaid}, {"Paid", "annual", LeavePay::Unpaid},
      {std::nullopt, "annual", LeavePay::Paid}, {std::nullopt, "sick", LeavePay::Paid},
      {std::nullopt, "other", LeavePay::Unpaid},
  };
  for (const auto& c : cases) {
    LeaveRow leave;
    leave.leave_type = c.type;
    leave.pay_treatment = c.treatment;
    EXPECT_EQ(classify_leave_pay(leave), c.expected) << c.treatment.value_or("NULL") << " " << c.type;
  }
}

// The result points into the list passed in, so the records must outlive it. 30 February is no
// calendar date, so on 28 February the January record is in force, and from 1 March the third one.
TEST(PayRecordOn, TheLastReadableRecordOnOrBeforeTheDay) {
  const std::vector<PayRecord> records = {
      {1, "hourly", 5000, 0, "2025-01-01"},
      {1, "salary", 0, 900000, "2025-02-30"},  // does not read: never in force
      {1, "salary", 0, 800000, "2025-03-01"},
  };
  EXPECT_EQ(pay_record_on(records, Date{2024, 12, 31}), nullptr);
  EXPECT_EQ(pay_record_on(records, Date{2025, 2, 28}), &records[0]);
  EXPECT_EQ(pay_record_on(records, Date{2025, 3, 1}), &records[2]);
  // The hourly record in force has a rate of 5000, yet it yields no monthly salary.
  EXPECT_EQ(monthly_salary_on(records, Date{2025, 2, 28}), 0);  // hourly
  EXPECT_EQ(monthly_salary_on(records, Date{2025, 3, 2}), 800000);
}

// Blocking is the default: a code the computation does not know, such as "other", stops the run
// just as a negative net does.
TEST(BlockingIssues, EveryCodeButTheThreeWarningsBlocks) {
  EXPECT_FALSE(is_blocking_issue("missing_rate"));
  EXPECT_FALSE(is_blocking_issue("deduction_clamped"));
  EXPECT_FALSE(is_blocking_issue("incomplete_days"));
  EXPECT_TRUE(is_blocking_issue("negative_net"));
  EXPECT_TRUE(is_blocking_issue("other"));
  const std::vector<PayrollIssue> issues = {{"missing_rate", 1, "a"}, {"other", 2, "b"}, {"negative_net", 3, "c"}};
  ASSERT_NE(first_blocking_issue(issues), nullptr);
  // The warning ahead of it is passed over, and of the two blocking issues the earlier in the list
  // is returned.
  EXPECT_EQ(first_blocking_issue(issues)->message, "b");
  EXPECT_EQ(first_blocking_issue({issues[0]}), nullptr);
}

// "2000-1-1" lacks the padded zeros and so does not read as a date. 2000 is a leap year, so the
// period ends with February and holds two whole months: 2 x 300000 = 600000.
TEST(ComputePayrollEntries, AStoredStartThatDoesNotReadCountsFromTheYear2000) {
  PayrollInputs inputs;
  inputs.period_start = "2000-1-1";
  inputs.period_end = "2000-02-29";
  inputs.users = {PayrollUserRow{1, "101", "Salma", "", "salary", 0, 300000, std::nullopt}};
  const PayrollComputation run = compute_payroll_entries(inputs);
  ASSERT_EQ(run.entries.size(), 1u);
  EXPECT_EQ(run.entries[0].gross_cents, 600000);  // January and February 2000
  // The line's basis and the run's start keep the text as stored, not the date counted from.
  EXPECT_EQ(run.entries[0].lines[0].basis, "2000-1-1 \u2013 2000-02-29");
  EXPECT_EQ(run.period_start, "2000-1-1");
}

TEST(ComputePayrollEntries, LedgerAdjustmentsAreTakenLastAndEachReportsWhatItGave) {
  PayrollInputs inputs;
  inputs.period_start = "2025-03-01";
  inputs.period_end = "2025-03-31";
  inputs.users = {PayrollUserRow{1, "101", "Salma", "", "salary", 0, 300000, std::nullopt},
                  PayrollUserRow{2, "102", "Omar", "", "salary", 0, 0, std::nullopt}};
  // An adjustment with either id set belongs to a ledger, while "Fine" has neither and is an
  // ordinary deduction. The applications expected below follow this order and write an absent id
  // as 0.
  inputs.adjustments = {RunAdjustment{4, std::nullopt, "deduction:penalty", "deduction", "fixed", 1, 2000, 0},
                        RunAdjustment{std::nullopt, 9, "loan:1/3", "deduction", "fixed", 1, 5000, 0},
                        RunAdjustment{std::nullopt, std::nullopt, "Fine", "penalty", "fixed", 1, 700, 0},
                        RunAdjustment{6, std::nullopt, "deduction:other", "deduction", "fixed", 2, 100, 0},
                        RunAdjustment{std::nullopt, 11, "loan:2/3", "deduction", "fixed", 2, 100, 0}};
  const PayrollComputation run = compute_payroll_entries(inputs);
  // The entries come back with Omar ahead of Salma, the reverse of the input. The name is asserted
  // first so that a change of order fails here and not in the amounts.
  const PayrollEntry& salma = run.entries.at(1);
  ASSERT_EQ(salma.user_name, "Salma");
  EXPECT_EQ(salma.gross_cents, 300000);
  // A kind other than "earning" deducts; the ledgers come after it.
  EXPECT_EQ(salma.deductions_cents, 7700);
  // 700 + 2000 + 5000 = 7700 is taken from 300000.
  EXPECT_EQ(salma.net_cents, 292300);
  // The salary line, the fine, then the two ledger lines, although the fine was given after both
  // ledgers.
  ASSERT_EQ(salma.lines.size(), 4u);
  EXPECT_EQ(salma.lines[1].description, "Fine");
  EXPECT_EQ(salma.lines[2], new_payroll_line(std::nullopt, "deduction:penalty", "deduction", 2000, "fixed"));
  EXPECT_EQ(salma.lines[3].description, "loan:1/3");
  // Omar has nothing to give: his ledgers are reported with 0.
  EXPECT_EQ(run.ledger_applications, (std::vector<LedgerApplication>{{"deduction:penalty", 4, 0, 1, 2000},
                                                                     {"loan:1/3", 0, 9, 1, 5000},
                                                                     {"deduction:other", 6, 0, 2, 0},
                                                                     {"loan:2/3", 0, 11, 2, 0}}));
}

}  // namespace
}  // namespace mt::payroll
