// load_payroll_inputs on a real migrated file: the app settings' threshold and
// loan cap, the selection, the ledgers and their labels, lateness incidents
// and the step texts of a failing read.
#include "payroll/payroll_inputs.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <tuple>

#include "support/migrated_db.hpp"
#include "support/temp_dir.hpp"

namespace mt::payroll {
namespace {

// Checks load_payroll_inputs against a real migrated SQLite file: a test writes rows with sql(),
// loads a run of March 2025 and compares the PayrollInputs that come back. march() supplies a
// request with only the dates, which a test then narrows or extends. load() keeps the raw Result
// for the test that expects a failure, and loaded() unwraps it for the others. The rows have to be
// in place before the load, because the returned inputs are a copy of what was read.
class PayrollInputsLoad : public testing::MigratedDatabaseTest {
 protected:
  PayrollInputsLoad() : MigratedDatabaseTest("payroll.db") {}

  Result<PayrollInputs> load(PayrollRunRequest request) { return load_payroll_inputs(*connection, request); }

  // EXPECT_TRUE does not stop a test, so a failed load is reported with its error text and the
  // test goes on with an empty PayrollInputs. Tests that index into a list therefore check its
  // size with ASSERT_EQ first.
  PayrollInputs loaded(PayrollRunRequest request) {
    auto inputs = load(std::move(request));
    EXPECT_TRUE(inputs.ok()) << inputs.error();
    return inputs ? std::move(*inputs) : PayrollInputs{};
  }

  // The other fields keep their defaults, under which the ledgers are read and no selection
  // narrows the employees.
  static PayrollRunRequest march() {
    PayrollRunRequest request;
    request.start = "2025-03-01";
    request.end = "2025-03-31";
    return request;
  }

  // Employees 7 and 8, each with a pay record, a pending deduction and a
  // loan whose third of twelve instalments is due in the run.
  void two_employees_with_ledgers() {
    sql("INSERT INTO users (uid, user_id, name) VALUES (7, '107', 'Seven'), (8, '108', 'Eight')");
    sql("INSERT INTO salary_history (user_id, pay_mode, hourly_rate_cents, effective_from) VALUES "
        "(7, 'hourly', 5000, '2025-01-01'), (8, 'hourly', 6000, '2025-01-01')");
    // The ids are fixed so that a test can match deduction_id. One note is only blanks and the
    // other is padded, to show how the label treats each.
    sql("INSERT INTO employee_deductions (id, user_id, amount_cents, original_amount_cents, reason_code, note) VALUES "
        "(1, 7, 2000, 2000, 'other', '   '), (2, 8, 3000, 3000, 'damage', ' broken till ')");
    for (int uid : {7, 8}) {
      // The loan takes its employee's uid as its own id, so one string fills both columns.
      const std::string loan = std::to_string(uid);
      sql("INSERT INTO employee_loans (id, user_id, principal_cents, installments_count, repayment_start, note) "
          "VALUES (" + loan + ", " + loan + ", 60000, 12, '2025-01-01', 'car')");
      // Instalment 3 falls due on the run's first day and has 5000 - 1500 = 3500 left to recover.
      // Instalment 4 falls due the day after the run ends and must not be picked up.
      sql("INSERT INTO loan_installments (loan_id, seq, due_date, amount_cents, recovered_cents) VALUES (" + loan +
          ", 3, '2025-03-01', 5000, 1500), (" + loan + ", 4, '2025-04-01', 5000, 0)");
    }
  }
};

TEST_F(PayrollInputsLoad, ThresholdAndLoanCapComeFromAppSettingsWithinTheirBounds) {
  struct Case {
    std::optional<std::string> row;  // overtime_threshold, max_loan_net_pct; none: no row
    std::int64_t threshold_minutes;
    double loan_cap;
  };
  // The threshold is stored in hours and loaded in minutes: 7.75 x 60 = 465. Negative figures
  // become 0, a cap of 150 is cut to 100, and 1e300 hours stops at the largest int64 instead of
  // overflowing. Without a row the load falls back to 480 minutes and 50 percent.
  const std::vector<Case> cases = {
      {std::nullopt, 480, 50},
      {"7.75, 150", 465, 100},
      {"-1, -5", 0, 0},
      {"0.0125, 33.3", 1, 33.3},  // 0.75 minutes rounds up
      {"1e300, 100", std::numeric_limits<std::int64_t>::max(), 100},
  };
  for (const auto& c : cases) {
    // Every round inserts id 1 again, so the row before it has to go first. The delete also
    // guarantees the case that needs no row.
    sql("DELETE FROM app_settings");
    if (c.row) sql("INSERT INTO app_settings (id, overtime_threshold, max_loan_net_pct) VALUES (1, " + *c.row + ")");
    const PayrollInputs inputs = loaded(march());
    EXPECT_EQ(inputs.overtime_threshold_minutes, c.threshold_minutes) << c.row.value_or("no row");
    EXPECT_DOUBLE_EQ(inputs.max_loan_net_pct, c.loan_cap) << c.row.value_or("no row");
  }
}

TEST_F(PayrollInputsLoad, LedgersBecomeLabelledDeductionsAfterTheCallersAdjustments) {
  two_employees_with_ledgers();
  PayrollRunRequest request = march();
  // The third field is the employee and the last the rate in basis points. The 17 and 5 in front
  // must not turn up as ledger ids, which the check on caller below covers.
  request.adjustments = {PayrollAdjustment{17, 5, 7, "Bonus", "earning", "percentage", 0, 1000}};
  const PayrollInputs inputs = loaded(request);

  // One adjustment from the caller, then two deductions, then two loan instalments. The indexes
  // below depend on that order.
  ASSERT_EQ(inputs.adjustments.size(), 5u);
  const RunAdjustment& caller = inputs.adjustments[0];
  EXPECT_EQ(caller.label, "Bonus");
  EXPECT_EQ(caller.calc_mode, "percentage");
  EXPECT_EQ(caller.rate_bp, 1000);
  EXPECT_FALSE(caller.deduction_id || caller.loan_installment_id);

  const RunAdjustment& blank_note = inputs.adjustments[1];
  EXPECT_EQ(blank_note.label, "deduction:other");
  EXPECT_EQ(blank_note.deduction_id, 1);
  EXPECT_EQ(blank_note.kind, "deduction");
  EXPECT_EQ(blank_note.calc_mode, "fixed");
  EXPECT_EQ(blank_note.amount_cents, 2000);
  // The padding around the note is trimmed and the rest follows the reason after a bar. The blank
  // note above leaves neither bar nor text.
  EXPECT_EQ(inputs.adjustments[2].label, "deduction:damage|broken till");

  const RunAdjustment& loan = inputs.adjustments[3];
  EXPECT_EQ(loan.label, "loan:3/12|car");
  EXPECT_EQ(loan.amount_cents, 3500);
  EXPECT_EQ(loan.user_id, 7);
  EXPECT_TRUE(loan.loan_installment_id);
  EXPECT_FALSE(loan.deduction_id);
  EXPECT_EQ(inputs.adjustments[4].user_id, 8);
  EXPECT_EQ(inputs.pending_deductions.size(), 2u);
}

TEST_F(PayrollInputsLoad, ASelectionLoadsOnlyItsEmployeesRecordsAndLedgers) {
  two_employees_with_ledgers();
  PayrollRunRequest request = march();
  request.user_selection = std::vector<std::int64_t>{7};
  // This adjustment is for employee 8, outside the selection, to show that the selection filters
  // what is read from the database but not what the caller passes in.
  request.adjustments = {PayrollAdjustment{0, 0, 8, "Other's bonus", "earning", "fixed", 100, 0}};
  const PayrollInputs inputs = loaded(request);

  ASSERT_EQ(inputs.users.size(), 1u);
  EXPECT_EQ(inputs.users[0].uid, 7);
  ASSERT_EQ(inputs.pay_records.size(), 1u);
  EXPECT_EQ(inputs.pay_records[0].user_id, 7);
  ASSERT_EQ(inputs.pending_deductions.size(), 1u);
  EXPECT_EQ(inputs.pending_deductions[0].user_id, 7);
  ASSERT_EQ(inputs.adjustments.size(), 3u);  // the caller's, for 8, stays for the computation to report
  EXPECT_EQ(inputs.adjustments[0].user_id, 8);
  EXPECT_EQ(inputs.adjustments[1].user_id, 7);
  EXPECT_EQ(inputs.adjustments[2].user_id, 7);
}

TEST_F(PayrollInputsLoad, WithoutLedgersNoDeductionOrInstalmentIsRead) {
  two_employees_with_ledgers();
  PayrollRunRequest request = march();
  // Only the two ledgers are skipped; the employees themselves are still loaded.
  request.include_ledgers = false;
  const PayrollInputs inputs = loaded(request);
  EXPECT_TRUE(inputs.pending_deductions.empty());
  EXPECT_TRUE(inputs.adjustments.empty());
  EXPECT_EQ(inputs.users.size(), 2u);
}

TEST_F(PayrollInputsLoad, LatenessIncidentsTakeTheirScheduledLengthFromTheEvaluationTheShiftOrTheSession) {
  sql("UPDATE shift_defs SET start_time = '25:00' WHERE id = 1");  // Morning, unreadable
  // Sessions 1, 2, 3 and 6 give an incident. Session 2 stores 300 minutes but takes 480 from its
  // shift, so a readable shift wins over the session's own figure.
  sql("INSERT INTO attendance_sessions (id, user_id, shift_id, work_date, duration_minutes, late_minutes, "
      "scheduled_minutes, is_unscheduled) VALUES "
      "(1, '101', 1, '2025-03-03', 400, 16, 450, 0), "    // unreadable shift: its own 450
      "(2, '101', 3, '2025-03-04', 400, 5, 300, 0), "     // Night 22:00-06:00 across midnight: 480
      "(3, '101', NULL, '2025-03-05', 400, 5, 300, 0), "  // no shift: its own 300
      "(4, '101', NULL, '2025-03-06', 400, 5, 300, 1), "  // unscheduled: no incident
      "(5, '101', NULL, '2025-03-07', NULL, 5, 300, 0), " // no duration: no incident
      "(6, '102', 2, '2025-03-03', 100, 0, 480, 0), "     // an evaluated day: its first session counts
      "(7, '102', NULL, '2025-03-03', 100, 9, 480, 0)");
  // The evaluation differs from both sessions of that day in lateness (12 against 0 and 9) and in
  // length (420 against 480), so the values checked below can only have come from it.
  sql("INSERT INTO attendance_day_evaluations (user_id, work_date, expected_source, expected_minutes, late_minutes) "
      "VALUES ('102', '2025-03-03', 'shift', 420, 12)");
  const PayrollInputs inputs = loaded(march());

  // Employee 102's incident of 3 March comes last, after 101's of 5 March, so the list is not in
  // plain date order.
  ASSERT_EQ(inputs.lateness_incidents.size(), 4u);
  const auto& unreadable = inputs.lateness_incidents[0];
  EXPECT_EQ(unreadable.session_id, 1);
  EXPECT_EQ(unreadable.shift_id, 1);
  EXPECT_EQ(unreadable.late_minutes, 16);
  EXPECT_EQ(unreadable.scheduled_minutes, 450);
  EXPECT_EQ(inputs.lateness_incidents[1].scheduled_minutes, 480);
  EXPECT_EQ(inputs.lateness_incidents[2].scheduled_minutes, 300);
  const auto& evaluated = inputs.lateness_incidents[3];
  // Sessions 6 and 7 share the evaluated day and yield one incident between them. It carries
  // session 6 although that session stores no lateness.
  EXPECT_EQ(evaluated.session_id, 6);
  EXPECT_EQ(evaluated.late_minutes, 12);
  EXPECT_EQ(evaluated.scheduled_minutes, 420);
}

// A day's sessions are summed. The sessions' own overtime column counts for
// nothing: a complete day's minutes beyond its evaluation's expectation are
// its overtime, and the rest is regular time.
TEST_F(PayrollInputsLoad, SessionMinutesAreSummedPerDayAndOvertimeIsWhatACompleteDayWorkedBeyondItsExpectation) {
  constexpr std::int64_t kMost = std::numeric_limits<std::int64_t>::max();
  // These punches are what the session rows below point to by id. Both timestamp forms, with a
  // space and with a T, have to be read.
  sql("INSERT INTO attendance (id, timestamp, user_id, status, punch_label, punch) VALUES "
      "(1, '2025-03-03 08:00:00', '101', 0, '', 0), (2, '2025-03-03 12:00:00', '101', 0, '', 1), "
      "(3, '2025-03-03T13:00:00', '101', 0, '', 0), (4, '2025-03-03T18:00:00', '101', 0, '', 1), "
      "(5, '2025-03-06 08:00:00', '101', 0, '', 0), (6, '2025-03-06 18:00:00', '101', 0, '', 1), "
      "(7, '2025-03-07 08:00:00', '101', 0, '', 0), (8, '2025-03-07 18:00:00', '101', 0, '', 1), "
      "(9, '2025-03-07 19:00:00', '101', 0, '', 0), (10, '2025-03-08 05:00:00', '101', 0, '', 1), "
      "(11, '2025-03-08 06:00:00', '101', 0, '', 0), (12, '2025-03-08 06:30:00', '101', 0, '', 1)");
  // 3 March sums to 240 + 300 = 540. 5 March has no duration and gives no day at all, and 1 April
  // lies outside the run. On 7 March only the 600 counts: taking off the 20 would leave 580 and an
  // overtime of 100 instead of 120.
  sql("INSERT INTO attendance_sessions (user_id, work_date, punch_in_id, punch_out_id, duration_minutes, "
      "overtime_minutes, status, review_status) VALUES "
      "('101', '2025-03-03', 1, 2, 240, 0, 'ON_TIME', 'NONE'), ('101', '2025-03-03', 3, 4, 300, 0, 'ON_TIME', 'NONE'), "
      "('101', '2025-03-04', NULL, NULL, 30, 50, 'ON_TIME', 'NONE'), "
      "('101', '2025-03-05', 5, NULL, NULL, 0, 'MISSING_OUT', 'NONE'), "
      "('101', '2025-03-06', 5, 6, 9223372036854775807, 0, 'ON_TIME', 'NONE'), "
      "('101', '2025-03-06', 5, 6, 9223372036854775807, 0, 'ON_TIME', 'NONE'), "
      "('101', '2025-03-07', 7, 8, 0, 0, 'ON_TIME', 'REJECTED'), ('101', '2025-03-07', 9, 10, 600, 0, 'ON_TIME', 'NONE'), "
      "('101', '2025-03-07', 11, 12, -20, 0, 'ON_TIME', 'NONE'), "
      "('101', '2025-04-01', 1, 2, 600, 0, 'ON_TIME', 'NONE')");
  // 4 March expects 0 minutes, so if it counted as complete all of its 30 minutes would be
  // overtime.
  sql("INSERT INTO attendance_day_evaluations (user_id, work_date, expected_source, expected_minutes) VALUES "
      "('101', '2025-03-03', 'shift', 480), ('101', '2025-03-04', 'shift', 0), ('101', '2025-03-06', 'shift', 480), "
      "('101', '2025-03-07', 'shift', 480)");
  const PayrollInputs inputs = loaded(march());
  std::vector<std::tuple<std::string, std::int64_t, std::int64_t>> days;
  // Comparing the whole list at once also proves the order of the days and the absence of 5 March
  // and 1 April.
  for (const auto& day : inputs.daily_minutes) days.emplace_back(day.work_date, day.regular_minutes, day.overtime_minutes);
  EXPECT_EQ(days, (std::vector<std::tuple<std::string, std::int64_t, std::int64_t>>{
                      {"2025-03-03", 480, 60},
                      {"2025-03-04", 30, 0},           // no punches paired: incomplete, whatever it stores
                      {"2025-03-06", 480, kMost - 480},  // the day's sum stops at the largest figure
                      {"2025-03-07", 480, 120},  // a rejected session and a negative duration add none
                  }));
}

TEST_F(PayrollInputsLoad, AFailingReadEndsTheLoadWithItsStepText) {
  sql("INSERT INTO users (uid, user_id, name) VALUES (7, '107', 'Seven')");
  // SQLite keeps text that is no number as text even in an integer column, so the insert succeeds
  // and the failure appears only when the load decodes the rate.
  sql("INSERT INTO salary_history (user_id, pay_mode, hourly_rate_cents, effective_from) VALUES "
      "(7, 'hourly', 'lots', '2025-01-01')");
  auto inputs = load(march());
  ASSERT_FALSE(inputs.ok());
  EXPECT_EQ(inputs.error(),
            "Query salary history: error occurred while decoding column \"hourly_rate_cents\": mismatched types; "
            "expected INTEGER, found TEXT");
  // The read transaction ended with the load: the connection takes a writer.
  EXPECT_TRUE(connection->exec("BEGIN IMMEDIATE; COMMIT").ok());
}

TEST_F(PayrollInputsLoad, TheLoadNestsInsideACallersTransaction) {
  // SQLite refuses a BEGIN inside an open transaction, so the load has to cope with one that its
  // caller has already started.
  sql("BEGIN IMMEDIATE");
  sql("INSERT INTO users (uid, user_id, name) VALUES (7, '107', 'Seven')");
  // The employee is not committed yet and is still seen, as the load reads on the caller's
  // connection. The COMMIT that follows needs the caller's transaction to be open still.
  EXPECT_EQ(loaded(march()).users.size(), 1u);
  sql("COMMIT");
}

}  // namespace
}  // namespace mt::payroll
